#include "host/rar/source.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ps::host::rar {

std::ptrdiff_t FileRange::Read(void* data, std::size_t size) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size));
  if (n == 0) return 0;
  if (!file_.ReadAt(offset_, data, n)) return -1;
  offset_ += n;
  left_ -= n;
  return static_cast<std::ptrdiff_t>(n);
}

DecryptingSource::DecryptingSource(ByteSource& inner, BlockDecrypter decrypt, std::size_t blockSize)
    : inner_(inner), decrypt_(std::move(decrypt)), blockSize_(blockSize), buffer_(kBufferSize) {}

std::ptrdiff_t DecryptingSource::Read(void* data, std::size_t size) {
  if (failed_) return -1;
  if (size == 0) return 0;
  if (begin_ == plainEnd_ && !Refill()) return failed_ ? -1 : 0;
  const std::size_t n = std::min(size, plainEnd_ - begin_);
  std::memcpy(data, buffer_.data() + begin_, n);
  begin_ += n;
  return static_cast<std::ptrdiff_t>(n);
}

bool DecryptingSource::Refill() {
  if (ended_) return false;
  // Keep the bytes of an incomplete block at the front and read on behind them.
  const std::size_t raw = rawEnd_ - plainEnd_;
  std::memmove(buffer_.data(), buffer_.data() + plainEnd_, raw);
  begin_ = plainEnd_ = 0;
  rawEnd_ = raw;
  do {
    const std::ptrdiff_t got = inner_.Read(buffer_.data() + rawEnd_, buffer_.size() - rawEnd_);
    if (got < 0) {
      failed_ = true;
      return false;
    }
    if (got == 0) {
      ended_ = true;
      if (rawEnd_ != 0) failed_ = true;  // ends inside a block
      return false;
    }
    rawEnd_ += static_cast<std::size_t>(got);
  } while (rawEnd_ < blockSize_);
  plainEnd_ = rawEnd_ - rawEnd_ % blockSize_;
  decrypt_(buffer_.data(), plainEnd_);
  return true;
}

}  // namespace ps::host::rar
