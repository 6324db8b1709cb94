#include "host/rar/headers.h"

#include <cstring>
#include <vector>

#include "host/rar/crc32.h"
#include "host/rar/dostime.h"
#include "host/rar/names.h"

namespace ps::host::rar {
namespace {

constexpr unsigned char kMarker4[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr unsigned char kMarker5[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};

// RAR 1.5-4.x block types and flags.
constexpr unsigned kMainHead = 0x73;
constexpr unsigned kFileHead = 0x74;
constexpr unsigned kNewSubHead = 0x7A;
constexpr unsigned kEndArcHead = 0x7B;
constexpr unsigned kMhdComment = 0x0002;
constexpr unsigned kMhdSolid = 0x0008;
constexpr unsigned kMhdPassword = 0x0080;
constexpr unsigned kMhdEncryptVer = 0x0200;
constexpr unsigned kLhdSplitBefore = 0x0001;
constexpr unsigned kLhdSplitAfter = 0x0002;
constexpr unsigned kLhdPassword = 0x0004;
constexpr unsigned kLhdComment = 0x0008;
constexpr unsigned kLhdSolid = 0x0010;
constexpr unsigned kLhdWindowMask = 0x00E0;
constexpr unsigned kLhdLarge = 0x0100;
constexpr unsigned kLhdUnicode = 0x0200;
constexpr unsigned kLhdSalt = 0x0400;
constexpr unsigned kLongBlock = 0x8000;

// RAR 5 header types, flags and extra records.
constexpr std::uint64_t kHead5Main = 1;
constexpr std::uint64_t kHead5File = 2;
constexpr std::uint64_t kHead5Crypt = 4;
constexpr std::uint64_t kHead5End = 5;
constexpr std::uint64_t kHfl5Extra = 0x01;
constexpr std::uint64_t kHfl5Data = 0x02;
constexpr std::uint64_t kHfl5SplitBefore = 0x08;
constexpr std::uint64_t kHfl5SplitAfter = 0x10;
constexpr std::uint64_t kMhfl5Solid = 0x04;
constexpr std::uint64_t kFhfl5Directory = 0x01;
constexpr std::uint64_t kFhfl5UnixTime = 0x02;
constexpr std::uint64_t kFhfl5Crc32 = 0x04;
constexpr std::uint64_t kFhfl5UnknownSize = 0x08;
constexpr std::uint64_t kExtra5Crypt = 1;
constexpr std::uint64_t kExtra5Time = 3;
constexpr std::uint64_t kExtra5Redirect = 5;
constexpr std::uint64_t kMaxHeader5 = 2 * 1024 * 1024;

std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::uint64_t U64(const unsigned char* p) { return std::uint64_t{U32(p)} | std::uint64_t{U32(p + 4)} << 32; }

bool Crc16Matches(const std::vector<unsigned char>& h, std::size_t end, std::uint16_t crc) {
  return end >= 2 && end <= h.size() && (Crc32(0, h.data() + 2, end - 2) & 0xFFFFU) == crc;
}

// A cursor over a RAR 5 header with bounds checks; any overrun sets `ok` to false.
struct Cursor {
  const unsigned char* p;
  std::size_t pos;
  std::size_t end;
  bool ok = true;

  std::uint64_t Vint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos >= end) break;
      const unsigned char b = p[pos++];
      v |= std::uint64_t{b & 0x7FU} << shift;
      if ((b & 0x80U) == 0) return v;
    }
    ok = false;
    return 0;
  }
  std::uint32_t Fixed32() {
    if (end - pos < 4) {
      ok = false;
      return 0;
    }
    pos += 4;
    return U32(p + pos - 4);
  }
  std::uint64_t Fixed64() {
    if (end - pos < 8) {
      ok = false;
      return 0;
    }
    pos += 8;
    return U64(p + pos - 8);
  }
  std::string Bytes(std::uint64_t n) {
    if (n > end - pos) {
      ok = false;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(p + pos), static_cast<std::size_t>(n));
    pos += static_cast<std::size_t>(n);
    return s;
  }
};

struct Block5 {
  std::uint64_t type = 0;
  std::uint64_t flags = 0;
  std::uint64_t extraSize = 0;
  std::uint64_t dataSize = 0;
  std::size_t bodyStart = 0;  // first byte after the common fields
  std::size_t end = 0;        // end of the header in the buffer
  std::uint64_t next = 0;     // file offset of the next header
};

