#include "host/rar/unpack29.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "host/rar/crc32.h"
#include "host/rar/lz_window.h"
#include "host/rar/ppm_model.h"
#include "host/rar/unpack_bits.h"
#include "host/unrar.h"

namespace ps::host::rar {

using namespace ps::host::unrar;  // the result codes

namespace {

constexpr std::uint32_t kWindowSize = LzWindow::kSize;
constexpr std::uint32_t kWindowMask = LzWindow::kMask;
// Alphabet sizes of the four LZ tables and of the table that codes their lengths.
constexpr unsigned kNC = 299;
constexpr unsigned kDC = 60;
constexpr unsigned kLDC = 17;
constexpr unsigned kRC = 28;
constexpr unsigned kBC = 20;
constexpr unsigned kTableSize = kNC + kDC + kLDC + kRC;
constexpr unsigned kLowDistRepeat = 16;
// Decoded data is written out at least this often; more than the longest filter block, so
// a filter waiting for its block does not make every symbol try again.
constexpr std::uint64_t kFlushStep = 512 * 1024;
// Bytes the decoder may read past the data (the range coder reads ahead) before the data
// counts as cut short.
constexpr std::size_t kSlack = 8;
constexpr std::uint32_t kVmMemory = 0x40000;
constexpr std::size_t kMaxFilters = 8192;
constexpr unsigned kMaxChannels = 1024;

constexpr std::uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                          24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr std::uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                          2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr std::uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr std::uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistanceSlots {
  std::array<std::uint32_t, kDC> base{};
  std::array<std::uint8_t, kDC> bits{};
  constexpr DistanceSlots() {
    // How many slots have 0, 1, 2, ... extra bits.
    constexpr std::uint8_t kCounts[] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    std::uint32_t dist = 0;
    unsigned slot = 0;
    for (unsigned bitLength = 0; bitLength < sizeof(kCounts); ++bitLength) {
      for (unsigned j = 0; j < kCounts[bitLength]; ++j, ++slot, dist += 1U << bitLength) {
        base[slot] = dist;
        bits[slot] = static_cast<std::uint8_t>(bitLength);
      }
    }
  }
};
constexpr DistanceSlots kDist;

enum class FilterType { Unknown, E8, E8E9, Itanium, Delta, Rgb, Audio };

// The packer sends filters as programs for its virtual machine; the standard ones are known
// by their length and CRC32.
FilterType IdentifyFilter(const std::vector<std::uint8_t>& code) {
  std::uint8_t xorSum = 0;
  for (std::size_t i = 1; i < code.size(); ++i) xorSum ^= code[i];
  if (code.empty() || xorSum != code[0]) return FilterType::Unknown;
  struct Known {
    std::size_t length;
    std::uint32_t crc;
    FilterType type;
  };
  static constexpr Known kKnown[] = {
      {53, 0xad576887, FilterType::E8},       {57, 0x3cd7e57e, FilterType::E8E9},
      {120, 0x3769893f, FilterType::Itanium}, {29, 0x0e06077d, FilterType::Delta},
      {149, 0x1c2c5dc8, FilterType::Rgb},     {216, 0xbc85e701, FilterType::Audio},
  };
  const std::uint32_t crc = Crc32(0, code.data(), code.size());
  for (const Known& k : kKnown) {
    if (k.length == code.size() && k.crc == crc) return k.type;
  }
  return FilterType::Unknown;
}

// Reads the bytes of a filter definition bit by bit; zeros past its end.
class CodeReader {
 public:
  explicit CodeReader(const std::vector<std::uint8_t>& code) : code_(code) {}
  unsigned Get16() const {
    const std::size_t byte = bit_ >> 3;
    const std::uint32_t v = static_cast<std::uint32_t>(At(byte)) << 16 |
                            static_cast<std::uint32_t>(At(byte + 1)) << 8 | At(byte + 2);
    return (v >> (8 - (bit_ & 7))) & 0xffff;
  }
  void Skip(unsigned bits) { bit_ += bits; }
  std::size_t BytePos() const { return bit_ >> 3; }
  std::uint32_t ReadNumber() {
    std::uint32_t data = Get16();
    switch (data & 0xc000) {
      case 0:
        Skip(6);
        return (data >> 10) & 0xf;
      case 0x4000:
        if ((data & 0x3c00) == 0) {
          data = 0xffffff00 | ((data >> 2) & 0xff);
          Skip(14);
        } else {
          data = (data >> 6) & 0xff;
          Skip(10);
        }
        return data;
      case 0x8000:
        Skip(2);
        data = Get16();
        Skip(16);
        return data;
      default:
        Skip(2);
        data = static_cast<std::uint32_t>(Get16()) << 16;
        Skip(16);
        data |= Get16();
        Skip(16);
        return data;
    }
  }

