#include "host/rar/unpack20.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "host/rar/lz_window.h"
#include "host/rar/unpack_bits.h"
#include "host/unrar.h"

namespace ps::host::rar {

using namespace ps::host::unrar;  // the result codes

namespace {

constexpr std::uint32_t kWindowSize = LzWindow::kSize;
constexpr std::uint32_t kWindowMask = LzWindow::kMask;
constexpr unsigned kNC = 298;  // literals, codes, lengths
constexpr unsigned kDC = 48;
constexpr unsigned kRC = 28;
constexpr unsigned kBC = 19;
constexpr unsigned kMC = 257;  // one audio channel: 256 deltas and the new-table code
constexpr std::uint64_t kFlushStep = 256 * 1024;
constexpr std::size_t kSlack = 8;

constexpr std::uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                          24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr std::uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                          2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr std::uint32_t kDistBase[kDC] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
constexpr std::uint8_t kDistBits[kDC] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                         7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                                         15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
constexpr std::uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr std::uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// The predictor of one audio channel.
struct AudioChannel {
  int k[5] = {};
  int d[4] = {};  // the last deltas, newest first
  int lastDelta = 0;
  unsigned lastChar = 0;
  std::uint32_t byteCount = 0;
  std::array<std::uint32_t, 11> dif{};
};

}  // namespace

struct Unpack20::State {
  LzWindow window;
  std::uint64_t pos = 0;
  std::uint64_t written = 0;
  std::uint64_t entryEnd = 0;
  const Sink* sink = nullptr;
  bool sinkFailed = false;

  BitInput in;
  HuffmanTable ld, dd, rd;
  std::array<HuffmanTable, 4> md;
  std::array<std::uint8_t, kMC * 4> oldTable{};
  bool tablesRead = false;
  bool audioBlock = false;
  unsigned channels = 1;
  unsigned curChannel = 0;
  int channelDelta = 0;
  std::array<AudioChannel, 4> audio{};
  std::array<std::uint32_t, 4> oldDist{};
  unsigned oldDistPtr = 0;
  std::uint32_t lastDist = 0;
  std::uint32_t lastLength = 0;

  void Reset() {
    pos = written = 0;
    tablesRead = false;
    audioBlock = false;
    channels = 1;
    curChannel = 0;
    channelDelta = 0;
    audio = {};
    oldTable.fill(0);
    oldDist.fill(0);
    oldDistPtr = 0;
    lastDist = lastLength = 0;
  }

  bool Flush() {
    while (written < pos) {
      const std::uint32_t at = written & kWindowMask;
      const std::uint64_t n = std::min<std::uint64_t>(pos - written, kWindowSize - at);
      const std::uint64_t take = written < entryEnd ? std::min(n, entryEnd - written) : 0;
      if (take > 0 && !sinkFailed &&
          !(*sink)(reinterpret_cast<const char*>(window.At(at)), static_cast<std::size_t>(take))) {
        sinkFailed = true;
      }
      written += n;
    }
    return !sinkFailed;
  }

  void CopyString(std::uint32_t length, std::uint32_t distance) {
    lastDist = oldDist[oldDistPtr++ & 3] = distance;
    lastLength = length;
    window.Copy(pos, length, distance);
  }

