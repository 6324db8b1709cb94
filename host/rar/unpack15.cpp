#include "host/rar/unpack15.h"

#include <algorithm>

#include "host/unrar.h"

namespace ps::host::rar {

using namespace ps::host::unrar;  // the result codes

namespace {

// A canonical prefix code read from the top of a 16-bit bit window, given by the number of
// codes of each length. The codes of one length follow those of the length before, so a
// length's codes lie below limit[length] and its first code stands for symbol first[length].
struct PrefixCode {
  std::array<std::uint32_t, 17> limit{};
  std::array<unsigned, 17> first{};
};

constexpr PrefixCode MakeCode(const std::array<unsigned, 17>& counts) {
  PrefixCode code;
  std::uint32_t limit = 0;
  unsigned first = 0;
  for (unsigned length = 1; length <= 16; ++length) {
    code.first[length] = first;
    limit += counts[length] << (16 - length);
    code.limit[length] = limit;
    first += counts[length];
  }
  return code;
}

// The fixed codes of the method (index: code length; value: number of codes). Every one
// fills the code space; the symbol codes have a 257th symbol in their longest codes, which
// the literal escape uses and which elsewhere is cut to a byte or ignored.
constexpr PrefixCode kLengthCode1 = MakeCode({0, 0, 2, 1, 2, 2, 4, 5, 4, 4, 8, 0, 224});
constexpr PrefixCode kLengthCode2 = MakeCode({0, 0, 0, 5, 2, 2, 4, 5, 4, 4, 8, 2, 220});
constexpr PrefixCode kPlaceCode0 = MakeCode({0, 0, 0, 0, 8, 8, 8, 9, 0, 0, 0, 0, 224});
constexpr PrefixCode kPlaceCode1 = MakeCode({0, 0, 0, 0, 0, 4, 40, 16, 16, 4, 0, 47, 130});
constexpr PrefixCode kPlaceCode2 = MakeCode({0, 0, 0, 0, 0, 2, 5, 46, 64, 116, 24});
constexpr PrefixCode kPlaceCode3 = MakeCode({0, 0, 0, 0, 0, 0, 2, 14, 202, 33, 6});
constexpr PrefixCode kPlaceCode4 = MakeCode({0, 0, 0, 0, 0, 0, 0, 0, 255, 2});

// The codes of short matches: a code of `length` bits equal to the top bits of `pattern`.
// Two sets, chosen by the average short match length; one code in each is three or four
// bits long, switched by an escape in the stream.
struct ShortCode {
  unsigned length;
  unsigned pattern;
};
constexpr unsigned kShortCodes = 15;
constexpr std::array<ShortCode, kShortCodes> kShortCodesA = {{{1, 0x00},
                                                              {3, 0xa0},  // 3 or 4 bits
                                                              {4, 0xd0},
                                                              {4, 0xe0},
                                                              {5, 0xf0},
                                                              {6, 0xf8},
                                                              {7, 0xfc},
                                                              {8, 0xfe},
                                                              {8, 0xff},
                                                              {4, 0xc0},
                                                              {4, 0x80},
                                                              {5, 0x90},
                                                              {6, 0x98},
                                                              {6, 0x9c},
                                                              {4, 0xb0}}};
constexpr std::array<ShortCode, kShortCodes> kShortCodesB = {{{2, 0x00},
                                                              {3, 0x40},
                                                              {3, 0x60},
                                                              {3, 0xa0},  // 3 or 4 bits
                                                              {4, 0xd0},
                                                              {4, 0xe0},
                                                              {5, 0xf0},
                                                              {6, 0xf8},
                                                              {6, 0xfc},
                                                              {4, 0xc0},
                                                              {4, 0x80},
                                                              {5, 0x90},
                                                              {6, 0x98},
                                                              {6, 0x9c},
                                                              {4, 0xb0}}};
constexpr unsigned kShortRepeat = 9;     // the last match once more
constexpr unsigned kShortOldFirst = 10;  // 10-13: one of the last four distances, new length
constexpr unsigned kShortFar = 14;       // a distance of 32 KiB or more, given in full

// Whether to rescale a rank table: literals are evened out early, distances and flag bytes
// when a count would wrap.
constexpr unsigned kLiteralCountLimit = 0xa1;
constexpr unsigned kByteCountLimit = 0xff;

constexpr std::size_t kInputChunk = 64 * 1024;
constexpr std::uint32_t kFlushAt = 0x8000;  // well below the window size less the longest match

}  // namespace

// The packed data as a stream of bits, most significant bit of each byte first. Past the
// end of the data it reads zero bits; Overrun() tells when whole bytes past the end have
// been used up.
class Unpack15::BitInput {
 public:
  explicit BitInput(ByteSource& source) : source_(source), buffer_(kInputChunk) { Fill(); }