 private:
  std::uint8_t At(std::size_t i) const { return i < code_.size() ? code_[i] : 0; }
  const std::vector<std::uint8_t>& code_;
  std::size_t bit_ = 0;
};

std::uint32_t ItaniumBits(const std::uint8_t* data, unsigned bitPos, unsigned count) {
  const unsigned at = bitPos / 8;
  std::uint32_t field = static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
                        static_cast<std::uint32_t>(data[at + 2]) << 16 |
                        static_cast<std::uint32_t>(data[at + 3]) << 24;
  field >>= bitPos & 7;
  return field & (0xffffffffU >> (32 - count));
}

void SetItaniumBits(std::uint8_t* data, std::uint32_t field, unsigned bitPos, unsigned count) {
  const unsigned at = bitPos / 8;
  const unsigned shift = bitPos & 7;
  std::uint32_t andMask = ~((0xffffffffU >> (32 - count)) << shift);
  field <<= shift;
  for (unsigned i = 0; i < 4; ++i) {
    data[at + i] = static_cast<std::uint8_t>((data[at + i] & andMask) | field);
    andMask = (andMask >> 8) | 0xff000000;
    field >>= 8;
  }
}

// x86 CALL (and JMP) targets made relative again.
void FilterE8(std::uint8_t* data, std::uint32_t size, std::uint32_t fileOffset, bool e9) {
  constexpr std::uint32_t kFileSize = 0x1000000;
  for (std::uint32_t pos = 0; pos + 4 < size;) {
    const std::uint8_t b = data[pos++];
    if (b == 0xe8 || (e9 && b == 0xe9)) {
      const std::uint32_t offset = pos + fileOffset;
      const std::uint32_t addr =
          static_cast<std::uint32_t>(data[pos]) | static_cast<std::uint32_t>(data[pos + 1]) << 8 |
          static_cast<std::uint32_t>(data[pos + 2]) << 16 | static_cast<std::uint32_t>(data[pos + 3]) << 24;
      std::uint32_t out = addr;
      bool put = false;
      if ((addr & 0x80000000) != 0) {
        if (((addr + offset) & 0x80000000) == 0) {
          out = addr + kFileSize;
          put = true;
        }
      } else if (((addr - kFileSize) & 0x80000000) != 0) {
        out = addr - offset;
        put = true;
      }
      if (put) {
        for (int i = 0; i < 4; ++i) data[pos + i] = static_cast<std::uint8_t>(out >> (8 * i));
      }
      pos += 4;
    }
  }
}

void FilterItanium(std::uint8_t* data, std::uint32_t size, std::uint32_t fileOffset) {
  static constexpr std::uint8_t kMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  fileOffset >>= 4;
  for (std::uint32_t pos = 0; pos + 21 < size; pos += 16, data += 16, ++fileOffset) {
    const int b = (data[0] & 0x1f) - 0x10;
    if (b < 0) continue;
    const std::uint8_t mask = kMasks[b];
    if (mask == 0) continue;
    for (unsigned i = 0; i <= 2; ++i) {
      if ((mask & (1U << i)) == 0) continue;
      const unsigned start = i * 41 + 5;
      if (ItaniumBits(data, start + 37, 4) == 5) {
        const std::uint32_t offset = ItaniumBits(data, start + 13, 20);
        SetItaniumBits(data, (offset - fileOffset) & 0xfffff, start + 13, 20);
      }
    }
  }
}

bool FilterDelta(std::uint8_t* mem, std::uint32_t size, std::uint32_t channels) {
  if (size > kVmMemory / 2 || channels > kMaxChannels || channels == 0) return false;
  std::uint32_t src = 0;
  for (std::uint32_t ch = 0; ch < channels; ++ch) {
    std::uint8_t prev = 0;
    for (std::uint32_t dest = size + ch; dest < 2 * size; dest += channels) mem[dest] = prev -= mem[src++];
  }
  return true;
}

bool FilterRgb(std::uint8_t* mem, std::uint32_t size, std::uint32_t widthParam, std::uint32_t posR) {
  const std::uint32_t width = widthParam - 3;
  if (size > kVmMemory / 2 || size < 3 || width > size || posR > 2) return false;
  const std::uint8_t* src = mem;
  std::uint8_t* dest = mem + size;
  for (std::uint32_t ch = 0; ch < 3; ++ch) {
    unsigned prev = 0;
    for (std::uint32_t i = ch; i < size; i += 3) {
      unsigned predicted = prev;
      if (i >= width + 3) {
        const unsigned upper = dest[i - width];
        const unsigned upperLeft = dest[i - width - 3];
        predicted = prev + upper - upperLeft;
        const int pa = std::abs(static_cast<int>(predicted - prev));
        const int pb = std::abs(static_cast<int>(predicted - upper));
        const int pc = std::abs(static_cast<int>(predicted - upperLeft));
        if (pa <= pb && pa <= pc) {
          predicted = prev;
        } else if (pb <= pc) {
          predicted = upper;
        } else {
          predicted = upperLeft;
        }
      }
      prev = static_cast<std::uint8_t>(predicted - *src++);
      dest[i] = static_cast<std::uint8_t>(prev);
    }
  }
  for (std::uint32_t i = posR; i + 2 < size; i += 3) {
    const std::uint8_t g = dest[i + 1];
    dest[i] = static_cast<std::uint8_t>(dest[i] + g);
    dest[i + 2] = static_cast<std::uint8_t>(dest[i + 2] + g);
  }
  return true;
}

bool FilterAudio(std::uint8_t* mem, std::uint32_t size, std::uint32_t channels) {
  if (size > kVmMemory / 2 || channels > 128 || channels == 0) return false;
  const std::uint8_t* src = mem;
  std::uint8_t* dest = mem + size;
  for (std::uint32_t ch = 0; ch < channels; ++ch) {
    std::uint32_t prevByte = 0;
    std::uint32_t prevDelta = 0;
    std::array<std::uint32_t, 7> dif{};
    int d1 = 0;
    int d2 = 0;
    int d3 = 0;
    int k1 = 0;
    int k2 = 0;
    int k3 = 0;
    for (std::uint32_t i = ch, count = 0; i < size; i += channels, ++count) {
      d3 = d2;
      d2 = static_cast<int>(prevDelta) - d1;
      d1 = static_cast<int>(prevDelta);
      std::uint32_t predicted = 8 * prevByte + static_cast<std::uint32_t>(k1 * d1) +
                                static_cast<std::uint32_t>(k2 * d2) + static_cast<std::uint32_t>(k3 * d3);
      predicted = (predicted >> 3) & 0xff;
      const std::uint32_t cur = *src++;
      predicted -= cur;
      dest[i] = static_cast<std::uint8_t>(predicted);
      prevDelta = static_cast<std::uint32_t>(static_cast<std::int8_t>(predicted - prevByte));
      prevByte = predicted & 0xff;
      const int d = static_cast<int>(static_cast<std::int8_t>(cur)) * 8;
      dif[0] += static_cast<std::uint32_t>(std::abs(d));
      dif[1] += static_cast<std::uint32_t>(std::abs(d - d1));
      dif[2] += static_cast<std::uint32_t>(std::abs(d + d1));
      dif[3] += static_cast<std::uint32_t>(std::abs(d - d2));
      dif[4] += static_cast<std::uint32_t>(std::abs(d + d2));
      dif[5] += static_cast<std::uint32_t>(std::abs(d - d3));
      dif[6] += static_cast<std::uint32_t>(std::abs(d + d3));
      if ((count & 0x1f) == 0) {
        std::uint32_t minDif = dif[0];
        unsigned numMin = 0;
        dif[0] = 0;
        for (unsigned j = 1; j < dif.size(); ++j) {
          if (dif[j] < minDif) {
            minDif = dif[j];
            numMin = j;
          }
          dif[j] = 0;
        }
        switch (numMin) {
          case 1:
            if (k1 >= -16) --k1;
            break;
          case 2:
            if (k1 < 16) ++k1;
            break;
          case 3:
            if (k2 >= -16) --k2;
            break;
          case 4:
            if (k2 < 16) ++k2;
            break;
          case 5:
            if (k3 >= -16) --k3;
            break;
          case 6:
            if (k3 < 16) ++k3;
            break;
          default:
            break;
        }
      }
    }
  }
  return true;
}

}  // namespace

struct Unpack29::State {
  struct Filter {
    std::uint64_t start = 0;  // position of the block in the decoded stream
    std::uint32_t length = 0;
    std::array<std::uint32_t, 7> r{};  // parameters
    FilterType type = FilterType::Unknown;
  };