bool ReadBlock5(const PosixFile& file, std::uint64_t fileSize, std::uint64_t pos,
                std::vector<unsigned char>& buf, Block5& b) {
  if (pos > fileSize || fileSize - pos < 6) return false;
  unsigned char head[7] = {};
  const std::size_t headLen = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, fileSize - pos));
  if (!file.ReadAt(pos, head, headLen)) return false;
  Cursor size{head, 4, headLen};
  const std::uint64_t headerSize = size.Vint();
  if (!size.ok || headerSize == 0 || headerSize > kMaxHeader5) return false;
  const std::uint64_t total = size.pos + headerSize;
  if (total > fileSize - pos) return false;
  buf.resize(static_cast<std::size_t>(total));
  if (!file.ReadAt(pos, buf.data(), buf.size())) return false;
  if (Crc32(0, buf.data() + 4, buf.size() - 4) != U32(buf.data())) return false;
  Cursor c{buf.data(), size.pos, buf.size()};
  b.type = c.Vint();
  b.flags = c.Vint();
  b.extraSize = (b.flags & kHfl5Extra) != 0 ? c.Vint() : 0;
  b.dataSize = (b.flags & kHfl5Data) != 0 ? c.Vint() : 0;
  if (!c.ok || b.extraSize > c.end - c.pos) return false;
  b.bodyStart = c.pos;
  b.end = buf.size();
  b.next = pos + total + b.dataSize;
  return b.next >= pos + total;
}

}  // namespace

HeaderReader::OpenStatus HeaderReader::Open(const std::string& path) {
  if (!file_.Open(path) || !file_.Size(size_)) return OpenStatus::CannotOpen;
  unsigned char sig[8] = {};
  if (size_ < sizeof kMarker4 || !file_.ReadAt(0, sig, sizeof kMarker4)) return OpenStatus::NotRar;
  if (std::memcmp(sig, kMarker4, sizeof kMarker4) == 0) {
    format_ = Format::Rar4;
    pos_ = sizeof kMarker4;
    return OpenMain4();
  }
  if (size_ >= sizeof kMarker5 && file_.ReadAt(0, sig, sizeof kMarker5) &&
      std::memcmp(sig, kMarker5, sizeof kMarker5) == 0) {
    format_ = Format::Rar5;
    pos_ = sizeof kMarker5;
    return OpenMain5();
  }
  return OpenStatus::NotRar;
}

HeaderReader::OpenStatus HeaderReader::OpenMain4() {
  unsigned char base[7];
  if (size_ - pos_ < 13 || !file_.ReadAt(pos_, base, sizeof base)) return OpenStatus::BrokenMainHeader;
  const unsigned type = base[2];
  const unsigned flags = U16(base + 3);
  const unsigned headSize = U16(base + 5);
  if (type != kMainHead || headSize < 13 || headSize > size_ - pos_) return OpenStatus::BrokenMainHeader;
  std::vector<unsigned char> h(headSize);
  if (!file_.ReadAt(pos_, h.data(), h.size())) return OpenStatus::BrokenMainHeader;
  const std::uint16_t crc = U16(h.data());
  // An old-style comment inside the main header is not covered by its CRC.
  const std::size_t fixedPart = 13 + ((flags & kMhdEncryptVer) != 0 ? 1 : 0);
  if (!Crc16Matches(h, h.size(), crc) && !((flags & kMhdComment) != 0 && Crc16Matches(h, fixedPart, crc))) {
    return OpenStatus::BrokenMainHeader;
  }
  solid_ = (flags & kMhdSolid) != 0;
  if ((flags & kMhdPassword) != 0) return OpenStatus::EncryptedHeaders;
  pos_ += headSize;
  return OpenStatus::Ok;
}