  // The next 16 bits, not consumed.
  unsigned Peek() const { return static_cast<unsigned>(bits_ >> 48); }
  void Skip(unsigned n) {
    bits_ <<= n;
    held_ -= n;
    used_ += n;
    Fill();
  }
  unsigned Decode(unsigned peeked, const PrefixCode& code) {
    unsigned length = 1;
    while (length < 16 && peeked >= code.limit[length]) ++length;
    Skip(length);
    return code.first[length] + ((peeked - code.limit[length - 1]) >> (16 - length));
  }
  unsigned Decode(const PrefixCode& code) { return Decode(Peek(), code); }

  bool Failed() const { return failed_; }
  bool Overrun() const { return ended_ && used_ / 8 > total_; }

 private:
  void Fill() {
    while (held_ <= 56) {
      bits_ |= std::uint64_t{NextByte()} << (56 - held_);
      held_ += 8;
    }
  }
  unsigned char NextByte() {
    if (pos_ == end_) {
      if (ended_) return 0;
      const std::ptrdiff_t n = source_.Read(buffer_.data(), buffer_.size());
      if (n <= 0) {
        ended_ = true;
        failed_ = n < 0;
        return 0;
      }
      pos_ = 0;
      end_ = static_cast<std::size_t>(n);
      total_ += end_;
    }
    return buffer_[pos_++];
  }

  ByteSource& source_;
  std::vector<unsigned char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t bits_ = 0;   // the next bits, from the top
  unsigned held_ = 0;        // how many of them are loaded
  std::uint64_t used_ = 0;   // bits consumed
  std::uint64_t total_ = 0;  // bytes read from the source
  bool ended_ = false;
  bool failed_ = false;
};

unsigned Unpack15::RankTable::Use(unsigned place, unsigned countLimit) {
  place &= 0xff;
  for (;;) {
    const unsigned entry = entries[place] + 1U;
    const unsigned to = next[(entry - 1U) & 0xffU]++;
    if ((entry & 0xffU) > countLimit || (entry & 0xffU) == 0) {
      Rescale();
      continue;
    }
    entries[place] = entries[to];
    entries[to] = static_cast<std::uint16_t>(entry);
    return entry;
  }
}

void Unpack15::RankTable::Rescale() {
  // Eight groups of 32 places with counts 7 down to 0, keeping the symbols' order.
  for (unsigned i = 0; i < 256; ++i) {
    entries[i] = static_cast<std::uint16_t>((entries[i] & 0xff00U) | (7U - i / 32U));
  }
  next.fill(0);
  for (unsigned count = 0; count < 7; ++count) next[count] = static_cast<std::uint8_t>((7U - count) * 32U);
}

Unpack15::Unpack15() : window_(kWindowSize) { Reset(); }

void Unpack15::Reset() {
  if (windowUsed_) std::fill(window_.begin(), window_.end(), 0);
  windowUsed_ = false;
  unpPtr_ = wrPtr_ = 0;
  for (unsigned i = 0; i < 256; ++i) {
    literals_.entries[i] = static_cast<std::uint16_t>(i << 8);
    longDists_.entries[i] = static_cast<std::uint16_t>(i << 8);
    flagBytes_.entries[i] = static_cast<std::uint16_t>(((256U - i) & 0xffU) << 8);
    shortDists_[i] = static_cast<std::uint8_t>(i);
  }
  literals_.next.fill(0);
  flagBytes_.next.fill(0);
  longDists_.Rescale();
  avgLiteralPlace_ = 0x3500;
  avgDistPlace_ = avgShortLength_ = avgLongLength_ = avgNearLongs_ = 0;
  farDistance_ = 0x2001;
  literalWeight_ = matchWeight_ = 0x80;
  literalsInRow_ = 0;
  longerShortCode_ = 0;
  recentDists_.fill(0);
  recentNext_ = 0;
  lastDistance_ = lastLength_ = 0;
}

int Unpack15::Decode(ByteSource& source, std::uint64_t unpSize, bool solid, const Sink& sink) {
  if (!solid) Reset();
  wrPtr_ = unpPtr_;
  made_ = sent_ = 0;
  size_ = unpSize;
  flagBits_ = 0;
  flagsLeft_ = 0;
  literalRun_ = false;
  repeats_ = 0;

  if (size_ == 0) return ERAR_SUCCESS;  // nothing to read
  windowUsed_ = true;

  BitInput in(source);
  ReadFlags(in);
  flagsLeft_ = 8;
  while (made_ < size_) {
    // Every step consumes at least one bit, so malformed data ends here at the latest
    // when it has been read to its end.
    if (in.Failed() || in.Overrun()) return ERAR_BAD_DATA;
    if (((unpPtr_ - wrPtr_) & kWindowMask) >= kFlushAt && !Flush(sink)) return ERAR_EWRITE;
    if (literalRun_) {
      Literal(in);
      continue;
    }
    // A flag bit 1 is the more frequent of literal and long match, bits 01 the other one,
    // bits 00 a short match.
    const bool matchFirst = matchWeight_ > literalWeight_;
    if (NextFlag(in)) {
      matchFirst ? LongMatch(in) : Literal(in);
    } else if (NextFlag(in)) {
      matchFirst ? Literal(in) : LongMatch(in);
    } else {
      ShortMatch(in);
    }
  }
  if (in.Failed()) return ERAR_BAD_DATA;
  return Flush(sink) ? ERAR_SUCCESS : ERAR_EWRITE;
}

// Sends what was made since the last flush, up to the entry's size (a match may run past
// its end; those bytes stay in the window for a solid successor, as the encoder had them).
bool Unpack15::Flush(const Sink& sink) {
  std::uint32_t pending = (unpPtr_ - wrPtr_) & kWindowMask;
  while (pending > 0) {
    const std::uint32_t piece = std::min(pending, kWindowSize - wrPtr_);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, size_ - sent_));
    if (n > 0 && !sink(reinterpret_cast<const char*>(window_.data() + wrPtr_), n)) return false;
    sent_ += n;
    wrPtr_ = (wrPtr_ + piece) & kWindowMask;
    pending -= piece;
  }
  return true;
}