  LzWindow window;
  std::uint64_t pos = 0;      // bytes decoded into the window since the stream began
  std::uint64_t written = 0;  // of those, bytes passed on (or dropped past the entry)
  std::uint64_t entryStart = 0;
  std::uint64_t entryEnd = 0;
  const Sink* sink = nullptr;
  bool sinkFailed = false;

  BitInput in;
  HuffmanTable ld, dd, ldd, rd;
  std::array<std::uint8_t, kTableSize> oldTable{};
  bool tablesRead = false;
  std::array<std::uint32_t, 4> oldDist{};
  std::uint32_t lastLength = 0;
  std::uint32_t prevLowDist = 0;
  unsigned lowDistRepeat = 0;

  bool ppmBlock = false;
  int ppmEscChar = 2;
  PpmModel ppm;

  std::vector<FilterType> filters;  // programs defined so far
  std::vector<std::uint32_t> oldFilterLengths;
  std::size_t lastFilter = 0;
  std::vector<std::optional<Filter>> pending;  // blocks waiting to be filtered, in order
  std::vector<std::uint8_t> vm;

  void Reset() {
    pos = written = 0;
    tablesRead = false;
    oldTable.fill(0);
    oldDist.fill(0);
    lastLength = 0;
    prevLowDist = 0;
    lowDistRepeat = 0;
    ppmBlock = false;
    ppmEscChar = 2;
    ppm.Forget();
    filters.clear();
    oldFilterLengths.clear();
    lastFilter = 0;
  }

