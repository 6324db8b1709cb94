// Encrypted packages: every cipher the packers used, encrypted headers, wrong passwords
// and damaged data, through the five archive operations as the installation worker calls
// them.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/rar/crc32.h"
#include "host/rar/crypto.h"
#include "host/rar/headers.h"
#include "host/unrar.h"
#include "tests/archive/archive_support.h"
#include "tests/test_support.h"

namespace ps::test {
namespace {

using namespace ps::host::unrar;
namespace rar = ps::host::rar;
namespace fs = std::filesystem;

std::string Fixture(const std::string& name) { return SharedDir() + "/fixtures/rar/" + name; }

struct File {
  const char* path;
  std::uint64_t size;
  const char* sha256;
};

struct EncryptedCase {
  const char* archive;
  const char* password;
  std::map<std::string, std::string> passwordFor;
  std::vector<File> files;
};

constexpr const char* kLibarchiveHtml = "ee16390e87152d7dec632ae2b37566da6135966e46b5166e6f40a1c827fa61ad";
constexpr const char* kStest = "2eaebb4c18cdef7f20089f8a2fa3475bc59c2a193f66e2f1513609a4bef13e22";
constexpr const char* kFoo = "325d7b459b439684cad8825cbf2e488de15518103de09c56a42d6b1875081ee7";
constexpr const char* kBar = "7113d093a90b4a5cbac15a3bc8e85efbac50556c2a1f58f70a283cb2c373f1d5";

// Contents from the fixtures' expected.json.
const std::vector<EncryptedCase> kEncrypted = {
    {"ruby4-aes-dos-mixed.rar",
     "Ruby 4",
     {},
     {{"LibarchiveAddingTest.html", 20111, kLibarchiveHtml},
      {"testdir/LibarchiveAddingTest.html", 20111, kLibarchiveHtml},
      {"testdir/test.txt", 20, "5a5f16e01faf8adf92eb4499a2d3e93010c4b41dbb7f698f4a8466d9f58e6dd2"},
      {"testlink", 25, "5f493f6c1d1164314b8b5cdb123a47f08d820d60e9e50022002cc5d9f8498a97"}}},
    {"rar29-aes-data.rar", "12345678", {}, {{"foo.txt", 16, kFoo}, {"bar.txt", 16, kBar}}},
    {"rar29-aes-hp.rar", "12345678", {}, {{"foo.txt", 16, kFoo}, {"bar.txt", 16, kBar}}},
    {"rar29-aes-mixed.rar",
     "password",
     {{"d.txt", "password2"}},
     {{"a.txt", 18, "02dc86d8b326a1cd07526f75b66bb7207c43376b21d9ac2c20bfedf510898861"},
      {"b.txt", 18, "7ff61dd11ab812fc7f28f4f3b2e2ddf482148942a10ee079ac19295076ff741e"},
      {"c.txt", 18, "0b8a3f12dc4e493b99fb5e0699c96006b51b05c0461c2e048f25d86a50a58eb8"},
      {"d.txt", 18, "7e57320eb71e376207695ee851ed2f339cb2000fa3359a19de4c494b472699e1"}}},
    {"rar20-dos-crypt20-stored.rar",
     "password",
     {},
     {{"SECRET.TXT", 87, "5f512316b5a4d27c6563b83299c5dd7061fc0c4ee6969a4483363b836c2d6951"}}},
    {"rar20-dos-crypt20-comment.rar",
     "password",
     {},
     {{"FILE1.TXT", 7, "2b69a7f7ba9698a49a49a33d4857610b4408109ff096e5d5ec2a1394cf33314a"},
      {"FILE2.TXT", 7, "24040d7b811b76bf0b32993100e66d4d2dadd90ca3e5d250c17a0f20491a3531"}}},
    {"rar5-aes.rar", "password", {}, {{"stest1.txt", 2048, kStest}, {"stest2.txt", 2048, kStest}}},
    {"rar5-aes-hp.rar", "password", {}, {{"stest1.txt", 2048, kStest}, {"stest2.txt", 2048, kStest}}},
    {"rar5-blake.rar", "", {}, {{"stest1.txt", 2048, kStest}, {"stest2.txt", 2048, kStest}}},
};

TEST(EncryptedArchives, EveryFixtureExtractsToItsExpectedContents) {
  for (const EncryptedCase& c : kEncrypted) {
    SCOPED_TRACE(c.archive);
    TempDir dir;
    const WorkerOutcome out = ExtractAsWorker(Fixture(c.archive), dir.Path(), c.password, c.passwordFor);
    EXPECT_EQ(out.openResult, 0U);
    EXPECT_EQ(out.lastRead, ERAR_END_ARCHIVE);
    for (const int r : out.results) EXPECT_EQ(r, ERAR_SUCCESS);
    const Tree tree = ReadTree(dir.Path());
    for (const File& f : c.files) {
      SCOPED_TRACE(f.path);
      ASSERT_TRUE(tree.count(f.path));
      EXPECT_EQ(tree.at(f.path).size, f.size);
      EXPECT_EQ(tree.at(f.path).sha256, f.sha256);
    }
  }
}

TEST(EncryptedArchives, WrongPasswordWritesNothing) {
  struct Case {
    const char* archive;
    std::vector<int> results;
    int lastRead;
  };
  const Case cases[] = {
      // No check value: the data does not check out, which a wrong password explains.
      {"rar29-aes-data.rar", {ERAR_MISSING_PASSWORD, ERAR_MISSING_PASSWORD}, ERAR_END_ARCHIVE},
      {"ruby4-aes-dos-mixed.rar",
       {ERAR_MISSING_PASSWORD, ERAR_SUCCESS, ERAR_MISSING_PASSWORD, ERAR_SUCCESS, ERAR_SUCCESS, ERAR_SUCCESS},
       ERAR_END_ARCHIVE},
      // RAR 5 knows a wrong password from the check value, before reading any data.
      {"rar5-aes.rar", {ERAR_BAD_PASSWORD, ERAR_BAD_PASSWORD}, ERAR_END_ARCHIVE},
      {"rar5-aes-hp.rar", {}, ERAR_BAD_PASSWORD},
      {"rar29-aes-hp.rar", {}, ERAR_BAD_PASSWORD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    TempDir dir;
    const WorkerOutcome out = ExtractAsWorker(Fixture(c.archive), dir.Path(), "not the password");
    EXPECT_EQ(out.results, c.results);
    EXPECT_EQ(out.lastRead, c.lastRead);
    for (const auto& [path, node] : ReadTree(dir.Path())) {
      if (node.type != 'f') continue;
      // Only the entries that were never encrypted.
      EXPECT_TRUE(path == "testlink" || path == "testdir/LibarchiveAddingTest.html") << path;
    }
  }
}

// A copy of `archive` with one byte of the `index`-th entry's data changed.
std::string WithDataByteFlipped(const TempDir& dir, const std::string& archive, std::uint64_t index,
                                std::uint64_t at = 0) {
  rar::HeaderReader reader;
  EXPECT_EQ(reader.Open(archive), rar::HeaderReader::OpenStatus::Ok);
  rar::Entry e;
  for (std::uint64_t i = 0; i <= index; ++i) EXPECT_EQ(reader.ReadNext(e), rar::HeaderReader::Next::Entry);
  std::string bytes = ReadFile(archive);
  bytes.at(e.dataOffset + at) ^= 0x01;
  const std::string copy = dir / "damaged.rar";
  WriteFile(copy, bytes);
  return copy;
}

TEST(EncryptedArchives, DamagedDataFailsWithACrcErrorAndLeavesNoFile) {
  struct Case {
    const char* archive;
    const char* password;
    std::uint64_t damaged;  // entry index
    const char* kept;       // the entry before it, extracted
    const char* lost;
  };
  const Case cases[] = {
      // BLAKE2sp instead of a CRC32: checked all the same.
      {"rar5-blake.rar", "", 1, "stest1.txt", "stest2.txt"},
      // The password opened the entry before, so it is damage, not a wrong password.
      {"rar29-aes-data.rar", "12345678", 1, "foo.txt", "bar.txt"},
      {"rar5-aes.rar", "password", 1, "stest1.txt", "stest2.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    TempDir dir;
    const std::string damaged = WithDataByteFlipped(dir, Fixture(c.archive), c.damaged, 20);
    const fs::path dest = dir.Path() / "out";
    const WorkerOutcome out = ExtractAsWorker(damaged, dest, c.password);
    ASSERT_EQ(out.results.size(), 2U);
    EXPECT_EQ(out.results[0], ERAR_SUCCESS);
    EXPECT_EQ(out.results[1], ERAR_BAD_DATA);
    EXPECT_TRUE(fs::exists(dest / c.kept));
    EXPECT_FALSE(fs::exists(dest / c.lost));
    EXPECT_EQ(ReadTree(dest).size(), 1U) << "no temporary file is left either";
  }
}

// A copy of a RAR 1.5-4.x archive with the data of the entries from `first` on encrypted as
// RAR 2.9 does it: an 8-byte salt after the name, AES-128-CBC over the data padded to 16.
std::string EncryptEntries(const TempDir& dir, const std::string& archive, const std::string& password,
                           std::uint64_t first) {
  const std::string bytes = ReadFile(archive);
  rar::HeaderReader reader;
  EXPECT_EQ(reader.Open(archive), rar::HeaderReader::OpenStatus::Ok);
  std::string out;
  rar::Entry e;
  while (reader.ReadNext(e) == rar::HeaderReader::Next::Entry) {
    if (out.empty()) out = bytes.substr(0, e.headerOffset);  // marker and main header
    std::string h = e.rawHeader;
    std::string data = bytes.substr(e.dataOffset, e.packSize);
    if (e.fileIndex >= first && !e.directory) {
      const auto u16 = [&h](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(h[at]) | static_cast<unsigned char>(h[at + 1])
                                                                             << 8);
      };
      std::array<std::uint8_t, 8> salt{};
      for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(e.fileIndex * 31 + i);
      h.insert(32 + u16(26), reinterpret_cast<const char*>(salt.data()), salt.size());
      const unsigned flags = u16(3) | 0x0004 | 0x0400;
      h[3] = static_cast<char>(flags & 0xFF);
      h[4] = static_cast<char>(flags >> 8);
      data.resize((data.size() + 15) / 16 * 16, '\0');
      const rar::Rar29Key key = rar::DeriveRar29Key(password, salt.data());
      rar::AesCbc(key.key.data(), 16, key.iv.data(), true)
          .Process(reinterpret_cast<std::uint8_t*>(data.data()), data.size());
      for (int i = 0; i < 4; ++i) h[7 + i] = static_cast<char>((data.size() >> (8 * i)) & 0xFF);
      h[5] = static_cast<char>(h.size() & 0xFF);
      h[6] = static_cast<char>(h.size() >> 8);
      const std::uint32_t crc = rar::Crc32(0, h.data() + 2, h.size() - 2);
      h[0] = static_cast<char>(crc & 0xFF);
      h[1] = static_cast<char>((crc >> 8) & 0xFF);
    }
    out += h + data;
  }
  const std::string copy = dir / "encrypted.rar";
  WriteFile(copy, out);
  return copy;
}

// In a solid archive every entry restarts the cipher while the decompressor goes on from
// the entry before; also when the encrypted entries begin in the middle, and when only the
// last entry is extracted.
TEST(EncryptedArchives, SolidArchivesDecryptEachEntryAndDecodeOnFromTheOneBefore) {
  TempDir plainDir;
  const WorkerOutcome plain = ExtractAsWorker(Fixture("rar29-solid-9files.rar"), plainDir.Path(), "");
  ASSERT_EQ(plain.results.size(), 9U);
  const Tree expected = ReadTree(plainDir.Path());
  for (const std::uint64_t first : {0, 4}) {
    SCOPED_TRACE(first);
    TempDir dir;
    const std::string archive = EncryptEntries(dir, Fixture("rar29-solid-9files.rar"), "Ruby 4", first);
    const WorkerOutcome out = ExtractAsWorker(archive, dir.Path() / "all", "Ruby 4");
    EXPECT_EQ(out.results, std::vector<int>(9, ERAR_SUCCESS));
    EXPECT_EQ(out.passwordsSet, static_cast<int>(9 - first));
    EXPECT_EQ(ReadTree(dir.Path() / "all"), expected);

    // Only the last entry: the ones before are decoded into nothing.
    RAROpenArchiveData open{};
    open.ArcName = archive.c_str();
    open.OpenMode = RAR_OM_EXTRACT;
    HANDLE h = RAROpenArchive(&open);
    ASSERT_NE(h, nullptr);
    RARSetPassword(h, "Ruby 4");
    RARHeaderData header{};
    const std::string last = (dir.Path() / "last").string();
    int index = 0;
    while (RARReadHeader(h, &header) == ERAR_SUCCESS) {
      EXPECT_EQ(RARProcessFile(h, index++ == 8 ? RAR_EXTRACT : RAR_SKIP, last.c_str(), nullptr),
                ERAR_SUCCESS);
    }
    RARCloseArchive(h);
    const Tree lastTree = ReadTree(dir.Path() / "last");
    ASSERT_EQ(lastTree.size(), 1U);
    EXPECT_EQ(lastTree.begin()->second, expected.at("file9.txt"));
  }
}

// Inputs the fuzzer found: a solid archive whose encrypted entries are cut short, and a
// broken RAR 5 archive. Every entry gives a result; nothing crashes, nothing is left.
TEST(EncryptedArchives, DamagedPackagesFoundByFuzzingFailCleanly) {
  for (const char* name :
       {"rar4-solid-copy-failed-null-decoder.rar", "rar4-solid-copy-failed-null-decoder-fuzzed.rar",
        "rar5-libarchive-negative-read-ahead.rar", "rar29-window-wrap-overlap.rar"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const WorkerOutcome out = ExtractAsWorker(SourceDir() + "/fuzz/findings/" + name, dir.Path(), "Ruby 4");
    for (const auto& [path, node] : ReadTree(dir.Path())) {
      EXPECT_EQ(path.find(".~ps-unpack-"), std::string::npos) << path;
      EXPECT_NE(node.type, 'l') << path;
    }
  }
}

TEST(EncryptedArchives, PlainArchivesNeedNoPassword) {
  for (const char* archive : {"rar29-solid-9files.rar", "rar29-dos-host.rar", "rar5-solid-4files.rar"}) {
    SCOPED_TRACE(archive);
    TempDir dir;
    const WorkerOutcome out = ExtractAsWorker(Fixture(archive), dir.Path(), "unused");
    EXPECT_EQ(out.passwordsSet, 0);
    EXPECT_EQ(out.lastRead, ERAR_END_ARCHIVE);
    for (const int r : out.results) EXPECT_EQ(r, ERAR_SUCCESS);
  }
}

}  // namespace
}  // namespace ps::test