void Unpack15::Copy(unsigned distance, unsigned length) {
  made_ += length;
  while (length-- > 0) {
    window_[unpPtr_] = window_[(unpPtr_ - distance) & kWindowMask];
    unpPtr_ = (unpPtr_ + 1) & kWindowMask;
  }
}

void Unpack15::ReadFlags(BitInput& in) {
  const unsigned place = in.Decode(kPlaceCode2);
  if (place > 0xff) return;  // the 257th symbol stands for no flag byte: the old bits stay
  flagBits_ = flagBytes_.Use(place, kByteCountLimit) >> 8;
}

bool Unpack15::NextFlag(BitInput& in) {
  if (--flagsLeft_ < 0) {
    ReadFlags(in);
    flagsLeft_ = 7;
  }
  const bool set = (flagBits_ & 0x80U) != 0;
  flagBits_ <<= 1;
  return set;
}

void Unpack15::Literal(BitInput& in) {
  const unsigned peeked = in.Peek();
  const PrefixCode& code = avgLiteralPlace_ > 0x75ff   ? kPlaceCode4
                           : avgLiteralPlace_ > 0x5dff ? kPlaceCode3
                           : avgLiteralPlace_ > 0x35ff ? kPlaceCode2
                           : avgLiteralPlace_ > 0x0dff ? kPlaceCode1
                                                       : kPlaceCode0;
  unsigned place = in.Decode(peeked, code) & 0xffU;
  if (literalRun_) {
    // In a run of literals, places count from 1; place 0 (with a short code) escapes.
    if (place == 0 && peeked > 0xfff) place = 0x100;
    if (place == 0) {
      const unsigned bits = in.Peek();
      in.Skip(1);
      if ((bits & 0x8000U) != 0) {
        // The run ends: flags again.
        literalsInRow_ = 0;
        literalRun_ = false;
        return;
      }
      // A short match of three or four bytes within the run.
      const unsigned length = (bits & 0x4000U) != 0 ? 4 : 3;
      in.Skip(1);
      const unsigned high = in.Decode(kPlaceCode2);
      const unsigned distance = (high << 5) | (in.Peek() >> 11);
      in.Skip(5);
      Copy(distance, length);
      return;
    }
    --place;
  } else if (literalsInRow_++ >= 16 && flagsLeft_ == 0) {
    literalRun_ = true;
  }
  avgLiteralPlace_ += place;
  avgLiteralPlace_ -= avgLiteralPlace_ >> 8;
  literalWeight_ += 16;
  if (literalWeight_ > 0xff) {
    literalWeight_ = 0x90;
    matchWeight_ >>= 1;
  }
  window_[unpPtr_] = static_cast<unsigned char>(literals_.entries[place] >> 8);
  unpPtr_ = (unpPtr_ + 1) & kWindowMask;
  ++made_;
  literals_.Use(place, kLiteralCountLimit);
}