  void Put(std::uint8_t b) { window.Put(pos, b); }

  void CopyString(std::uint32_t length, std::uint32_t distance) { window.Copy(pos, length, distance); }

  void InsertOldDist(std::uint32_t distance) {
    oldDist[3] = oldDist[2];
    oldDist[2] = oldDist[1];
    oldDist[1] = oldDist[0];
    oldDist[0] = distance;
  }

  // Passes on decoded bytes that sit at `at` in the stream, as far as they belong to the entry.
  bool Emit(const std::uint8_t* data, std::uint64_t size, std::uint64_t at) {
    const std::uint64_t end = std::min(at + size, entryEnd);
    if (at >= end || sinkFailed) return !sinkFailed;
    if (!(*sink)(reinterpret_cast<const char*>(data), static_cast<std::size_t>(end - at))) sinkFailed = true;
    return !sinkFailed;
  }

  bool WriteWindow(std::uint64_t from, std::uint64_t to) {
    while (from < to) {
      const std::uint32_t at = from & kWindowMask;
      const std::uint64_t n = std::min<std::uint64_t>(to - from, kWindowSize - at);
      if (!Emit(window.At(at), n, from)) return false;
      from += n;
    }
    return true;
  }

  // Runs one filter over vm[0, length); the result is at vm[*outAt, *outAt + length).
  bool RunFilter(const Filter& f, std::uint32_t& outAt) {
    const std::uint32_t size = f.length;
    const std::uint32_t fileOffset = static_cast<std::uint32_t>(f.start - entryStart);
    std::uint8_t* mem = vm.data();
    outAt = 0;
    switch (f.type) {
      case FilterType::E8:
      case FilterType::E8E9:
        if (size >= 4) FilterE8(mem, size, fileOffset, f.type == FilterType::E8E9);
        return true;
      case FilterType::Itanium:
        if (size >= 21) FilterItanium(mem, size, fileOffset);
        return true;
      case FilterType::Delta:
        if (FilterDelta(mem, size, f.r[0])) outAt = size;
        return true;
      case FilterType::Rgb:
        if (FilterRgb(mem, size, f.r[0], f.r[1])) outAt = size;
        return true;
      case FilterType::Audio:
        if (FilterAudio(mem, size, f.r[0])) outAt = size;
        return true;
      case FilterType::Unknown:
        return false;
    }
    return false;
  }

