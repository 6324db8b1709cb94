#pragma once
// The sliding window of the RAR 2.0 and 2.9 decoders: 4 MB, addressed by the position in
// the decoded stream modulo its size, that starts out as zeros. It starts as its first
// 64 KB and becomes the whole window once the data reaches past them, so an archive of
// small entries never pays for the whole window (two steps only: growing by doubling cost
// more in copies and fresh pages than it saved). A byte not reached yet reads as the zero it
// would hold in a window cleared at the start, so the output is the same as with the whole
// window, damaged data included.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace ps::host::rar {

class LzWindow {
 public:
  static constexpr std::uint32_t kSize = 4U << 20;
  static constexpr std::uint32_t kMask = kSize - 1;

  // Takes the first part of the window's memory unless it has some; false when there is
  // none to be had (now or earlier).
  bool Ready() { return size_ > 0 ? !failed_ : Grow(1); }

  // Appends `b` at stream position `pos` (advanced).
  void Put(std::uint64_t& pos, std::uint8_t b) {
    const std::uint32_t at = pos++ & kMask;
    if (at < size_ || Grow(at + 1)) data_[at] = b;
  }

  // Appends `length` bytes that repeat the stream from `distance` bytes back (byte by byte
  // where the two overlap, so a short distance repeats a pattern).
  void Copy(std::uint64_t& pos, std::uint32_t length, std::uint32_t distance) {
    const std::uint32_t d = pos & kMask;
    const std::uint32_t s = (pos - distance) & kMask;
    if (d + length > size_ && size_ < kSize) Grow(std::min(d + length, kSize));
    std::uint8_t* const w = data_.get();
    const std::uint32_t size = size_;
    if (d + length <= size && s + length <= size) {
      // Neither range wraps and both lie in the memory there is: one block copy when they
      // do not overlap (a distance beyond the window's size, in damaged data, can make
      // them overlap in it), else byte by byte.
      if (s + length <= d || d + length <= s) {
        std::memcpy(w + d, w + s, length);
      } else {
        for (std::uint32_t i = 0; i < length; ++i) w[d + i] = w[s + i];
      }
      pos += length;
      return;
    }
    std::uint64_t src = pos - distance;
    while (length-- > 0) {
      const std::uint32_t from = src++ & kMask;
      const std::uint32_t to = pos++ & kMask;
      if (to < size) w[to] = from < size ? w[from] : 0;
    }
  }

  // The bytes at [at, at + n) of the window, all of them written before (at + n <= kSize).
  const std::uint8_t* At(std::uint32_t at) const { return data_.get() + at; }

  // Memory for a part of the window could not be had: what went there was lost.
  bool failed() const { return failed_; }

 private:
  static constexpr std::uint32_t kFirstSize = 64 * 1024;

  bool Grow(std::uint32_t needed) {
    if (failed_) return false;
    const std::uint32_t size = needed <= kFirstSize ? kFirstSize : kSize;
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[size]);
    if (!data) {
      failed_ = true;
      return false;
    }
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    std::memset(data.get() + size_, 0, size - size_);
    data_ = std::move(data);
    size_ = size;
    return true;
  }

  std::unique_ptr<std::uint8_t[]> data_;
  std::uint32_t size_ = 0;
  bool failed_ = false;
};

}  // namespace ps::host::rar