HeaderReader::OpenStatus HeaderReader::OpenMain5() {
  std::vector<unsigned char> buf;
  Block5 b;
  if (!ReadBlock5(file_, size_, pos_, buf, b)) return OpenStatus::BrokenMainHeader;
  if (b.type == kHead5Crypt) return OpenStatus::EncryptedHeaders;
  if (b.type != kHead5Main) return OpenStatus::BrokenMainHeader;
  Cursor c{buf.data(), b.bodyStart, b.end - static_cast<std::size_t>(b.extraSize)};
  const std::uint64_t archiveFlags = c.Vint();
  if (!c.ok) return OpenStatus::BrokenMainHeader;
  solid_ = (archiveFlags & kMhfl5Solid) != 0;
  pos_ = b.next;
  return OpenStatus::Ok;
}

HeaderReader::Next HeaderReader::ReadNext(Entry& entry) {
  if (broken_) return Next::Broken;
  if (ended_) return Next::End;
  const Next next = format_ == Format::Rar4 ? ReadNext4(entry) : ReadNext5(entry);
  if (next == Next::Broken) broken_ = true;
  if (next == Next::End) ended_ = true;
  if (next == Next::Entry) entry.fileIndex = files_++;
  return next;
}

HeaderReader::Next HeaderReader::ReadNext4(Entry& entry) {
  std::vector<unsigned char> h;
  for (;;) {
    if (pos_ == size_) return Next::End;
    if (pos_ > size_ || size_ - pos_ < 7) return Next::Broken;
    unsigned char base[7];
    if (!file_.ReadAt(pos_, base, sizeof base)) return Next::Broken;
    const std::uint16_t crc = U16(base);
    const unsigned type = base[2];
    const unsigned flags = U16(base + 3);
    const unsigned headSize = U16(base + 5);
    if (headSize < 7 || headSize > size_ - pos_) return Next::Broken;
    h.resize(headSize);
    if (!file_.ReadAt(pos_, h.data(), h.size())) return Next::Broken;

    const bool fileLike = type == kFileHead || type == kNewSubHead;
    std::uint64_t addSize = 0;
    if ((flags & kLongBlock) != 0 || fileLike) {
      if (headSize < 11) return Next::Broken;
      addSize = U32(h.data() + 7);
    }
    std::size_t nameStart = 0;
    std::size_t nameSize = 0;
    if (fileLike) {
      if (headSize < 32) return Next::Broken;
      nameStart = (flags & kLhdLarge) != 0 ? 40 : 32;
      nameSize = U16(h.data() + 26);
      if (nameStart + nameSize > headSize) return Next::Broken;
      if ((flags & kLhdLarge) != 0) addSize |= std::uint64_t{U32(h.data() + 32)} << 32;
    }
    if (fileLike || type == kEndArcHead) {
      // RAR 1.5/2.0 headers that carry an old-style comment have a CRC of the part before
      // the comment only.
      const std::size_t beforeComment = nameStart + nameSize + ((flags & kLhdSalt) != 0 ? 8 : 0);
      const bool oldComment = type == kFileHead && (flags & kLhdComment) != 0;
      if (!Crc16Matches(h, h.size(), crc) && !(oldComment && Crc16Matches(h, beforeComment, crc))) {
        return Next::Broken;
      }
    }
    if (type == kEndArcHead) return Next::End;

    const std::uint64_t headerStart = pos_;
    const std::uint64_t next = pos_ + headSize + addSize;
    if (next < pos_) return Next::Broken;
    pos_ = next;
    if (type != kFileHead) continue;

    entry = Entry{};
    entry.headerOffset = headerStart;
    entry.dataOffset = headerStart + headSize;
    entry.packSize = addSize;
    entry.unpSize = U32(h.data() + 11);
    if ((flags & kLhdLarge) != 0) entry.unpSize |= std::uint64_t{U32(h.data() + 36)} << 32;
    entry.hostOs = h[15];
    entry.crc = U32(h.data() + 16);
    entry.dosTime = U32(h.data() + 20);
    entry.unpVer = h[24];
    entry.method = h[25];
    entry.attr = U32(h.data() + 28);
    entry.directory = (flags & kLhdWindowMask) == kLhdWindowMask;
    entry.encrypted = (flags & kLhdPassword) != 0;
    entry.splitBefore = (flags & kLhdSplitBefore) != 0;
    entry.splitAfter = (flags & kLhdSplitAfter) != 0;
    entry.solid = entry.unpVer < 20 ? solid_ : (flags & kLhdSolid) != 0;
    entry.name =
        DecodeRar4Name(std::string_view(reinterpret_cast<const char*>(h.data() + nameStart), nameSize),
                       (flags & kLhdUnicode) != 0, entry.hostOs);
    return Next::Entry;
  }
}

