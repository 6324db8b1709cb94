// The RAR reader's decoders on any bytes: every entry tested (decoded and checked against
// its checksum, into memory) without a password, the way the installation worker reads the
// archive, and the headers read the same as in the list mode. Testing gives only the
// results an entry operation may give.
#include "fuzz/rar_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ps::fuzz;
  if (size > (1U << 20)) return -1;
  static MemoryArchive archive;
  const std::string& path = archive.Set(std::string_view(reinterpret_cast<const char*>(data), size));
  const Pass list = RunPass(path, {.mode = RAR_OM_LIST, .operation = RAR_SKIP});
  const Pass test = RunPass(path, {.mode = RAR_OM_EXTRACT, .operation = RAR_TEST});
  CheckSameHeaders(list, test, "the list and the extract mode");
  return 0;
}
