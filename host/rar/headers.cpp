#include "host/rar/headers.h"

#include <algorithm>
#include <cstring>
#include <optional>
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
constexpr unsigned kAvHead = 0x76;
constexpr unsigned kSubHead = 0x77;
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
constexpr std::uint64_t kExtra5Hash = 2;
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

// The common fields of a RAR 5 header held in `buf` (CRC already checked); `pos` is where
// the header begins in the file, `stored` how many bytes it takes there.
bool ParseBlock5(const std::vector<unsigned char>& buf, std::size_t fieldsStart, std::uint64_t pos,
                 std::uint64_t stored, Block5Info& b) {
  Cursor c{buf.data(), fieldsStart, buf.size()};
  b.type = c.Vint();
  b.flags = c.Vint();
  b.extraSize = (b.flags & kHfl5Extra) != 0 ? c.Vint() : 0;
  b.dataSize = (b.flags & kHfl5Data) != 0 ? c.Vint() : 0;
  if (!c.ok || b.extraSize > c.end - c.pos) return false;
  b.bodyStart = c.pos;
  b.end = buf.size();
  b.next = pos + stored + b.dataSize;
  return b.next >= pos + stored;
}

std::size_t RoundUp16(std::size_t n) { return (n + 15) / 16 * 16; }

}  // namespace

HeaderReader::OpenStatus HeaderReader::OpenAt(std::uint64_t at) {
  unsigned char sig[8] = {};
  const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof sig, size_ - at));
  if (got < sizeof kMarker4 || !file_.ReadAt(at, sig, got)) return OpenStatus::NotRar;
  start_ = at;
  if (std::memcmp(sig, kMarker4, sizeof kMarker4) == 0) {
    format_ = Format::Rar4;
    pos_ = at + sizeof kMarker4;
    return OpenMain4();
  }
  if (got == sizeof kMarker5 && std::memcmp(sig, kMarker5, sizeof kMarker5) == 0) {
    format_ = Format::Rar5;
    pos_ = at + sizeof kMarker5;
    return OpenMain5();
  }
  return OpenStatus::NotRar;
}

HeaderReader::OpenStatus HeaderReader::Open(const std::string& path) {
  if (!file_.Open(path) || !file_.Size(size_)) return OpenStatus::CannotOpen;
  const OpenStatus atStart = OpenAt(0);
  if (atStart != OpenStatus::NotRar) return atStart;
  // A self-extracting package: the archive follows the program that unpacks it. Its marker
  // is looked for in the first few megabytes, as the packers' own library does; a marker
  // that is not followed by an intact main header (the same bytes inside the program) is
  // passed over.
  constexpr std::uint64_t kMaxSfxSize = 4 * 1024 * 1024;
  constexpr std::size_t kPiece = 64 * 1024;
  const std::uint64_t searchEnd = std::min(size_, kMaxSfxSize + sizeof kMarker5);
  std::vector<unsigned char> buf(kPiece + sizeof kMarker5);
  bool sawMarker = false;
  for (std::uint64_t at = 1; at + sizeof kMarker4 <= searchEnd; at += kPiece) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), searchEnd - at));
    if (!file_.ReadAt(at, buf.data(), n)) return OpenStatus::NotRar;
    // The common part of both markers, "Rar!\x1A\x07", starting within this piece.
    for (std::size_t i = 0; i < kPiece && i + 6 <= n; ++i) {
      if (std::memcmp(buf.data() + i, kMarker4, 6) != 0) continue;
      sawMarker = true;
      if (OpenAt(at + i) == OpenStatus::Ok) return OpenStatus::Ok;
    }
  }
  solid_ = false;
  headersEncrypted_ = false;
  return sawMarker ? OpenStatus::BrokenMainHeader : OpenStatus::NotRar;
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
  headersEncrypted_ = (flags & kMhdPassword) != 0;
  pos_ += headSize;
  return OpenStatus::Ok;
}

