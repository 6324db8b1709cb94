#include "host/rar/source.h"

#include <algorithm>

namespace ps::host::rar {

std::ptrdiff_t FileRange::Read(void* data, std::size_t size) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size));
  if (n == 0) return 0;
  if (!file_.ReadAt(offset_, data, n)) return -1;
  offset_ += n;
  left_ -= n;
  return static_cast<std::ptrdiff_t>(n);
}

}  // namespace ps::host::rar