HeaderReader::Next HeaderReader::ReadNext5(Entry& entry) {
  std::vector<unsigned char> buf;
  for (;;) {
    if (pos_ == size_) return Next::End;
    Block5 b;
    if (!ReadBlock5(file_, size_, pos_, buf, b)) return Next::Broken;
    const std::uint64_t headerStart = pos_;
    const std::uint64_t dataOffset = b.next - b.dataSize;
    pos_ = b.next;
    if (b.type == kHead5End) return Next::End;
    if (b.type == kHead5Crypt) return Next::Broken;
    if (b.type != kHead5File) continue;

    const std::size_t extraStart = b.end - static_cast<std::size_t>(b.extraSize);
    Cursor c{buf.data(), b.bodyStart, extraStart};
    entry = Entry{};
    const std::uint64_t fileFlags = c.Vint();
    entry.unpSize = c.Vint();
    entry.attr = static_cast<std::uint32_t>(c.Vint());
    if ((fileFlags & kFhfl5UnixTime) != 0) {
      entry.unixTime = c.Fixed32();
      entry.hasUnixTime = true;
    }
    entry.hasCrc = (fileFlags & kFhfl5Crc32) != 0;
    if (entry.hasCrc) entry.crc = c.Fixed32();
    const std::uint64_t compInfo = c.Vint();
    const std::uint64_t host = c.Vint();
    const std::uint64_t nameLen = c.Vint();
    const std::string rawName = c.Bytes(nameLen);
    if (!c.ok) return Next::Broken;

    Cursor x{buf.data(), extraStart, b.end};
    while (x.ok && x.pos < x.end) {
      const std::uint64_t recSize = x.Vint();
      if (!x.ok || recSize == 0 || recSize > x.end - x.pos) return Next::Broken;
      Cursor r{buf.data(), x.pos, x.pos + static_cast<std::size_t>(recSize)};
      x.pos = r.end;
      const std::uint64_t recType = r.Vint();
      if (recType == kExtra5Crypt) {
        entry.encrypted = true;
      } else if (recType == kExtra5Time) {
        const std::uint64_t timeFlags = r.Vint();
        if ((timeFlags & 0x02) != 0) {
          if ((timeFlags & 0x01) != 0) {
            entry.unixTime = r.Fixed32();
          } else {
            // Windows FILETIME: 100 ns steps since 1601.
            entry.unixTime = static_cast<std::int64_t>(r.Fixed64() / 10000000ULL) - 11644473600LL;
          }
          entry.hasUnixTime = r.ok;
        }
      } else if (recType == kExtra5Redirect) {
        const std::uint64_t redirType = r.Vint();
        r.Vint();  // flags
        const std::string target = r.Bytes(r.Vint());
        if (r.ok) {
          entry.link = redirType <= 3   ? LinkKind::Symlink
                       : redirType == 4 ? LinkKind::HardLink
                                        : LinkKind::FileCopy;
          entry.linkTarget = Utf8OrOem(target);
        }
      }
    }
    if (!x.ok) return Next::Broken;

    entry.headerOffset = headerStart;
    entry.dataOffset = dataOffset;
    entry.packSize = b.dataSize;
    entry.unpSizeKnown = (fileFlags & kFhfl5UnknownSize) == 0;
    entry.directory = (fileFlags & kFhfl5Directory) != 0;
    entry.hostOs = host == 0 ? kHostWin32 : host == 1 ? kHostUnix : static_cast<unsigned>(host);
    entry.unpVer = (compInfo & 0x3F) == 0 ? 50 : 70;
    entry.method = kMethodStore + static_cast<unsigned>((compInfo >> 7) & 7);
    entry.solid = (compInfo & 0x40) != 0;
    entry.splitBefore = (b.flags & kHfl5SplitBefore) != 0;
    entry.splitAfter = (b.flags & kHfl5SplitAfter) != 0;
    entry.name = Utf8OrOem(rawName);
    entry.dosTime = entry.hasUnixTime ? DosTimeFromUnix(entry.unixTime) : 0;
    return Next::Entry;
  }
}

}  // namespace ps::host::rar