  // Writes out what is decoded, through the filters whose blocks are complete; stops before
  // a filter block that is not.
  int Flush() {
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (!pending[i]) continue;
      const Filter f = *pending[i];
      if (f.start < written || f.start >= pos) continue;
      if (!WriteWindow(written, f.start)) return ERAR_EWRITE;
      written = f.start;
      if (f.length > pos - written) return ERAR_SUCCESS;  // the block is not all there yet
      if (f.length >= kVmMemory) return ERAR_BAD_DATA;
      if (vm.empty()) vm.assign(kVmMemory + 4, 0);
      const std::uint32_t at = f.start & kWindowMask;
      const std::uint32_t first = std::min(f.length, kWindowSize - at);
      std::memcpy(vm.data(), window.At(at), first);
      std::memcpy(vm.data() + first, window.At(0), f.length - first);
      std::uint32_t outAt = 0;
      if (!RunFilter(f, outAt)) return ERAR_BAD_DATA;
      pending[i].reset();
      // Further filters over the same block work on the result.
      while (i + 1 < pending.size() && pending[i + 1] && pending[i + 1]->start == f.start &&
             pending[i + 1]->length == f.length) {
        ++i;
        const Filter next = *pending[i];
        pending[i].reset();
        if (outAt != 0) std::memmove(vm.data(), vm.data() + outAt, f.length);
        if (!RunFilter(next, outAt)) return ERAR_BAD_DATA;
      }
      if (!Emit(vm.data() + outAt, f.length, f.start)) return ERAR_EWRITE;
      written = f.start + f.length;
    }
    if (!WriteWindow(written, pos)) return ERAR_EWRITE;
    written = pos;
    return ERAR_SUCCESS;
  }

  int ReadTables() {
    in.Refill();
    in.AlignToByte();
    const unsigned field = in.Get16();
    if ((field & 0x8000) != 0) {
      ppmBlock = true;
      switch (ppm.Init(in, ppmEscChar)) {
        case PpmModel::Start::Ok:
          return ERAR_SUCCESS;
        case PpmModel::Start::NoMemory:
          return ERAR_NO_MEMORY;
        case PpmModel::Start::BadData:
          return ERAR_BAD_DATA;
      }
      return ERAR_BAD_DATA;
    }
    ppmBlock = false;
    prevLowDist = 0;
    lowDistRepeat = 0;
    if ((field & 0x4000) == 0) oldTable.fill(0);
    in.Skip(2);

    std::array<std::uint8_t, kBC> bitLength{};
    for (unsigned i = 0; i < kBC;) {
      const unsigned length = in.Get16() >> 12;
      in.Skip(4);
      if (length == 15) {
        unsigned zeros = in.Get16() >> 12;
        in.Skip(4);
        if (zeros == 0) {
          bitLength[i++] = 15;
        } else {
          for (zeros += 2; zeros > 0 && i < kBC; --zeros) bitLength[i++] = 0;
        }
      } else {
        bitLength[i++] = static_cast<std::uint8_t>(length);
      }
    }
    HuffmanTable bd;
    bd.Build(bitLength.data(), kBC);

    std::array<std::uint8_t, kTableSize> table{};
    for (unsigned i = 0; i < kTableSize;) {
      in.Refill();
      if (in.Overrun(kSlack)) return ERAR_BAD_DATA;
      const unsigned number = bd.Decode(in);
      if (number < 16) {
        table[i] = static_cast<std::uint8_t>((number + oldTable[i]) & 0xf);
        ++i;
        continue;
      }
      unsigned n;
      if (number == 16 || number == 18) {
        n = (in.Get16() >> 13) + 3;
        in.Skip(3);
      } else {
        n = (in.Get16() >> 9) + 11;
        in.Skip(7);
      }
      if (number < 18) {
        if (i == 0) return ERAR_BAD_DATA;  // nothing to repeat
        for (; n > 0 && i < kTableSize; --n, ++i) table[i] = table[i - 1];
      } else {
        for (; n > 0 && i < kTableSize; --n) table[i++] = 0;
      }
    }
    tablesRead = true;
    if (in.Overrun()) return ERAR_BAD_DATA;
    ld.Build(table.data(), kNC);
    dd.Build(table.data() + kNC, kDC);
    ldd.Build(table.data() + kNC + kDC, kLDC);
    rd.Build(table.data() + kNC + kDC + kLDC, kRC);
    oldTable = table;
    return ERAR_SUCCESS;
  }