HeaderReader::OpenStatus HeaderReader::OpenMain5() {
  std::vector<unsigned char> buf;
  Block5Info b;
  if (LoadBlock5(buf, b) != Next::Entry) return OpenStatus::BrokenMainHeader;
  if (b.type == kHead5Crypt) {
    // Everything after this header is encrypted, the main header too: it is read with the
    // first entry, once a password is there.
    Cursor c{buf.data(), b.bodyStart, b.end - static_cast<std::size_t>(b.extraSize)};
    const std::uint64_t version = c.Vint();
    const std::uint64_t cryptFlags = c.Vint();
    const std::string kdf = c.Bytes(1);
    const std::string salt = c.Bytes(kRar5SaltSize);
    if (!c.ok || version != 0) return OpenStatus::BrokenMainHeader;
    headerCrypt5_.log2Count = static_cast<unsigned char>(kdf[0]);
    std::memcpy(headerCrypt5_.salt.data(), salt.data(), salt.size());
    if ((cryptFlags & 0x01) != 0) {
      const std::string check = c.Bytes(12);
      if (!c.ok) return OpenStatus::BrokenMainHeader;
      headerCrypt5_.hasCheck = true;
      std::memcpy(headerCrypt5_.check.data(), check.data(), check.size());
    }
    headersEncrypted_ = true;
    pos_ = b.next;
    return OpenStatus::Ok;
  }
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
  if (next == Next::Broken || next == Next::BadPassword) broken_ = true;
  if (next == Next::End) ended_ = true;
  if (next == Next::Entry) entry.fileIndex = files_++;
  return next;
}

bool HeaderReader::SubBlockCrcMatches(const std::vector<unsigned char>& h, std::uint64_t dataOffset,
                                      std::uint64_t dataSize, std::uint16_t crc) const {
  if (h.size() < 2 || dataOffset > size_ || dataSize > size_ - dataOffset) return false;
  std::uint32_t sum = Crc32(0, h.data() + 2, h.size() - 2);
  unsigned char piece[4096];
  for (std::uint64_t done = 0; done < dataSize;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, dataSize - done));
    if (!file_.ReadAt(dataOffset + done, piece, n)) return false;
    sum = Crc32(sum, piece, n);
    done += n;
  }
  return (sum & 0xFFFFU) == crc;
}

HeaderReader::Next HeaderReader::ReadNext4(Entry& entry) {
  std::vector<unsigned char> h;
  for (;;) {
    if (pos_ == size_) return Next::End;
    if (pos_ > size_ || size_ - pos_ < 7) return Next::Broken;
    // With encrypted headers every block is an 8-byte salt and the header, AES-encrypted
    // and padded to whole 16-byte blocks.
    std::uint64_t headerPos = pos_;
    std::optional<AesCbc> cipher;
    if (headersEncrypted_) {
      if (keys_ == nullptr || !keys_->HasPassword()) return Next::NeedPassword;
      if (size_ - pos_ < kRar29SaltSize + 16) return Next::Broken;
      unsigned char salt[kRar29SaltSize];
      if (!file_.ReadAt(pos_, salt, sizeof salt)) return Next::Broken;
      const Rar29Key key = keys_->Rar29(salt);
      cipher.emplace(key.key.data(), key.key.size(), key.iv.data(), false);
      headerPos = pos_ + kRar29SaltSize;
    }
    const auto failed = [this] {
      return headersEncrypted_ && !headerDecrypted_ ? Next::BadPassword : Next::Broken;
    };
    unsigned char base[16];
    if (!file_.ReadAt(headerPos, base, cipher ? 16 : 7)) return Next::Broken;
    if (cipher) cipher->Process(base, 16);
    const std::uint16_t crc = U16(base);
    const unsigned type = base[2];
    const unsigned flags = U16(base + 3);
    const unsigned headSize = U16(base + 5);
    const std::uint64_t storedSize = cipher ? RoundUp16(headSize) : headSize;
    if (headSize < 7 || storedSize > size_ - headerPos) return failed();
    h.resize(storedSize);
    std::memcpy(h.data(), base, std::min<std::size_t>(cipher ? 16 : 7, h.size()));
    if (storedSize > 16 || !cipher) {
      const std::size_t done = cipher ? 16 : 7;
      if (storedSize > done && !file_.ReadAt(headerPos + done, h.data() + done, storedSize - done)) {
        return Next::Broken;
      }
      if (cipher) cipher->Process(h.data() + done, storedSize - done);
    }
    h.resize(headSize);

    const bool fileLike = type == kFileHead || type == kNewSubHead;
    std::uint64_t addSize = 0;
    if ((flags & kLongBlock) != 0 || fileLike) {
      if (headSize < 11) return failed();
      addSize = U32(h.data() + 7);
    }
    std::size_t nameStart = 0;
    std::size_t nameSize = 0;
    if (fileLike) {
      if (headSize < 32) return failed();
      nameStart = (flags & kLhdLarge) != 0 ? 40 : 32;
      nameSize = U16(h.data() + 26);
      if (nameStart + nameSize > headSize) return failed();
      if ((flags & kLhdLarge) != 0) addSize |= std::uint64_t{U32(h.data() + 32)} << 32;
    }
    // Every block's CRC is checked, whatever its type: a damaged type byte must not turn
    // an entry into an unknown block that is passed over. RAR 1.5/2.0 headers that carry
    // an old-style comment have a CRC of the part before the comment only; the old
    // authenticity block has none that can be relied on.
    const std::size_t beforeComment = nameStart + nameSize + ((flags & kLhdSalt) != 0 ? 8 : 0);
    const bool oldComment = type == kFileHead && (flags & kLhdComment) != 0;
    std::size_t crcSpan = h.size();
    if (!Crc16Matches(h, h.size(), crc)) {
      if (oldComment && Crc16Matches(h, beforeComment, crc)) {
        crcSpan = beforeComment;
      } else if (type == kSubHead && !cipher && SubBlockCrcMatches(h, headerPos + storedSize, addSize, crc)) {
        // A RAR 2.x sub-block (the Unix owner of the entry before): its CRC covers its
        // data too. Nothing in it is used.
      } else if (type != kAvHead) {
        return failed();
      }
    }
    if (cipher) headerDecrypted_ = true;
    if (type == kEndArcHead) return Next::End;

    const std::uint64_t headerStart = pos_;
    const std::uint64_t dataOffset = headerPos + storedSize;
    const std::uint64_t next = dataOffset + addSize;
    if (next < dataOffset) return Next::Broken;
    pos_ = next;
    if (type != kFileHead) continue;

    entry = Entry{};
    entry.headerOffset = headerStart;
    entry.dataOffset = dataOffset;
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
    if ((flags & kLhdSalt) != 0) {
      if (nameStart + nameSize + kRar29SaltSize > h.size()) return Next::Broken;
      entry.hasSalt = true;
      std::memcpy(entry.salt.data(), h.data() + nameStart + nameSize, kRar29SaltSize);
    }
    entry.rawHeader.assign(reinterpret_cast<const char*>(h.data()), h.size());
    entry.crcSpan = crcSpan;
    return Next::Entry;
  }
}

