// The RAR 2.0 and RAR 1.5 ciphers against real encrypted archives, and the decrypting byte
// source over real files.
#include "host/rar/crypt20.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/rar/crc32.h"
#include "host/rar/crypto.h"
#include "host/rar/headers.h"
#include "host/rar/posix_file.h"
#include "host/rar/source.h"
#include "host/unrar.h"
#include "tests/archive/archive_support.h"
#include "tests/archive/sha256.h"
#include "tests/test_support.h"

namespace ps::test {
namespace {

using namespace ps::host::rar;
namespace unrar = ps::host::unrar;

std::string Fixture(const std::string& name) { return SharedDir() + "/fixtures/rar/" + name; }

std::uint8_t* Bytes(std::string& s) { return reinterpret_cast<std::uint8_t*>(s.data()); }

// Everything a source gives, read `chunk` bytes at a time; `status` keeps the last result.
std::string Drain(ByteSource& source, std::size_t chunk, std::ptrdiff_t& status) {
  std::string out;
  std::vector<char> buf(chunk);
  while ((status = source.Read(buf.data(), buf.size())) > 0)
    out.append(buf.data(), static_cast<std::size_t>(status));
  return out;
}

std::vector<Entry> Entries(HeaderReader& reader) {
  std::vector<Entry> entries;
  Entry e;
  while (reader.ReadNext(e) == HeaderReader::Next::Entry) entries.push_back(e);
  return entries;
}

// The decrypted packed data of an entry, read through DecryptingSource in `chunk`-byte reads.
std::string DecryptEntry(const HeaderReader& reader, const Entry& e, std::string_view password,
                         std::size_t chunk, std::ptrdiff_t& status) {
  FileRange range(reader.file(), e.dataOffset, e.packSize);
  Rar20Cipher cipher(password);
  DecryptingSource source(range, [&cipher](std::uint8_t* d, std::size_t n) { cipher.Decrypt(d, n); });
  return Drain(source, chunk, status);
}

TEST(Rar20Cipher, DecryptsStoredEntryOfRealArchive) {
  HeaderReader reader;
  ASSERT_EQ(reader.Open(Fixture("rar20-dos-crypt20-stored.rar")), HeaderReader::OpenStatus::Ok);
  const std::vector<Entry> entries = Entries(reader);
  ASSERT_EQ(entries.size(), 1u);
  const Entry& e = entries[0];
  ASSERT_TRUE(e.encrypted);
  ASSERT_EQ(e.packSize, 96u);
  ASSERT_EQ(e.unpSize, 87u);
  // Reads smaller than a block, across blocks and larger than the whole entry.
  for (std::size_t chunk : {1u, 7u, 16u, 33u, 4096u}) {
    SCOPED_TRACE(chunk);
    std::ptrdiff_t status = 0;
    const std::string plain = DecryptEntry(reader, e, "password", chunk, status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(plain.size(), 96u);
    const std::string content = plain.substr(0, 87);
    EXPECT_EQ(Sha256Hex(content), "5f512316b5a4d27c6563b83299c5dd7061fc0c4ee6969a4483363b836c2d6951");
    EXPECT_EQ(Crc32(content), 0x967e05a2U);
    EXPECT_EQ(Crc32(content), e.crc);
  }
  // A password that differs in one letter, or in length, gives other bytes.
  for (const char* wrong : {"Password", "passwor", "password1", ""}) {
    SCOPED_TRACE(wrong);
    std::ptrdiff_t status = 0;
    const std::string plain = DecryptEntry(reader, e, wrong, 4096, status);
    ASSERT_EQ(plain.size(), 96u);
    EXPECT_NE(Crc32(plain.substr(0, 87)), e.crc);
  }
}

// Clears the encrypted flag of the file header at `at` and writes its CRC anew over the
// same span the packer's CRC covered: the whole header, or for headers with an old-style
// comment the part up to the end of the name.
void ClearEncryptedFlag(std::string& arc, std::size_t at) {
  const auto u16 = [&](std::size_t p) {
    return static_cast<unsigned>(static_cast<unsigned char>(arc[p]) | static_cast<unsigned char>(arc[p + 1])
                                                                          << 8);
  };
  const auto put16 = [&](std::size_t p, unsigned v) {
    arc[p] = static_cast<char>(v & 0xFF);
    arc[p + 1] = static_cast<char>(v >> 8);
  };
  const auto crcOver = [&](std::size_t end) { return Crc32(0, arc.data() + at + 2, end - 2) & 0xFFFFU; };
  const std::size_t headSize = u16(at + 5);
  const std::size_t nameEnd = 32 + u16(at + 26);
  const std::size_t span = crcOver(headSize) == u16(at) ? headSize : nameEnd;
  ASSERT_EQ(crcOver(span), u16(at));
  ASSERT_NE(u16(at + 3) & unrar::RHDF_ENCRYPTED, 0u);
  put16(at + 3, u16(at + 3) & ~unrar::RHDF_ENCRYPTED);
  put16(at, crcOver(span));
}

// Compressed entries: once their packed data is decrypted and the flag cleared, the archive
// extracts through the five operations to the contents unar gives.
TEST(Rar20Cipher, CompressedEntriesExtractAfterDecryption) {
  const std::string source = Fixture("rar20-dos-crypt20-comment.rar");
  std::string plainArc = ReadFile(source);
  HeaderReader reader;
  ASSERT_EQ(reader.Open(source), HeaderReader::OpenStatus::Ok);
  const std::vector<Entry> entries = Entries(reader);
  ASSERT_EQ(entries.size(), 2u);
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(e.encrypted);
    ASSERT_EQ(e.unpVer, 20u);
    ASSERT_NE(e.method, kMethodStore);
    std::ptrdiff_t status = 0;
    const std::string plain = DecryptEntry(reader, e, "password", 5, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(plain.size(), e.packSize);
    plainArc.replace(e.dataOffset, plain.size(), plain);
    ClearEncryptedFlag(plainArc, e.headerOffset);
  }
  TempDir dir;
  const std::string copy = dir / "plain.rar";
  WriteFile(copy, plainArc);
  const PassResult pass = RunPass(copy, unrar::RAR_OM_EXTRACT, unrar::RAR_EXTRACT, dir / "out");
  ASSERT_EQ(pass.openResult, 0u);
  ASSERT_EQ(pass.entries.size(), 2u);
  for (const ProcessedEntry& e : pass.entries) EXPECT_EQ(e.result, 0) << e.shown;
  const Tree expected = {
      {"FILE1.TXT", {'f', 7, "2b69a7f7ba9698a49a49a33d4857610b4408109ff096e5d5ec2a1394cf33314a"}},
      {"FILE2.TXT", {'f', 7, "24040d7b811b76bf0b32993100e66d4d2dadd90ca3e5d250c17a0f20491a3531"}},
  };
  EXPECT_EQ(ReadTree(dir / "out"), expected);
}

std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

// Encrypt and Decrypt are inverse across calls of any whole-block split, for passwords of
// every shape the key schedule treats apart (empty, odd length, longer than a block); the
// key runs on, so equal plain blocks encrypt differently.
TEST(Rar20Cipher, RoundTripsAndChainsAcrossBlocks) {
  const std::string plain(96, 'A');
  for (const char* password : {"", "x", "password", "an odd password of 33 characters"}) {
    SCOPED_TRACE(password);
    std::string data = plain;
    Rar20Cipher enc(password);
    enc.Encrypt(Bytes(data), 48);
    enc.Encrypt(Bytes(data) + 48, 48);
    EXPECT_NE(data.substr(0, 16), plain.substr(0, 16));
    EXPECT_NE(data.substr(0, 16), data.substr(16, 16));
    std::string again = data;
    Rar20Cipher dec(password);
    dec.Decrypt(Bytes(again), 16);
    dec.Decrypt(Bytes(again) + 16, 80);
    EXPECT_EQ(again, plain);
    Rar20Cipher wrong(std::string(password) + "!");
    wrong.Decrypt(Bytes(data), data.size());
    EXPECT_NE(data, plain);
  }
}

// The source over more than its buffer holds, with reads that never line up with the
// refills; any block cipher plugs in (here AES-CBC, as RAR 2.9+ archives use).
TEST(DecryptingSource, LongStreamMatchesDecryptingAtOnce) {
  const std::uint8_t key[16] = {1, 2, 3, 4};
  const std::uint8_t iv[16] = {5, 6, 7};
  const std::string plain = Pattern(3 * DecryptingSource::kBufferSize + 4 * 16);
  std::string encrypted = plain;
  AesCbc(key, 16, iv, true).Process(Bytes(encrypted), encrypted.size());
  TempDir dir;
  WriteFile(dir / "stream", "head" + encrypted);
  PosixFile file;
  ASSERT_TRUE(file.Open(dir / "stream"));
  for (std::size_t chunk : {1000u, 100000u}) {
    SCOPED_TRACE(chunk);
    FileRange range(file, 4, encrypted.size());
    AesCbc aes(key, 16, iv, false);
    DecryptingSource source(range, [&aes](std::uint8_t* d, std::size_t n) { aes.Process(d, n); });
    std::ptrdiff_t status = 0;
    EXPECT_TRUE(Drain(source, chunk, status) == plain);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(source.Read(&status, 1), 0);
  }
}

// Whole blocks come out first; then a stream that ends inside a block, or an inner source
// that fails (here a range that runs past the end of its file), gives -1, and keeps giving it.
TEST(DecryptingSource, TruncatedOrFailingInnerSourceIsAnError) {
  constexpr std::size_t kFileSize = DecryptingSource::kBufferSize + 4 * 16;
  const std::string plain = Pattern(kFileSize);
  std::string encrypted = plain;
  Rar20Cipher("pw").Encrypt(Bytes(encrypted), encrypted.size());
  TempDir dir;
  WriteFile(dir / "stream", encrypted);
  PosixFile file;
  ASSERT_TRUE(file.Open(dir / "stream"));
  struct Case {
    std::uint64_t offset;
    std::uint64_t rangeSize;
    std::size_t plainBefore;  // what comes out before the error
  };
  constexpr std::size_t kBuffer = DecryptingSource::kBufferSize;
  const Case cases[] = {
      {0, 40, 32},                         // ends inside the third block
      {0, 15, 0},                          // ends inside the first block
      {0, kFileSize - 8, kFileSize - 16},  // ends inside a block after a refill
      {0, kFileSize + 16, kBuffer},        // the second read fails
      {kFileSize - 64, 80, 0},             // the first read fails
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rangeSize);
    FileRange range(file, c.offset, c.rangeSize);
    Rar20Cipher cipher("pw");
    DecryptingSource source(range, [&cipher](std::uint8_t* d, std::size_t n) { cipher.Decrypt(d, n); });
    std::ptrdiff_t status = 0;
    const std::string got = Drain(source, 1000, status);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(got == plain.substr(0, c.plainBefore)) << got.size();
    char byte = 0;
    EXPECT_EQ(source.Read(&byte, 1), -1);
  }
}

// No RAR 1.5 packer made an encrypted fixture for us, so the RAR 1.5 cipher is checked
// against unar's own implementation: the stored FILE2.TXT of a real RAR 1.5 archive is
// encrypted here (its header marked, CRC rewritten, FILE1.TXT dropped since unar cannot
// unpack RAR 1.5 compression) and unar must extract the original bytes with the password
// and refuse them without it; our own decryption gives them back as well.
TEST(Rar15Cipher, AgreesWithUnar) {
  if (RunProgram({"lsar", "-h"}) < 0) GTEST_SKIP() << "unar is not installed";
  const std::string source = Fixture("rar15-dos-comment.rar");
  std::string arc = ReadFile(source);
  HeaderReader reader;
  ASSERT_EQ(reader.Open(source), HeaderReader::OpenStatus::Ok);
  const std::vector<Entry> entries = Entries(reader);
  ASSERT_EQ(entries.size(), 2u);
  const Entry& file1 = entries[0];
  const Entry& file2 = entries[1];
  ASSERT_EQ(file2.unpVer, 15u);
  ASSERT_EQ(file2.method, kMethodStore);
  ASSERT_FALSE(file2.encrypted);
  const std::string original = arc.substr(file2.dataOffset, file2.packSize);
  ASSERT_EQ(Sha256Hex(original), "42c3ccb0c4f1b28eb2fbc62d9fb14aa04befd076183284bc82c3819478da5f94");

  std::string encrypted = original;
  // In two calls: the key stream runs on byte by byte.
  Rar15Cipher enc("password");
  enc.Encrypt(Bytes(encrypted), 3);
  enc.Encrypt(Bytes(encrypted) + 3, encrypted.size() - 3);
  ASSERT_NE(encrypted, original);
  arc.replace(file2.dataOffset, encrypted.size(), encrypted);
  // Set the flag and rewrite the CRC (the header has a comment: CRC up to the name's end).
  const std::size_t at = file2.headerOffset;
  const std::size_t nameEnd =
      32 + (static_cast<unsigned char>(arc[at + 26]) | static_cast<unsigned char>(arc[at + 27]) << 8);
  arc[at + 3] = static_cast<char>(arc[at + 3] | unrar::RHDF_ENCRYPTED);
  const unsigned crc = Crc32(0, arc.data() + at + 2, nameEnd - 2) & 0xFFFFU;
  arc[at] = static_cast<char>(crc & 0xFF);
  arc[at + 1] = static_cast<char>(crc >> 8);
  arc.erase(file1.headerOffset, file2.headerOffset - file1.headerOffset);

  TempDir dir;
  const std::string copy = dir / "crypt15.rar";
  WriteFile(copy, arc);
  std::string output;
  EXPECT_EQ(RunProgram({"unar", "-q", "-p", "password", "-o", dir / "right", copy}, &output), 0) << output;
  EXPECT_EQ(ReadFile(dir / "right/FILE2.TXT"), original);
  EXPECT_NE(RunProgram({"unar", "-q", "-p", "Password", "-o", dir / "wrong", copy}, &output), 0) << output;

  HeaderReader check;
  ASSERT_EQ(check.Open(copy), HeaderReader::OpenStatus::Ok);
  const std::vector<Entry> rewritten = Entries(check);
  ASSERT_EQ(rewritten.size(), 1u);
  ASSERT_TRUE(rewritten[0].encrypted);
  // Unpadded: through the decrypting source with one-byte blocks, read a byte at a time.
  FileRange range(check.file(), rewritten[0].dataOffset, rewritten[0].packSize);
  Rar15Cipher dec("password");
  DecryptingSource plain(
      range, [&dec](std::uint8_t* d, std::size_t n) { dec.Decrypt(d, n); }, 1);
  std::ptrdiff_t status = 0;
  EXPECT_EQ(Drain(plain, 1, status), original);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace ps::test