  int ReadEndOfBlock(bool& endOfFile) {
    const unsigned field = in.Get16();
    bool newTable;
    bool newFile = false;
    // "1": a new table follows here; "00": the entry ends; "01": the entry ends and the
    // next one starts with a new table.
    if ((field & 0x8000) != 0) {
      newTable = true;
      in.Skip(1);
    } else {
      newFile = true;
      newTable = (field & 0x4000) != 0;
      in.Skip(2);
    }
    tablesRead = !newTable;
    if (newFile) {
      endOfFile = true;
      return ERAR_SUCCESS;
    }
    return ReadTables();
  }

  int AddFilter(unsigned firstByte, const std::vector<std::uint8_t>& code) {
    CodeReader r(code);
    std::size_t index;
    if ((firstByte & 0x80) != 0) {
      index = r.ReadNumber();
      if (index == 0) {
        filters.clear();
        oldFilterLengths.clear();
        lastFilter = 0;
        pending.clear();
      } else {
        --index;
      }
    } else {
      index = lastFilter;
    }
    if (index > filters.size() || index > oldFilterLengths.size()) return ERAR_BAD_DATA;
    lastFilter = index;
    const bool isNew = index == filters.size();
    if (isNew) {
      if (index > kMaxFilters) return ERAR_BAD_DATA;
      filters.push_back(FilterType::Unknown);
      oldFilterLengths.push_back(0);
    }
    pending.erase(std::remove(pending.begin(), pending.end(), std::nullopt), pending.end());
    if (pending.size() > kMaxFilters) return ERAR_BAD_DATA;

    Filter f;
    std::uint32_t blockStart = r.ReadNumber();
    if ((firstByte & 0x40) != 0) blockStart += 258;
    f.start = pos + (blockStart & kWindowMask);
    if ((firstByte & 0x20) != 0) {
      f.length = r.ReadNumber();
      oldFilterLengths[index] = f.length;
    } else {
      f.length = oldFilterLengths[index];
    }
    f.r[4] = f.length;
    if ((firstByte & 0x10) != 0) {
      const unsigned mask = r.Get16() >> 9;
      r.Skip(7);
      for (unsigned i = 0; i < 7; ++i) {
        if ((mask & (1U << i)) != 0) f.r[i] = r.ReadNumber();
      }
    }
    if (isNew) {
      const std::uint32_t size = r.ReadNumber();
      if (size >= 0x10000 || size == 0 || r.BytePos() + size > code.size()) return ERAR_BAD_DATA;
      std::vector<std::uint8_t> program(size);
      for (auto& b : program) {
        b = static_cast<std::uint8_t>(r.Get16() >> 8);
        r.Skip(8);
      }
      filters[index] = IdentifyFilter(program);
    }
    f.type = filters[index];
    if (f.type == FilterType::Unknown) return ERAR_BAD_DATA;  // a program we do not run
    pending.push_back(f);
    return ERAR_SUCCESS;
  }

  int ReadFilterLz() {
    const unsigned firstByte = in.Get16() >> 8;
    in.Skip(8);
    unsigned length = (firstByte & 7) + 1;
    if (length == 7) {
      length = (in.Get16() >> 8) + 7;
      in.Skip(8);
    } else if (length == 8) {
      length = in.Get16();
      in.Skip(16);
    }
    if (length == 0) return ERAR_BAD_DATA;
    std::vector<std::uint8_t> code(length);
    for (auto& b : code) {
      in.Refill();
      if (in.Overrun(kSlack)) return ERAR_BAD_DATA;
      b = static_cast<std::uint8_t>(in.Get16() >> 8);
      in.Skip(8);
    }
    return AddFilter(firstByte, code);
  }