  int ReadTables() {
    in.Refill();
    const unsigned field = in.Get16();
    audioBlock = (field & 0x8000) != 0;
    if ((field & 0x4000) == 0) oldTable.fill(0);
    in.Skip(2);
    unsigned tableSize;
    if (audioBlock) {
      channels = ((field >> 12) & 3) + 1;
      if (curChannel >= channels) curChannel = 0;
      in.Skip(2);
      tableSize = kMC * channels;
    } else {
      tableSize = kNC + kDC + kRC;
    }
    std::array<std::uint8_t, kBC> bitLength{};
    for (auto& b : bitLength) {
      b = static_cast<std::uint8_t>(in.Get16() >> 12);
      in.Skip(4);
    }
    HuffmanTable bd;
    bd.Build(bitLength.data(), kBC);
    std::array<std::uint8_t, kMC * 4> table{};
    for (unsigned i = 0; i < tableSize;) {
      in.Refill();
      if (in.Overrun(kSlack)) return ERAR_BAD_DATA;
      const unsigned number = bd.Decode(in);
      if (number < 16) {
        table[i] = static_cast<std::uint8_t>((number + oldTable[i]) & 0xf);
        ++i;
      } else if (number == 16) {
        unsigned n = (in.Get16() >> 14) + 3;
        in.Skip(2);
        if (i == 0) return ERAR_BAD_DATA;  // nothing to repeat
        for (; n > 0 && i < tableSize; --n, ++i) table[i] = table[i - 1];
      } else {
        unsigned n;
        if (number == 17) {
          n = (in.Get16() >> 13) + 3;
          in.Skip(3);
        } else {
          n = (in.Get16() >> 9) + 11;
          in.Skip(7);
        }
        for (; n > 0 && i < tableSize; --n) table[i++] = 0;
      }
    }
    tablesRead = true;
    if (in.Overrun()) return ERAR_BAD_DATA;
    if (audioBlock) {
      for (unsigned c = 0; c < channels; ++c) md[c].Build(table.data() + c * kMC, kMC);
    } else {
      ld.Build(table.data(), kNC);
      dd.Build(table.data() + kNC, kDC);
      rd.Build(table.data() + kNC + kDC, kRC);
    }
    std::copy(table.begin(), table.begin() + tableSize, oldTable.begin());
    return ERAR_SUCCESS;
  }

  std::uint8_t DecodeAudio(int delta) {
    AudioChannel& v = audio[curChannel];
    ++v.byteCount;
    v.d[3] = v.d[2];
    v.d[2] = v.d[1];
    v.d[1] = v.lastDelta - v.d[0];
    v.d[0] = v.lastDelta;
    const std::uint32_t predicted =
        8 * v.lastChar + static_cast<std::uint32_t>(v.k[0] * v.d[0] + v.k[1] * v.d[1] + v.k[2] * v.d[2] +
                                                    v.k[3] * v.d[3] + v.k[4] * channelDelta);
    const unsigned ch = ((predicted >> 3) & 0xff) - static_cast<unsigned>(delta);
    const int d = static_cast<int>(static_cast<std::int8_t>(delta)) * 8;
    const int terms[5] = {v.d[0], v.d[1], v.d[2], v.d[3], channelDelta};
    v.dif[0] += static_cast<std::uint32_t>(std::abs(d));
    for (int i = 0; i < 5; ++i) {
      v.dif[1 + 2 * i] += static_cast<std::uint32_t>(std::abs(d - terms[i]));
      v.dif[2 + 2 * i] += static_cast<std::uint32_t>(std::abs(d + terms[i]));
    }
    channelDelta = v.lastDelta = static_cast<std::int8_t>(ch - v.lastChar);
    v.lastChar = ch & 0xff;
    if ((v.byteCount & 0x1f) == 0) {
      std::uint32_t minDif = v.dif[0];
      unsigned numMin = 0;
      v.dif[0] = 0;
      for (unsigned i = 1; i < v.dif.size(); ++i) {
        if (v.dif[i] < minDif) {
          minDif = v.dif[i];
          numMin = i;
        }
        v.dif[i] = 0;
      }
      if (numMin > 0) {
        int& k = v.k[(numMin - 1) / 2];
        if (numMin % 2 == 1) {
          if (k >= -16) --k;
        } else if (k < 16) {
          ++k;
        }
      }
    }
    return static_cast<std::uint8_t>(ch);
  }

  unsigned ExtraBits(unsigned bits) {
    const unsigned v = in.Get16() >> (16 - bits);
    in.Skip(bits);
    return v;
  }

