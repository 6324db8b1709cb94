#include "bench/bench_support.h"

#include <algorithm>
#include <cstdio>

#include "host/unrar.h"

namespace ps::bench {

using namespace ps::host::unrar;

long WorkerPass(const std::string& archive, unsigned mode, const std::string& dest,
                const std::string& ansiPassword) {
  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  open.OpenMode = mode;
  HANDLE h = RAROpenArchive(&open);
  if (h == nullptr) return -1;
  RARHeaderData header{};
  long count = 0;
  int r = 0;
  while ((r = RARReadHeader(h, &header)) == ERAR_SUCCESS) {
    int result = ERAR_SUCCESS;
    if (mode == RAR_OM_LIST) {
      result = RARProcessFile(h, RAR_SKIP, nullptr, nullptr);
    } else {
      if ((header.Flags & RHDF_ENCRYPTED) != 0) RARSetPassword(h, ansiPassword.c_str());
      result = RARProcessFile(h, RAR_EXTRACT, dest.c_str(), nullptr);
    }
    if (result != ERAR_SUCCESS) {
      std::fprintf(stderr, "%s: entry %ld gave %d\n", archive.c_str(), count, result);
      RARCloseArchive(h);
      return -1;
    }
    ++count;
  }
  RARCloseArchive(h);
  return r == ERAR_END_ARCHIVE ? count : -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace ps::bench