  int ReadFilterPpm() {
    const int firstByte = ppm.DecodeChar();
    if (firstByte < 0) return ERAR_BAD_DATA;
    unsigned length = (static_cast<unsigned>(firstByte) & 7) + 1;
    if (length == 7) {
      const int b = ppm.DecodeChar();
      if (b < 0) return ERAR_BAD_DATA;
      length = static_cast<unsigned>(b) + 7;
    } else if (length == 8) {
      const int b1 = ppm.DecodeChar();
      const int b2 = b1 < 0 ? -1 : ppm.DecodeChar();
      if (b2 < 0) return ERAR_BAD_DATA;
      length = static_cast<unsigned>(b1) * 256 + static_cast<unsigned>(b2);
    }
    if (length == 0) return ERAR_BAD_DATA;
    std::vector<std::uint8_t> code(length);
    for (auto& b : code) {
      in.Refill();
      const int c = ppm.DecodeChar();
      if (c < 0 || in.Overrun(kSlack)) return ERAR_BAD_DATA;
      b = static_cast<std::uint8_t>(c);
    }
    return AddFilter(static_cast<unsigned>(firstByte), code);
  }

  unsigned ExtraBits(unsigned bits) {
    const unsigned v = in.Get16() >> (16 - bits);
    in.Skip(bits);
    return v;
  }

  int DecodeLz(bool& endOfFile) {
    unsigned number = ld.Decode(in);
    if (number < 256) {
      Put(static_cast<std::uint8_t>(number));
      return ERAR_SUCCESS;
    }
    if (number >= 271) {
      number -= 271;
      std::uint32_t length = kLengthBase[number] + 3U;
      if (kLengthBits[number] > 0) length += ExtraBits(kLengthBits[number]);
      const unsigned slot = dd.Decode(in);
      std::uint32_t distance = kDist.base[slot] + 1;
      const unsigned bits = kDist.bits[slot];
      if (bits > 0) {
        if (slot > 9) {
          if (bits > 4) {
            distance += (in.Get16() >> (20 - bits)) << 4;
            in.Skip(bits - 4);
          }
          if (lowDistRepeat > 0) {
            --lowDistRepeat;
            distance += prevLowDist;
          } else {
            const unsigned low = ldd.Decode(in);
            if (low == 16) {
              lowDistRepeat = kLowDistRepeat - 1;
              distance += prevLowDist;
            } else {
              distance += low;
              prevLowDist = low;
            }
          }
        } else {
          distance += ExtraBits(bits);
        }
      }
      if (distance >= 0x2000) {
        ++length;
        if (distance >= 0x40000) ++length;
      }
      InsertOldDist(distance);
      lastLength = length;
      CopyString(length, distance);
      return ERAR_SUCCESS;
    }
    if (number == 256) return ReadEndOfBlock(endOfFile);
    if (number == 257) return ReadFilterLz();
    if (number == 258) {
      if (lastLength != 0) CopyString(lastLength, oldDist[0]);
      return ERAR_SUCCESS;
    }
    if (number < 263) {
      const unsigned which = number - 259;
      const std::uint32_t distance = oldDist[which];
      for (unsigned i = which; i > 0; --i) oldDist[i] = oldDist[i - 1];
      oldDist[0] = distance;
      const unsigned slot = rd.Decode(in);
      std::uint32_t length = kLengthBase[slot] + 2U;
      if (kLengthBits[slot] > 0) length += ExtraBits(kLengthBits[slot]);
      lastLength = length;
      CopyString(length, distance);
      return ERAR_SUCCESS;
    }
    number -= 263;  // 263..270: short distance, length 2
    std::uint32_t distance = kShortBase[number] + 1U;
    if (kShortBits[number] > 0) distance += ExtraBits(kShortBits[number]);
    InsertOldDist(distance);
    lastLength = 2;
    CopyString(2, distance);
    return ERAR_SUCCESS;
  }