HeaderReader::Next HeaderReader::LoadBlock5(std::vector<unsigned char>& buf, Block5Info& b) {
  if (pos_ > size_ || size_ - pos_ < 6) return Next::Broken;
  if (!headersEncrypted_) {
    unsigned char head[7] = {};
    const std::size_t headLen = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, size_ - pos_));
    if (!file_.ReadAt(pos_, head, headLen)) return Next::Broken;
    Cursor size{head, 4, headLen};
    const std::uint64_t headerSize = size.Vint();
    if (!size.ok || headerSize == 0 || headerSize > kMaxHeader5) return Next::Broken;
    const std::uint64_t total = size.pos + headerSize;
    if (total > size_ - pos_) return Next::Broken;
    buf.resize(static_cast<std::size_t>(total));
    if (!file_.ReadAt(pos_, buf.data(), buf.size())) return Next::Broken;
    if (Crc32(0, buf.data() + 4, buf.size() - 4) != U32(buf.data())) return Next::Broken;
    return ParseBlock5(buf, size.pos, pos_, total, b) ? Next::Entry : Next::Broken;
  }
  // Encrypted: a 16-byte IV, then the header in whole AES-256 blocks.
  if (keys_ == nullptr || !keys_->HasPassword()) return Next::NeedPassword;
  if (!haveHeaderKey5_) {
    if (headerCrypt5_.log2Count > kRar5MaxLog2Count) return Next::Broken;
    const Rar5Keys k = keys_->Rar5(headerCrypt5_.salt.data(), headerCrypt5_.log2Count);
    if (headerCrypt5_.hasCheck && Rar5CheckRecordIntact(headerCrypt5_.check.data()) &&
        std::memcmp(k.check.data(), headerCrypt5_.check.data(), k.check.size()) != 0) {
      return Next::BadPassword;
    }
    headerKey5_ = k.key;
    haveHeaderKey5_ = true;
  }
  const auto failed = [this] { return headerDecrypted_ ? Next::Broken : Next::BadPassword; };
  if (size_ - pos_ < 32) return Next::Broken;
  unsigned char iv[16];
  unsigned char first[16];
  if (!file_.ReadAt(pos_, iv, sizeof iv) || !file_.ReadAt(pos_ + 16, first, sizeof first))
    return Next::Broken;
  AesCbc cipher(headerKey5_.data(), headerKey5_.size(), iv, false);
  cipher.Process(first, sizeof first);
  Cursor size{first, 4, sizeof first};
  const std::uint64_t headerSize = size.Vint();
  if (!size.ok || headerSize == 0 || headerSize > kMaxHeader5) return failed();
  const std::uint64_t total = size.pos + headerSize;
  const std::uint64_t stored = RoundUp16(static_cast<std::size_t>(total));
  if (stored > size_ - pos_ - 16) return failed();
  buf.resize(static_cast<std::size_t>(stored));
  std::memcpy(buf.data(), first, sizeof first);
  if (stored > 16) {
    if (!file_.ReadAt(pos_ + 32, buf.data() + 16, buf.size() - 16)) return Next::Broken;
    cipher.Process(buf.data() + 16, buf.size() - 16);
  }
  buf.resize(static_cast<std::size_t>(total));
  if (Crc32(0, buf.data() + 4, buf.size() - 4) != U32(buf.data())) return failed();
  headerDecrypted_ = true;
  return ParseBlock5(buf, size.pos, pos_, 16 + stored, b) ? Next::Entry : Next::Broken;
}