  int DecodeSymbol() {
    if (audioBlock) {
      const unsigned number = md[curChannel].Decode(in);
      if (number == 256) return ReadTables();
      window.Put(pos, DecodeAudio(static_cast<int>(number)));
      if (++curChannel == channels) curChannel = 0;
      return ERAR_SUCCESS;
    }
    unsigned number = ld.Decode(in);
    if (number < 256) {
      window.Put(pos, static_cast<std::uint8_t>(number));
      return ERAR_SUCCESS;
    }
    if (number > 269) {
      number -= 270;
      std::uint32_t length = kLengthBase[number] + 3U;
      if (kLengthBits[number] > 0) length += ExtraBits(kLengthBits[number]);
      const unsigned slot = dd.Decode(in);
      std::uint32_t distance = kDistBase[slot] + 1;
      if (kDistBits[slot] > 0) distance += ExtraBits(kDistBits[slot]);
      if (distance >= 0x2000) {
        ++length;
        if (distance >= 0x40000) ++length;
      }
      CopyString(length, distance);
      return ERAR_SUCCESS;
    }
    if (number == 269) return ReadTables();
    if (number == 256) {
      CopyString(lastLength, lastDist);
      return ERAR_SUCCESS;
    }
    if (number < 261) {
      const std::uint32_t distance = oldDist[(oldDistPtr - (number - 256)) & 3];
      const unsigned slot = rd.Decode(in);
      std::uint32_t length = kLengthBase[slot] + 2U;
      if (kLengthBits[slot] > 0) length += ExtraBits(kLengthBits[slot]);
      if (distance >= 0x101) {
        ++length;
        if (distance >= 0x2000) {
          ++length;
          if (distance >= 0x40000) ++length;
        }
      }
      CopyString(length, distance);
      return ERAR_SUCCESS;
    }
    number -= 261;  // 261..268: short distance, length 2
    std::uint32_t distance = kShortBase[number] + 1U;
    if (kShortBits[number] > 0) distance += ExtraBits(kShortBits[number]);
    CopyString(2, distance);
    return ERAR_SUCCESS;
  }

  // The entry's data is all there; in a solid archive the tables of the next entry may
  // follow right after it.
  void ReadLastTables() {
    in.Refill();
    if (in.Buffered() < 5) return;
    if (audioBlock) {
      if (md[curChannel].Decode(in) == 256) ReadTables();
    } else if (ld.Decode(in) == 269) {
      ReadTables();
    }
  }

  int Run() {
    while (pos < entryEnd) {
      in.Refill();
      if (in.failed()) return ERAR_BAD_DATA;
      if (in.Overrun(kSlack)) break;
      if (window.failed()) return ERAR_NO_MEMORY;
      if (pos - written >= kFlushStep && !Flush()) return ERAR_EWRITE;
      const int r = DecodeSymbol();
      if (r != ERAR_SUCCESS) return r;
    }
    if (pos >= entryEnd) ReadLastTables();
    if (in.failed()) return ERAR_BAD_DATA;
    if (window.failed()) return ERAR_NO_MEMORY;
    if (!Flush()) return ERAR_EWRITE;
    return pos >= entryEnd ? ERAR_SUCCESS : ERAR_BAD_DATA;
  }
};

Unpack20::Unpack20() : state_(std::make_unique<State>()) {}
Unpack20::~Unpack20() = default;

int Unpack20::Decode(ByteSource& source, std::uint64_t unpSize, bool solid, const Sink& sink) {
  State& s = *state_;
  if (!s.window.Ready()) return ERAR_NO_MEMORY;
  if (!solid) s.Reset();
  s.written = s.pos;
  s.entryEnd = s.pos + unpSize;
  s.sink = &sink;
  s.sinkFailed = false;
  s.in.Reset(source);
  if (s.in.failed()) return ERAR_BAD_DATA;
  if (unpSize == 0 && s.in.Exhausted()) return ERAR_SUCCESS;
  if (!solid || !s.tablesRead) {
    const int r = s.ReadTables();
    if (r != ERAR_SUCCESS) return r;
  }
  return s.Run();
}

}  // namespace ps::host::rar