  int DecodePpm(bool& endOfFile) {
    const int ch = ppm.DecodeChar();
    if (ch < 0) return ERAR_BAD_DATA;
    if (ch == ppmEscChar) {
      const int next = ppm.DecodeChar();
      switch (next) {
        case -1:
          return ERAR_BAD_DATA;
        case 0:  // the PPMd block ends, tables follow
          return ReadTables();
        case 2:  // the entry ends
          endOfFile = true;
          return ERAR_SUCCESS;
        case 3:
          return ReadFilterPpm();
        case 4: {  // a match: three bytes of distance, one of length
          std::uint32_t distance = 0;
          std::uint32_t length = 0;
          for (int i = 0; i < 4; ++i) {
            const int c = ppm.DecodeChar();
            if (c < 0) return ERAR_BAD_DATA;
            if (i == 3) {
              length = static_cast<std::uint32_t>(c);
            } else {
              distance = distance << 8 | static_cast<std::uint32_t>(c);
            }
          }
          CopyString(length + 32, distance + 2);
          return ERAR_SUCCESS;
        }
        case 5: {  // a run of the last byte
          const int c = ppm.DecodeChar();
          if (c < 0) return ERAR_BAD_DATA;
          CopyString(static_cast<std::uint32_t>(c) + 4, 1);
          return ERAR_SUCCESS;
        }
        default:  // 1: the escape character itself
          break;
      }
    }
    Put(static_cast<std::uint8_t>(ch));
    return ERAR_SUCCESS;
  }

  // The entry's data is all there. In a solid archive what follows it in the stream still
  // matters: the end-of-entry code says whether the next entry starts with new tables.
  void ReadEndCode() {
    for (int step = 0; step < 4; ++step) {
      in.Refill();
      if (in.Overrun()) return;
      if (ppmBlock) {
        if (ppm.DecodeChar() != ppmEscChar) return;
        const int next = ppm.DecodeChar();
        if (next == 0 && ReadTables() == ERAR_SUCCESS) continue;
        if (next == 3 && ReadFilterPpm() == ERAR_SUCCESS) continue;
        return;
      }
      const unsigned number = ld.Decode(in);
      if (number == 256) {
        bool endOfFile = false;
        if (ReadEndOfBlock(endOfFile) != ERAR_SUCCESS || endOfFile) return;
        continue;
      }
      if (number == 257 && ReadFilterLz() == ERAR_SUCCESS) continue;
      return;
    }
  }

  int Run() {
    bool endOfFile = false;
    for (;;) {
      in.Refill();
      if (in.failed()) return ERAR_BAD_DATA;
      if (window.failed()) return ERAR_NO_MEMORY;
      if (pos >= entryEnd || pos - written >= kFlushStep) {
        const int r = Flush();
        if (r != ERAR_SUCCESS) return r;
      }
      if (written >= entryEnd || in.Overrun(kSlack)) break;
      // A filter waiting for a block longer than the window could ever hold.
      if (pos - written > kWindowSize - 0x10000) return ERAR_BAD_DATA;
      const int r = ppmBlock ? DecodePpm(endOfFile) : DecodeLz(endOfFile);
      if (r != ERAR_SUCCESS) return r;
      if (endOfFile) break;
    }
    if (!endOfFile && written >= entryEnd) ReadEndCode();
    if (in.failed()) return ERAR_BAD_DATA;
    if (window.failed()) return ERAR_NO_MEMORY;
    const int r = Flush();
    if (r != ERAR_SUCCESS) return r;
    return written >= entryEnd ? ERAR_SUCCESS : ERAR_BAD_DATA;
  }
};

Unpack29::Unpack29() : state_(std::make_unique<State>()) {}
Unpack29::~Unpack29() = default;

int Unpack29::Decode(ByteSource& source, std::uint64_t unpSize, bool solid, const Sink& sink) {
  State& s = *state_;
  if (!s.window.Ready()) return ERAR_NO_MEMORY;
  if (!solid) s.Reset();
  s.pending.clear();
  s.written = s.pos;
  s.entryStart = s.pos;
  s.entryEnd = s.pos + unpSize;
  s.sink = &sink;
  s.sinkFailed = false;
  s.in.Reset(source);
  if (s.in.failed()) return ERAR_BAD_DATA;
  if (unpSize == 0 && s.in.Exhausted()) return ERAR_SUCCESS;  // nothing stored, nothing to do
  if (!solid || !s.tablesRead) {
    const int r = s.ReadTables();
    if (r != ERAR_SUCCESS) return r;
  }
  return s.Run();
}

}  // namespace ps::host::rar