HeaderReader::Next HeaderReader::ReadNext5(Entry& entry) {
  std::vector<unsigned char> buf;
  for (;;) {
    if (pos_ == size_) return Next::End;
    Block5Info b;
    if (const Next r = LoadBlock5(buf, b); r != Next::Entry) return r;
    const std::uint64_t headerStart = pos_;
    const std::uint64_t dataOffset = b.next - b.dataSize;
    pos_ = b.next;
    if (b.type == kHead5End) return Next::End;
    if (b.type == kHead5Crypt) return Next::Broken;
    if (b.type == kHead5Main) {
      Cursor c{buf.data(), b.bodyStart, b.end - static_cast<std::size_t>(b.extraSize)};
      const std::uint64_t archiveFlags = c.Vint();
      if (!c.ok) return Next::Broken;
      solid_ = (archiveFlags & kMhfl5Solid) != 0;
      continue;
    }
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
        const std::uint64_t version = r.Vint();
        const std::uint64_t cryptFlags = r.Vint();
        const std::string kdf = r.Bytes(1);
        const std::string salt = r.Bytes(kRar5SaltSize);
        const std::string iv = r.Bytes(16);
        if (!r.ok || version != 0) return Next::Broken;
        entry.crypt5.log2Count = static_cast<unsigned char>(kdf[0]);
        std::memcpy(entry.crypt5.salt.data(), salt.data(), salt.size());
        std::memcpy(entry.crypt5.iv.data(), iv.data(), iv.size());
        entry.crypt5.tweaked = (cryptFlags & 0x02) != 0;
        if ((cryptFlags & 0x01) != 0) {
          const std::string check = r.Bytes(12);
          if (!r.ok) return Next::Broken;
          entry.crypt5.hasCheck = true;
          std::memcpy(entry.crypt5.check.data(), check.data(), check.size());
        }
      } else if (recType == kExtra5Hash) {
        const std::uint64_t hashType = r.Vint();
        if (hashType == 0) {  // BLAKE2sp
          const std::string digest = r.Bytes(32);
          if (!r.ok) return Next::Broken;
          entry.hasBlake2 = true;
          std::memcpy(entry.blake2.data(), digest.data(), digest.size());
        }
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
    entry.algorithm5 = static_cast<unsigned>(compInfo & 0x3F);
    entry.dictionaryShift = static_cast<unsigned>((compInfo >> 10) & 0x1F);
    entry.method = kMethodStore + static_cast<unsigned>((compInfo >> 7) & 7);
    entry.solid = (compInfo & 0x40) != 0;
    entry.splitBefore = (b.flags & kHfl5SplitBefore) != 0;
    entry.splitAfter = (b.flags & kHfl5SplitAfter) != 0;
    entry.name = Utf8OrOem(rawName);
    entry.dosTime = entry.hasUnixTime ? DosTimeFromUnix(entry.unixTime) : 0;
    entry.rawHeader.assign(reinterpret_cast<const char*>(buf.data()), buf.size());
    entry.crcSpan = buf.size();
    return Next::Entry;
  }
}

}  // namespace ps::host::rar
