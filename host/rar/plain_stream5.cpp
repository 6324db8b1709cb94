#include "host/rar/plain_stream5.h"

#include <algorithm>
#include <cstring>

#include "host/rar/crc32.h"

namespace ps::host::rar {
namespace {

void PutVint(std::string& out, std::uint64_t v) {
  do {
    unsigned char b = v & 0x7F;
    v >>= 7;
    if (v != 0) b |= 0x80;
    out += static_cast<char>(b);
  } while (v != 0);
}

// A cursor over header bytes that reports overruns.
struct Reader {
  const std::string& s;
  std::size_t pos;
  bool ok = true;
  std::uint64_t Vint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64 && pos < s.size(); shift += 7) {
      const auto b = static_cast<unsigned char>(s[pos++]);
      v |= std::uint64_t{b & 0x7FU} << shift;
      if ((b & 0x80) == 0) return v;
    }
    ok = false;
    return 0;
  }
  void Skip(std::uint64_t n) {
    if (n > s.size() - pos) {
      ok = false;
      return;
    }
    pos += static_cast<std::size_t>(n);
  }
};

// A whole header block: CRC32, size, then `fields`.
std::string Block(const std::string& fields) {
  std::string sized;
  PutVint(sized, fields.size());
  sized += fields;
  const std::uint32_t crc = Crc32(0, sized.data(), sized.size());
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  return out + sized;
}

// The file header of `e` for the plain stream: no encryption or hash record, and for an
// encrypted entry no CRC field; `dataSize` as given. Empty when the header cannot be read.
std::string PlainFileHeader(const Entry& e, std::uint64_t dataSize) {
  const std::string& raw = e.rawHeader;
  Reader r{raw, 4};
  r.Vint();  // size
  const std::uint64_t type = r.Vint();
  const std::uint64_t flags = r.Vint();
  const std::uint64_t extraSize = (flags & 0x01) != 0 ? r.Vint() : 0;
  if ((flags & 0x02) != 0) r.Vint();
  if (!r.ok || extraSize > raw.size() - r.pos) return {};
  const std::size_t bodyStart = r.pos;
  const std::size_t extraStart = raw.size() - static_cast<std::size_t>(extraSize);
  // Body: file flags, sizes, attributes, time, CRC, compression, host, name.
  std::string body;
  const std::uint64_t fileFlags = r.Vint();
  const std::size_t afterFlags = r.pos;
  r.Vint();  // unpacked size
  r.Vint();  // attributes
  if ((fileFlags & 0x02) != 0) r.Skip(4);
  const std::size_t crcAt = r.pos;
  if ((fileFlags & 0x04) != 0) r.Skip(4);
  if (!r.ok || r.pos > extraStart) return {};
  const bool dropCrc = e.encrypted && (fileFlags & 0x04) != 0;
  PutVint(body, dropCrc ? fileFlags & ~std::uint64_t{0x04} : fileFlags);
  body.append(raw, afterFlags, crcAt - afterFlags);
  if (!dropCrc) body.append(raw, crcAt, r.pos - crcAt);
  body.append(raw, r.pos, extraStart - r.pos);
  (void)bodyStart;
  // Extra area without the records only the key can use.
  std::string extra;
  Reader x{raw, extraStart};
  while (x.ok && x.pos < raw.size()) {
    const std::size_t recordStart = x.pos;
    const std::uint64_t recSize = x.Vint();
    const std::size_t recordBody = x.pos;
    if (!x.ok || recSize == 0 || recSize > raw.size() - x.pos) return {};
    const std::uint64_t recType = x.Vint();
    x.pos = recordBody + static_cast<std::size_t>(recSize);
    if (recType == 1 || recType == 2) continue;
    extra.append(raw, recordStart, x.pos - recordStart);
  }
  if (!x.ok) return {};
  std::string fields;
  PutVint(fields, type);
  std::uint64_t newFlags = flags & ~std::uint64_t{0x03};
  if (!extra.empty()) newFlags |= 0x01;
  if (dataSize != 0) newFlags |= 0x02;
  PutVint(fields, newFlags);
  if (!extra.empty()) PutVint(fields, extra.size());
  if (dataSize != 0) PutVint(fields, dataSize);
  fields += body;
  fields += extra;
  return Block(fields);
}

}  // namespace

PlainStream5::PlainStream5(const PosixFile& file, KeySource& keys) : file_(file), keys_(keys) {
  walker_.SetKeySource(&keys_);
}

PlainStream5::~PlainStream5() = default;

void PlainStream5::AddBytes(std::string bytes) {
  Segment s;
  s.size = bytes.size();
  s.bytes = std::move(bytes);
  Add(std::move(s));
}

void PlainStream5::Add(Segment s) {
  s.start = end_;
  end_ += s.size;
  if (s.size > 0) segments_.push_back(std::move(s));
}

