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
  const TestPass list = RunTestPass(path, RAR_OM_LIST, RAR_SKIP, nullptr);
  const TestPass test = RunTestPass(path, RAR_OM_EXTRACT, RAR_TEST, nullptr);
  CheckSameHeaders(list, test, "the list and the extract mode");
  return 0;
}