void Unpack15::ShortMatch(BitInput& in) {
  literalsInRow_ = 0;
  unsigned bits = in.Peek();
  if (repeats_ == 2) {
    // After two repeats of the last match a single bit tells whether a third follows.
    in.Skip(1);
    if (bits >= 0x8000) {
      Copy(lastDistance_, lastLength_);
      return;
    }
    bits <<= 1;
    repeats_ = 0;
  }
  bits = (bits >> 8) & 0xffU;

  const auto& codes = avgShortLength_ < 37 ? kShortCodesA : kShortCodesB;
  const unsigned variable = avgShortLength_ < 37 ? 1 : 3;
  unsigned index = 0;
  unsigned codeLength = 0;
  for (; index < kShortCodes; ++index) {
    codeLength = index == variable ? longerShortCode_ + 3 : codes[index].length;
    const unsigned mask = (0xff00U >> codeLength) & 0xffU;
    if (((bits ^ codes[index].pattern) & mask) == 0) break;
  }
  // Both code sets fill the code space, so some code always matches.
  in.Skip(codeLength);

  if (index == kShortRepeat) {
    ++repeats_;
    Copy(lastDistance_, lastLength_);
    return;
  }
  repeats_ = 0;
  unsigned distance = 0;
  unsigned length = 0;
  if (index == kShortFar) {
    length = in.Decode(kLengthCode2) + 5;
    distance = (in.Peek() >> 1) | 0x8000U;
    in.Skip(15);
  } else if (index >= kShortOldFirst) {
    distance = recentDists_[(recentNext_ - (index - kShortRepeat)) & 3U];
    length = in.Decode(kLengthCode1) + 2;
    if (length == 0x101 && index == kShortOldFirst) {
      // The escape that switches the length of the three-or-four-bit code.
      longerShortCode_ ^= 1;
      return;
    }
    if (distance > 256) ++length;
    if (distance >= farDistance_) ++length;
    recentDists_[recentNext_] = distance;
    recentNext_ = (recentNext_ + 1) & 3U;
  } else {
    avgShortLength_ += index;
    avgShortLength_ -= avgShortLength_ >> 4;
    // Short distances by rank; the one used moves up one place.
    const unsigned place = in.Decode(kPlaceCode2) & 0xffU;
    const unsigned value = shortDists_[place];
    if (place > 0) {
      shortDists_[place] = shortDists_[place - 1];
      shortDists_[place - 1] = static_cast<std::uint8_t>(value);
    }
    length = index + 2;
    distance = value + 1;
    recentDists_[recentNext_] = distance;
    recentNext_ = (recentNext_ + 1) & 3U;
  }
  lastLength_ = length;
  lastDistance_ = distance;
  Copy(distance, length);
}

void Unpack15::LongMatch(BitInput& in) {
  literalsInRow_ = 0;
  matchWeight_ += 16;
  if (matchWeight_ > 0xff) {
    matchWeight_ = 0x90;
    literalWeight_ >>= 1;
  }
  const unsigned oldAvgLongLength = avgLongLength_;

  unsigned length = 0;
  if (avgLongLength_ >= 122) {
    length = in.Decode(kLengthCode2);
  } else if (avgLongLength_ >= 64) {
    length = in.Decode(kLengthCode1);
  } else {
    const unsigned bits = in.Peek();
    if (bits < 0x100) {
      length = bits;  // sixteen bits: eight zeros, then the length
      in.Skip(16);
    } else {
      while (((bits << length) & 0x8000U) == 0) ++length;  // the length in unary
      in.Skip(length + 1);
    }
  }
  avgLongLength_ += length;
  avgLongLength_ -= avgLongLength_ >> 5;

  const PrefixCode& code = avgDistPlace_ > 0x28ff  ? kPlaceCode2
                           : avgDistPlace_ > 0x6ff ? kPlaceCode1
                                                   : kPlaceCode0;
  const unsigned place = in.Decode(code);
  avgDistPlace_ += place;
  avgDistPlace_ -= avgDistPlace_ >> 8;
  // The ranked high bits of the distance, then seven more bits from the stream.
  const unsigned high = longDists_.Use(place, kByteCountLimit) & 0xff00U;
  const unsigned distance = (high | (in.Peek() >> 8)) >> 1;
  in.Skip(7);

  const unsigned oldAvgNearLongs = avgNearLongs_;
  if (length != 1 && length != 4) {
    if (length == 0 && distance <= farDistance_) {
      ++avgNearLongs_;
      avgNearLongs_ -= avgNearLongs_ >> 8;
    } else if (avgNearLongs_ > 0) {
      --avgNearLongs_;
    }
  }
  length += 3;
  if (distance >= farDistance_) ++length;
  if (distance <= 256) length += 8;
  farDistance_ =
      oldAvgNearLongs > 0xb0 || (avgLiteralPlace_ >= 0x2a00 && oldAvgLongLength < 0x40) ? 0x7f00 : 0x2001;
  recentDists_[recentNext_] = distance;
  recentNext_ = (recentNext_ + 1) & 3U;
  lastLength_ = length;
  lastDistance_ = distance;
  Copy(distance, length);
}

}  // namespace ps::host::rar
