// The RAR reader's headers on any bytes: the archive listed the way the installation
// worker counts its entries, twice, with the same headers both times; skipping in the list
// mode never fails, and every name field is terminated.
#include "fuzz/rar_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ps::fuzz;
  if (size > (1U << 20)) return -1;
  static MemoryArchive archive;
  const std::string& path = archive.Set(std::string_view(reinterpret_cast<const char*>(data), size));
  const Pass first = RunPass(path, {.mode = RAR_OM_LIST, .operation = RAR_SKIP});
  const Pass second = RunPass(path, {.mode = RAR_OM_LIST, .operation = RAR_EXTRACT});
  CheckSameHeaders(first, second, "two listings");
  return 0;
}
