// Our RAR 2.9-4.x decompressor over real archives: every compressed entry of the fixtures
// (solid ones in order), plain, decrypted, with garbage after the data as encrypted data has
// it, read in small pieces; and damaged or cut input, which must end in a result code.
#include "host/rar/unpack29.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "host/rar/crc32.h"
#include "host/rar/crypt20.h"
#include "host/rar/crypto.h"
#include "host/rar/headers.h"
#include "host/rar/source.h"
#include "host/rar/unpack20.h"
#include "host/unrar.h"
#include "tests/test_support.h"

namespace ps::test {
namespace {

namespace rar = ps::host::rar;
using namespace ps::host::unrar;

std::string Fixture(const std::string& name) { return SharedDir() + "/fixtures/rar/" + name; }
std::string TestData(const std::string& name) { return SourceDir() + "/tests/archive/data/" + name; }

// Another source followed by `pad` bytes of garbage, handed out at most `piece` bytes a read.
class PaddedSource final : public rar::ByteSource {
 public:
  PaddedSource(rar::ByteSource& inner, std::size_t pad, std::size_t piece, unsigned seed)
      : inner_(inner), pad_(pad), piece_(piece), rng_(seed) {}
  std::ptrdiff_t Read(void* data, std::size_t size) override {
    size = std::min(size, piece_);
    if (!innerDone_) {
      const std::ptrdiff_t n = inner_.Read(data, size);
      if (n != 0) return n;
      innerDone_ = true;
    }
    const std::size_t n = std::min(size, pad_);
    for (std::size_t i = 0; i < n; ++i)
      static_cast<std::uint8_t*>(data)[i] = static_cast<std::uint8_t>(rng_());
    pad_ -= n;
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  rar::ByteSource& inner_;
  std::size_t pad_;
  std::size_t piece_;
  std::mt19937 rng_;
  bool innerDone_ = false;
};

class MemorySource final : public rar::ByteSource {
 public:
  explicit MemorySource(std::string data) : data_(std::move(data)) {}
  std::ptrdiff_t Read(void* out, std::size_t size) override {
    const std::size_t n = std::min(size, data_.size() - at_);
    std::memcpy(out, data_.data() + at_, n);
    at_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::string data_;
  std::size_t at_ = 0;
};

bool IsUnpack29(const rar::Entry& e) {
  return !e.directory && e.method != rar::kMethodStore && (e.unpVer == 29 || e.unpVer == 36);
}
bool IsUnpack20(const rar::Entry& e) {
  return !e.directory && e.method != rar::kMethodStore && (e.unpVer == 20 || e.unpVer == 26);
}

struct Decoded {
  std::string name;
  int result = -1;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint64_t expectedSize = 0;
  std::uint32_t expectedCrc = 0;
};

struct Variant {
  std::size_t pad;    // garbage after each entry's data (0: none); varies per entry when > 0
  std::size_t piece;  // largest read the source serves
};

// Decodes every compressed entry of `archive` that `Decoder` handles in order with one
// decoder, as a solid archive needs. Encrypted entries are decrypted with the password
// `passwordFor` gives for them (their padding is then real).
template <class Decoder>
std::vector<Decoded> DecodeArchive(const std::string& archive, const Variant& variant,
                                   std::string (*passwordFor)(const std::string& name) = nullptr) {
  std::vector<Decoded> out;
  rar::HeaderReader reader;
  EXPECT_EQ(reader.Open(archive), rar::HeaderReader::OpenStatus::Ok) << archive;
  Decoder unpack;
  rar::Entry entry;
  unsigned index = 0;
  while (reader.ReadNext(entry) == rar::HeaderReader::Next::Entry) {
    if (!(std::is_same_v<Decoder, rar::Unpack29> ? IsUnpack29(entry) : IsUnpack20(entry))) continue;
    Decoded d;
    d.name = entry.name;
    d.expectedSize = entry.unpSize;
    d.expectedCrc = entry.crc;
    rar::FileRange range(reader.file(), entry.dataOffset, entry.packSize);
    std::optional<rar::DecryptingSource> decrypted;
    rar::ByteSource* source = &range;
    if (entry.encrypted && entry.unpVer == 20) {
      if (passwordFor == nullptr) continue;
      decrypted.emplace(range,
                        [cipher = rar::Rar20Cipher(passwordFor(entry.name))](
                            std::uint8_t* data, std::size_t size) mutable { cipher.Decrypt(data, size); });
      source = &*decrypted;
    } else if (entry.encrypted) {
      if (passwordFor == nullptr) continue;
      const rar::Rar29Key key =
          rar::DeriveRar29Key(passwordFor(entry.name), entry.hasSalt ? entry.salt.data() : nullptr);
      decrypted.emplace(range,
                        [cbc = rar::AesCbc(key.key.data(), key.key.size(), key.iv.data(), false)](
                            std::uint8_t* data, std::size_t size) mutable { cbc.Process(data, size); });
      source = &*decrypted;
    }
    const std::size_t pad = variant.pad == 0 ? 0 : (variant.pad + index * 7) % 16;
    PaddedSource padded(*source, pad, variant.piece, 1234 + index);
    const rar::Sink sink = [&d](const char* data, std::size_t size) {
      d.crc = rar::Crc32(d.crc, data, size);
      d.size += size;
      return true;
    };
    d.result = unpack.Decode(padded, entry.unpSize, entry.solid, sink);
    out.push_back(d);
    ++index;
  }
  return out;
}

void ExpectAllIntact(const std::vector<Decoded>& entries, std::size_t count, const std::string& what) {
  EXPECT_EQ(entries.size(), count) << what;
  for (const Decoded& d : entries) {
    EXPECT_EQ(d.result, ERAR_SUCCESS) << what << ": " << d.name;
    EXPECT_EQ(d.size, d.expectedSize) << what << ": " << d.name;
    EXPECT_EQ(d.crc, d.expectedCrc) << what << ": " << d.name;
  }
}

constexpr Variant kVariants[] = {{0, 1 << 20}, {15, 1 << 20}, {1, 1}, {9, 7}, {4, 4093}};

struct ArchiveCase {
  const char* path;  // fixture name, or "data/..." below tests/archive
  std::size_t entries;
  std::string (*passwordFor)(const std::string& name);
};

std::string Ruby4(const std::string&) { return "Ruby 4"; }
std::string Password(const std::string&) { return "password"; }
std::string Digits(const std::string&) { return "12345678"; }
std::string PerEntry(const std::string& name) { return name == "d.txt" ? "password2" : "password"; }

std::string PathOf(const ArchiveCase& c) {
  const std::string p = c.path;
  return p.rfind("data/", 0) == 0 ? TestData(p.substr(5)) : Fixture(p);
}

const ArchiveCase kArchives[] = {
    {"rar29-solid-9files.rar", 9, nullptr},      {"rar29-dos-host.rar", 1, nullptr},
    {"ruby4-aes-dos-mixed.rar", 3, Ruby4},       {"rar29-aes-data.rar", 2, Digits},
    {"rar29-aes-mixed.rar", 2, PerEntry},        {"data/rar29-ppmd-best.rar", 3, nullptr},
    {"data/rar29-delta-filter.rar", 1, nullptr}, {"data/rar29-lowdist-reset.rar", 1, nullptr},
};

TEST(Unpack29, DecodesEveryCompressedFixtureEntry) {
  for (const ArchiveCase& c : kArchives) {
    for (const Variant& v : kVariants) {
      const std::string what =
          std::string(c.path) + " pad " + std::to_string(v.pad) + " piece " + std::to_string(v.piece);
      ExpectAllIntact(DecodeArchive<rar::Unpack29>(PathOf(c), v, c.passwordFor), c.entries, what);
    }
  }
}

TEST(Unpack20, DecodesEveryCompressedFixtureEntry) {
  for (const Variant& v : kVariants) {
    const std::string what = "pad " + std::to_string(v.pad) + " piece " + std::to_string(v.piece);
    ExpectAllIntact(DecodeArchive<rar::Unpack20>(Fixture("rar20-dos-crypt20-comment.rar"), v, Password), 2,
                    what);
  }
}

// The decoder has to start every entry of a solid archive at that entry's first byte, with
// the window and tables of the one before: the padding of one entry must not leak into the
// next, and decoding the second entry alone (without the first) must not give its data.
TEST(Unpack29, SolidEntriesNeedTheirPredecessors) {
  rar::HeaderReader reader;
  ASSERT_EQ(reader.Open(Fixture("rar29-solid-9files.rar")), rar::HeaderReader::OpenStatus::Ok);
  std::vector<rar::Entry> entries;
  rar::Entry e;
  while (reader.ReadNext(e) == rar::HeaderReader::Next::Entry) entries.push_back(e);
  ASSERT_GE(entries.size(), 2U);
  ASSERT_TRUE(entries[1].solid);
  rar::Unpack29 alone;
  rar::FileRange range(reader.file(), entries[1].dataOffset, entries[1].packSize);
  std::uint32_t crc = 0;
  const int r = alone.Decode(range, entries[1].unpSize, false, [&crc](const char* data, std::size_t size) {
    crc = rar::Crc32(crc, data, size);
    return true;
  });
  EXPECT_FALSE(r == ERAR_SUCCESS && crc == entries[1].crc);
}

TEST(Unpack29, RefusingSinkEndsWithWriteError) {
  rar::HeaderReader reader;
  ASSERT_EQ(reader.Open(Fixture("ruby4-aes-dos-mixed.rar")), rar::HeaderReader::OpenStatus::Ok);
  rar::Entry e;
  while (reader.ReadNext(e) == rar::HeaderReader::Next::Entry && (e.encrypted || !IsUnpack29(e))) {
  }
  ASSERT_TRUE(IsUnpack29(e));
  rar::Unpack29 unpack;
  rar::FileRange range(reader.file(), e.dataOffset, e.packSize);
  EXPECT_EQ(unpack.Decode(range, e.unpSize, false, [](const char*, std::size_t) { return false; }),
            ERAR_EWRITE);
}

struct Packed {
  std::string data;  // plain packed data
  std::uint64_t unpSize;
  std::uint32_t crc;
};

// Cut and damaged data: whatever comes out, the decoder ends with a result code, and cut
// data never passes as the whole entry.
template <class Decoder>
void ExpectDamagedInputEndsWithAResult(const std::vector<Packed>& samples, unsigned seed) {
  ASSERT_FALSE(samples.empty());
  std::mt19937 rng(seed);
  Decoder unpack;
  const auto run = [&unpack](const std::string& data, std::uint64_t size, std::uint32_t& crc) {
    MemorySource source(data);
    crc = 0;
    return unpack.Decode(source, size, false, [&crc](const char* p, std::size_t n) {
      crc = rar::Crc32(crc, p, n);
      return true;
    });
  };
  for (const Packed& s : samples) {
    for (std::size_t cut = 0; cut < s.data.size(); cut += 1 + s.data.size() / 32) {
      std::uint32_t crc = 0;
      const int r = run(s.data.substr(0, cut), s.unpSize, crc);
      EXPECT_TRUE(r == ERAR_SUCCESS || r == ERAR_BAD_DATA) << r;
      // (The last bytes may hold no more than the end code and the rest of a byte.)
      if (cut < s.data.size() / 2) {
        EXPECT_FALSE(r == ERAR_SUCCESS && crc == s.crc) << "cut at " << cut;
      }
    }
    const int rounds = s.data.size() > 2000 ? 30 : 200;  // (big ones are slow in debug builds)
    for (int round = 0; round < rounds; ++round) {
      std::string damaged = s.data;
      const int flips = 1 + static_cast<int>(rng() % 8);
      // (The memory size of a PPMd block stays: a model of up to 256 MB each round is slow.)
      const std::size_t from = (s.data[0] & 0x80) != 0 && s.data.size() > 2 ? 2 : 0;
      for (int i = 0; i < flips; ++i) {
        damaged[from + rng() % (damaged.size() - from)] = static_cast<char>(rng());
      }
      std::uint32_t crc = 0;
      const int r = run(damaged, s.unpSize + rng() % 4096, crc);
      EXPECT_TRUE(r == ERAR_SUCCESS || r == ERAR_BAD_DATA || r == ERAR_NO_MEMORY) << r;
    }
  }
  for (int round = 0; round < 200; ++round) {
    std::string noise(1 + rng() % 3000, '\0');
    for (char& ch : noise) ch = static_cast<char>(rng());
    if (round % 3 == 0) noise[0] = static_cast<char>(noise[0] & 0x3f);    // an LZ block
    if (noise.size() > 1) noise[1] = static_cast<char>(noise[1] & 0x07);  // a small PPMd model
    std::uint32_t crc = 0;
    const int r = run(noise, rng() % 65536, crc);
    EXPECT_TRUE(r == ERAR_SUCCESS || r == ERAR_BAD_DATA || r == ERAR_NO_MEMORY) << r;
  }
}

TEST(Unpack29, DamagedInputEndsWithAResult) {
  std::vector<Packed> samples;
  for (const ArchiveCase& c : kArchives) {
    if (c.passwordFor != nullptr) continue;
    rar::HeaderReader reader;
    ASSERT_EQ(reader.Open(PathOf(c)), rar::HeaderReader::OpenStatus::Ok);
    rar::Entry e;
    while (reader.ReadNext(e) == rar::HeaderReader::Next::Entry) {
      if (!IsUnpack29(e) || e.solid) continue;
      std::string data(e.packSize, '\0');
      ASSERT_TRUE(reader.file().ReadAt(e.dataOffset, data.data(), data.size()));
      samples.push_back({data, e.unpSize, e.crc});
    }
  }
  ExpectDamagedInputEndsWithAResult<rar::Unpack29>(samples, 29);
}

TEST(Unpack20, DamagedInputEndsWithAResult) {
  std::vector<Packed> samples;
  rar::HeaderReader reader;
  ASSERT_EQ(reader.Open(Fixture("rar20-dos-crypt20-comment.rar")), rar::HeaderReader::OpenStatus::Ok);
  rar::Entry e;
  while (reader.ReadNext(e) == rar::HeaderReader::Next::Entry) {
    if (!IsUnpack20(e)) continue;
    rar::FileRange range(reader.file(), e.dataOffset, e.packSize);
    rar::DecryptingSource plain(
        range, [cipher = rar::Rar20Cipher("password")](std::uint8_t* data, std::size_t size) mutable {
          cipher.Decrypt(data, size);
        });
    std::string data(e.packSize, '\0');
    std::size_t got = 0;
    for (std::ptrdiff_t n; (n = plain.Read(data.data() + got, data.size() - got)) > 0;)
      got += static_cast<std::size_t>(n);
    ASSERT_EQ(got, data.size());
    samples.push_back({data, e.unpSize, e.crc});
  }
  ExpectDamagedInputEndsWithAResult<rar::Unpack20>(samples, 20);
}

}  // namespace
}  // namespace ps::test
