#pragma once
// Pieces shared by the RAR 2.0 and RAR 2.9 decompressors: a bit reader over the packed data
// of one entry and the canonical Huffman tables both formats use.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/rar/source.h"

namespace ps::host::rar {

// Reads a ByteSource most significant bit first. Past the end of the data it reads zero
// bits; Overrun() tells when the decoder has consumed more than the data holds. Callers
// call Refill() before each symbol: it keeps at least kLookahead bytes buffered while the
// source has them.
class BitInput {
 public:
  static constexpr std::size_t kLookahead = 1024;

  void Reset(ByteSource& source) {
    source_ = &source;
    if (buffer_.empty()) buffer_.assign(kBuffer + kPad, 0);
    pos_ = len_ = 0;
    bit_ = 0;
    eof_ = failed_ = false;
    std::memset(buffer_.data(), 0, kPad);
    Fill();
  }

  void Refill() {
    if (pos_ > len_) eof_ = true;  // skipped past what was read: nothing sensible follows
    if (!eof_ && len_ - pos_ < kLookahead) Fill();
  }

  // The next 16 bits, not consumed.
  unsigned Get16() const {
    std::uint32_t v;
    if (pos_ + 3 <= len_ + kPad) {
      v = static_cast<std::uint32_t>(buffer_[pos_]) << 16 |
          static_cast<std::uint32_t>(buffer_[pos_ + 1]) << 8 | buffer_[pos_ + 2];
    } else {
      v = static_cast<std::uint32_t>(At(pos_)) << 16 | static_cast<std::uint32_t>(At(pos_ + 1)) << 8 |
          At(pos_ + 2);
    }
    return (v >> (8 - bit_)) & 0xffff;
  }
  void Skip(unsigned bits) {
    bit_ += bits;
    pos_ += bit_ >> 3;
    bit_ &= 7;
  }
  void AlignToByte() {
    if (bit_ != 0) Skip(8 - bit_);
  }
  // The next whole byte (the reader is at a byte boundary); 0 past the end.
  std::uint8_t GetByte() {
    if (!eof_ && pos_ + 16 > len_) Refill();
    const std::uint8_t b = At(pos_);
    ++pos_;
    return b;
  }

  // More was consumed than the data holds (by more than `slack` bytes).
  bool Overrun(std::size_t slack = 0) const { return eof_ && pos_ > len_ + slack; }
  // Bytes read ahead and not consumed yet.
  std::size_t Buffered() const { return pos_ < len_ ? len_ - pos_ : 0; }
  // Everything the source held has been consumed.
  bool Exhausted() const { return eof_ && pos_ >= len_; }
  // The source could not be read.
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kBuffer = 64 * 1024;
  static constexpr std::size_t kPad = 8;

  std::uint8_t At(std::size_t i) const { return i < len_ ? buffer_[i] : 0; }

  void Fill() {
    std::memmove(buffer_.data(), buffer_.data() + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
    while (len_ < kBuffer && !eof_) {
      const std::ptrdiff_t n = source_->Read(buffer_.data() + len_, kBuffer - len_);
      if (n <= 0) {
        eof_ = true;
        failed_ = n < 0;
        break;
      }
      len_ += static_cast<std::size_t>(n);
    }
    std::memset(buffer_.data() + len_, 0, kPad);
  }

  ByteSource* source_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0;  // byte of the next bit
  unsigned bit_ = 0;     // bit within it, 0 = most significant
  std::size_t len_ = 0;  // bytes held
  bool eof_ = false;
  bool failed_ = false;
};

// A canonical Huffman code given by the bit length (0-15, 0 = unused) of every symbol, as
// RAR 2.x and 3.x store them. Malformed length sets still decode to some symbol, never out
// of range, and every symbol read consumes at least one bit.
class HuffmanTable {
 public:
  void Build(const std::uint8_t* lengths, unsigned size) {
    size_ = size;
    std::array<unsigned, 16> count{};
    for (unsigned i = 0; i < size; ++i) ++count[lengths[i] & 15];
    count[0] = 0;
    std::uint32_t upper = 0;
    limit_[0] = 0;
    first_[0] = 0;
    for (unsigned i = 1; i < 16; ++i) {
      upper += count[i];
      limit_[i] = upper << (16 - i);
      upper *= 2;
      first_[i] = first_[i - 1] + count[i - 1];
    }
    symbols_.assign(size, 0);
    std::array<unsigned, 16> next = first_;
    for (unsigned i = 0; i < size; ++i) {
      const unsigned len = lengths[i] & 15;
      if (len != 0) symbols_[next[len]++] = static_cast<std::uint16_t>(i);
    }
    for (unsigned code = 0; code < (1U << kQuickBits); ++code) {
      const std::uint32_t field = code << (16 - kQuickBits);
      quickLen_[code] = 0;
      for (unsigned bits = 1; bits <= kQuickBits; ++bits) {
        if (field < limit_[bits]) {
          quickLen_[code] = static_cast<std::uint8_t>(bits);
          quickSym_[code] = Symbol(field, bits);
          break;
        }
      }
    }
  }

  unsigned Decode(BitInput& in) const {
    const std::uint32_t field = in.Get16();
    if (field < limit_[kQuickBits]) {
      const unsigned code = field >> (16 - kQuickBits);
      in.Skip(quickLen_[code]);
      return quickSym_[code];
    }
    unsigned bits = 15;
    for (unsigned i = kQuickBits + 1; i < 15; ++i) {
      if (field < limit_[i]) {
        bits = i;
        break;
      }
    }
    in.Skip(bits);
    return Symbol(field, bits);
  }

 private:
  static constexpr unsigned kQuickBits = 10;

  std::uint16_t Symbol(std::uint32_t field, unsigned bits) const {
    const std::uint32_t pos = first_[bits] + ((field - limit_[bits - 1]) >> (16 - bits));
    return pos < size_ ? symbols_[pos] : symbols_.empty() ? 0 : symbols_[0];
  }

  unsigned size_ = 0;
  std::array<std::uint32_t, 16> limit_{};  // left-aligned end of the codes of each length
  std::array<unsigned, 16> first_{};       // index in symbols_ of the first code of each length
  std::vector<std::uint16_t> symbols_;
  std::array<std::uint8_t, 1U << kQuickBits> quickLen_{};
  std::array<std::uint16_t, 1U << kQuickBits> quickSym_{};
};

}  // namespace ps::host::rar