bool PlainStream5::Extend() {
  if (finished_) return false;
  if (!walkerOpen_) {
    walkerOpen_ = true;
    if (walker_.Open("/proc/self/fd/" + std::to_string(file_.fd())) != HeaderReader::OpenStatus::Ok ||
        walker_.format() != Format::Rar5) {
      finished_ = true;
      return false;
    }
  }
  Entry e;
  const HeaderReader::Next next = walker_.ReadNext(e);
  if (!started_) {
    // The main header: known only now when the headers are encrypted.
    started_ = true;
    static const char kMarker[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
    AddBytes(std::string(kMarker, sizeof kMarker));
    std::string fields;
    PutVint(fields, 1);  // main header
    PutVint(fields, 0);
    PutVint(fields, walker_.solid() ? 0x04 : 0);
    std::string main = Block(fields);
    AddBytes(main);
  }
  if (next != HeaderReader::Next::Entry) {
    std::string fields;
    PutVint(fields, 5);  // end of archive
    PutVint(fields, 0);
    PutVint(fields, 0);
    std::string end = Block(fields);
    AddBytes(end);
    finished_ = true;
    return true;
  }
  // Encrypted data is padded to whole cipher blocks: the plain stream has it without.
  std::uint64_t dataSize = e.packSize;
  if (e.encrypted && e.method == kMethodStore) {
    dataSize = std::min(e.unpSize, e.packSize);
  } else if (e.encrypted) {
    dataSize = CompressedSize(e);
  }
  std::string header = PlainFileHeader(e, dataSize);
  if (header.empty()) {
    finished_ = true;
    return false;
  }
  AddBytes(header);
  Segment data;
  data.kind = e.encrypted ? Segment::Kind::Encrypted : Segment::Kind::Plain;
  data.size = dataSize;
  data.source = e.dataOffset;
  data.crypt = e.crypt5;
  Add(std::move(data));
  return true;
}

bool PlainStream5::ReadDecrypted(std::uint64_t source, const Entry::Crypt5& crypt, std::uint64_t at,
                                 std::uint8_t* out, std::size_t n) {
  // CBC: any block decrypts with the one before it as its IV.
  if (crypt.log2Count > kRar5MaxLog2Count) return false;
  const std::uint64_t block = at / 16 * 16;
  const std::size_t skip = static_cast<std::size_t>(at - block);
  std::vector<std::uint8_t> buf((skip + n + 15) / 16 * 16);
  Bytes16 iv = crypt.iv;
  if (block >= 16 && !file_.ReadAt(source + block - 16, iv.data(), iv.size())) return false;
  if (!file_.ReadAt(source + block, buf.data(), buf.size())) return false;
  const Rar5Keys keys = keys_.Rar5(crypt.salt.data(), crypt.log2Count);
  AesCbc(keys.key.data(), keys.key.size(), iv.data(), false).Process(buf.data(), buf.size());
  std::memcpy(out, buf.data() + skip, n);
  return true;
}

std::uint64_t PlainStream5::CompressedSize(const Entry& e) {
  // The packed data is padded to whole cipher blocks, and libarchive takes whatever
  // follows the last compressed block for another one: walk the block headers (flags,
  // checksum, 1-3 size bytes; flag 0x40 marks the last block) to find the true end.
  std::uint64_t pos = 0;
  for (int blocks = 0; blocks < 1 << 20; ++blocks) {
    std::uint8_t head[5] = {};
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, e.packSize - pos));
    if (want < 3 || !ReadDecrypted(e.dataOffset, e.crypt5, pos, head, want)) break;
    const unsigned sizeBytes = ((head[0] >> 3) & 3) + 1;
    if (2 + sizeBytes > want || sizeBytes == 4) break;
    std::uint64_t blockSize = 0;
    for (unsigned i = 0; i < sizeBytes; ++i) blockSize |= std::uint64_t{head[2 + i]} << (8 * i);
    pos += 2 + sizeBytes + blockSize;
    if (pos > e.packSize) break;
    if ((head[0] & 0x40) != 0) return pos;
  }
  return e.packSize;
}

const PlainStream5::Segment* PlainStream5::Find(std::uint64_t pos) {
  while (pos >= end_) {
    if (!Extend()) return nullptr;
  }
  if (cursor_ >= segments_.size() || segments_[cursor_].start > pos) cursor_ = 0;
  while (cursor_ < segments_.size() && segments_[cursor_].start + segments_[cursor_].size <= pos) ++cursor_;
  return cursor_ < segments_.size() ? &segments_[cursor_] : nullptr;
}

std::ptrdiff_t PlainStream5::Read(void* data, std::size_t size) {
  const Segment* s = Find(pos_);
  if (s == nullptr || size == 0) return 0;
  const std::uint64_t within = pos_ - s->start;
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, s->size - within));
  auto* out = static_cast<std::uint8_t*>(data);
  switch (s->kind) {
    case Segment::Kind::Bytes:
      std::memcpy(out, s->bytes.data() + within, n);
      break;
    case Segment::Kind::Plain:
      if (!file_.ReadAt(s->source + within, out, n)) return -1;
      break;
    case Segment::Kind::Encrypted:
      n = std::min<std::size_t>(n, 64 * 1024);
      if (!ReadDecrypted(s->source, s->crypt, within, out, n)) return -1;
      break;
  }
  pos_ += n;
  return static_cast<std::ptrdiff_t>(n);
}

std::uint64_t PlainStream5::Skip(std::uint64_t count) {
  const std::uint64_t target = pos_ + count;
  while (end_ < target && Extend()) {
  }
  const std::uint64_t moved = std::min(target, end_) - pos_;
  pos_ += moved;
  return moved;
}

}  // namespace ps::host::rar
