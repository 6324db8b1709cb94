#include "host/rar/source.h"

#include <algorithm>
#include <cstring>

namespace ps::host::rar {

std::ptrdiff_t FileRange::Read(void* data, std::size_t size) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size));
  if (n == 0) return 0;
  if (!file_.ReadAt(offset_, data, n)) return -1;
  offset_ += n;
  left_ -= n;
  return static_cast<std::ptrdiff_t>(n);
}

std::ptrdiff_t DecryptingSource::Read(void* data, std::size_t size) {
  constexpr std::size_t kBlock = 16;
  constexpr std::size_t kBuffer = 64 * 1024;
  if (buffer_.empty()) buffer_.resize(kBuffer);
  while (begin_ == end_) {
    // Refill: keep the bytes of an incomplete block, read on to whole blocks.
    std::memmove(buffer_.data(), buffer_.data() + end_, partial_);
    begin_ = end_ = 0;
    const std::ptrdiff_t n = inner_.Read(buffer_.data() + partial_, buffer_.size() - partial_);
    if (n < 0) return -1;
    if (n == 0) return partial_ == 0 ? 0 : -1;  // the data ends inside a block
    const std::size_t have = partial_ + static_cast<std::size_t>(n);
    end_ = have - have % kBlock;
    partial_ = have - end_;
    decrypt_(buffer_.data(), end_);
  }
  const std::size_t n = std::min(size, end_ - begin_);
  std::memcpy(data, buffer_.data() + begin_, n);
  begin_ += n;
  return static_cast<std::ptrdiff_t>(n);
}

}  // namespace ps::host::rar
