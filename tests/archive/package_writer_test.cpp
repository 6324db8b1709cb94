// The package builder: archives it writes are read back by our five operations, by
// libarchive directly, and by Debian's unar/lsar, which none of us wrote.
// Encrypted packages are checked by OpenSSL's AES: unar 1.10.1 decrypts no RAR 2.9 AES
// entry, not even one written by WinRAR.
#include "install/package_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/codepage.h"
#include "host/rar/crc32.h"
#include "host/rar/crypto.h"
#include "host/rar/headers.h"
#include "host/unrar.h"
#include "install/unarc.h"
#include "tests/archive/archive_support.h"
#include "tests/archive/sha256.h"
#include "tests/test_support.h"

namespace ps::test {
namespace {

using namespace ps::host::unrar;
namespace fs = std::filesystem;

// 2001-02-03 04:05:06 local time, and its DOS form.
std::time_t FixedTime() {
  // mktime reads the fields as local time, so the result follows the time zone the tests run in;
  // SetTime and the mtime check after extraction both use it.
  std::tm tm{};
  // Years count from 1900: 101 is 2001.
  tm.tm_year = 101;
  // Months count from zero: 1 is February.
  tm.tm_mon = 1;
  tm.tm_mday = 3;
  tm.tm_hour = 4;
  tm.tm_min = 5;
  tm.tm_sec = 6;
  // -1 lets mktime work out for itself whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}
// The DOS layout: year minus 1980 (2001 gives 21) from bit 25, month 2 from bit 21, day 3 from bit
// 16, hour 4 from bit 11, minute 5 from bit 5, and seconds halved (6 gives 3) in the low five
// bits.
constexpr unsigned kFixedDosTime = (21U << 25) | (2U << 21) | (3U << 16) | (4U << 11) | (5U << 5) | 3U;

// Sets the access and the modification time together; AT_SYMLINK_NOFOLLOW would change a link
// itself rather than its target.
void SetTime(const fs::path& path) {
  const timespec times[2] = {{FixedTime(), 0}, {FixedTime(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Lowercase hex of a byte run, used for the -K and -iv arguments of openssl.
std::string Hex(const std::uint8_t* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

// Little-endian 16-bit field at offset `at`; each byte goes through unsigned char first, so 0x80
// and above do not sign-extend.
unsigned Le16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) |
         static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

// Totals collected over one call of CheckWithOpenssl; the set keeps only distinct salts, so its
// size against files shows whether any salt repeats.
struct EncryptedCheck {
  std::size_t files = 0;
  std::size_t folders = 0;
  std::set<std::string> salts;
};

// Every file entry of `archive` must be a RAR 2.9 AES entry whose packed bytes OpenSSL turns
// back into the file of the same name below `src` (then zero padding), with the key and IV
// our derivation makes of `password` and the salt that follows the entry's name. Folders
// must stay plain. The archive is taken apart by our header reader, which checks HEAD_CRC.
void CheckWithOpenssl(const std::string& archive, const fs::path& src, const std::string& password,
                      const fs::path& work, EncryptedCheck& check) {
  // The whole archive is read once, so that raw headers and packed data can be cut out by the
  // offsets the reader reports.
  const std::string bytes = ReadFile(archive);
  host::rar::HeaderReader reader;
  EXPECT_EQ(reader.Open(archive), host::rar::HeaderReader::OpenStatus::Ok);
  host::rar::Entry e;
  host::rar::HeaderReader::Next next;
  while ((next = reader.ReadNext(e)) == host::rar::HeaderReader::Next::Entry) {
    SCOPED_TRACE(e.name);
    // The raw header runs from its offset up to the entry's data, so it includes the salt when
    // there is one.
    const std::string header = bytes.substr(e.headerOffset, e.dataOffset - e.headerOffset);
    const unsigned flags = Le16(header, 3);
    const std::size_t nameSize = Le16(header, 26);
    if (e.directory) {
      ++check.folders;
      EXPECT_FALSE(e.encrypted);
      // 0x0404 holds the password and salt flag bits together; a folder must carry neither.
      EXPECT_EQ(flags & 0x0404U, 0U);
      // The fixed part of this header is 32 bytes and the name follows it, so a folder with no
      // salt ends right after the name.
      EXPECT_EQ(header.size(), 32 + nameSize);
      continue;
    }
    ++check.files;
    EXPECT_TRUE(e.encrypted);
    EXPECT_EQ(flags & 0x0404U, 0x0404U) << "password and salt flags";
    EXPECT_EQ(e.unpVer, 29U);
    EXPECT_EQ(e.method, host::rar::kMethodStore);
    // Packed size rounds the plain size up to a whole block: 7 gives 16, 16 stays 16, and 0 stays
    // 0.
    EXPECT_EQ(e.packSize, (e.unpSize + 15) / 16 * 16);
    EXPECT_EQ(e.packSize % 16, 0U);
    // An assertion, since the substr below counts on the header ending exactly eight salt bytes
    // after the name.
    ASSERT_EQ(header.size(), 32 + nameSize + host::rar::kRar29SaltSize) << "the salt ends the header";
    const std::string salt = header.substr(32 + nameSize);
    check.salts.insert(salt);
    const host::rar::Rar29Key key =
        host::rar::DeriveRar29Key(password, reinterpret_cast<const std::uint8_t*>(salt.data()));

    const std::string in = (work / "packed").string();
    const std::string out = (work / "plain").string();
    WriteFile(in, std::string_view(bytes).substr(e.dataOffset, e.packSize));
    std::string output;
    // -nopad stops openssl from expecting and stripping PKCS#7 padding; the padding here is zeros,
    // checked below. The same packed and plain files are overwritten for each entry.
    EXPECT_EQ(RunProgram({"openssl", "enc", "-d", "-aes-128-cbc", "-K", Hex(key.key.data(), 16), "-iv",
                          Hex(key.iv.data(), 16), "-nopad", "-in", in, "-out", out},
                         &output),
              0)
        << output;
    const std::string plain = ReadFile(out);
    // Without padding removal the output is exactly as long as the packed bytes.
    ASSERT_EQ(plain.size(), e.packSize);
    std::string name = e.name;
    // Names in the archive use backslashes; the file in src is found with slashes.
    std::replace(name.begin(), name.end(), '\\', '/');
    EXPECT_EQ(plain.substr(0, e.unpSize), ReadFile((src / name).string())) << "decrypted data";
    EXPECT_EQ(plain.substr(e.unpSize), std::string(e.packSize - e.unpSize, '\0')) << "padding";
    // FILE_CRC covers only the plain bytes, never the zero padding.
    EXPECT_EQ(host::rar::Crc32(std::string_view(plain).substr(0, e.unpSize)), e.crc)
        << "FILE_CRC of the plain data";
  }
  // The loop must end on End, not on an error from the reader.
  EXPECT_EQ(next, host::rar::HeaderReader::Next::End);
}

// Builds a source tree with an empty folder, nested folders, Cyrillic names, an empty file, a name
// with spaces and a 1 MiB random file, and gives every path one fixed time.
class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(src_ / "EMPTY");
    fs::create_directories(src_ / "T-MAIL" / "NODELIST");
    fs::create_directories(src_ / "Почта");
    WriteFile((src_ / "readme.txt").string(), "Hello\r\n");
    WriteFile((src_ / "empty.txt").string(), "");
    WriteFile((src_ / "name with spaces.txt").string(), "spaces");
    WriteFile((src_ / "Почта" / "настройки.cfg").string(), host::A("Адрес 2:5020/9999.1\r\n"));
    // Random bytes from a fixed seed, so every run packs the same content.
    std::string big(1024 * 1024, '\0');
    std::mt19937 random(42);
    for (char& c : big) c = static_cast<char>(random());
    WriteFile((src_ / "T-MAIL" / "NODELIST" / "big.bin").string(), big);
    std::vector<fs::path> all;
    // The recursive iterator gives folders and files alike; collecting them first allows the sort.
    for (const auto& e : fs::recursive_directory_iterator(src_)) all.push_back(e.path());
    // Deepest first, so that setting a file's time does not change its folder's afterwards.
    std::sort(all.rbegin(), all.rend());
    // A child's path sorts after its parent's, so the reversed order reaches it first.
    for (const auto& p : all) SetTime(p);
  }

  // The error text is returned to the tests that look at it; a failure is already reported by the
  // expectation.
  std::string Pack(const std::string& archive) {
    std::string error;
    EXPECT_TRUE(install::WritePackage(src_.string(), archive, error)) << error;
    return error;
  }

  TempDir dir_;
  // Declared after dir_, so dir_ is built first and its path is ready when src_ is initialised.
  fs::path src_ = dir_.Path() / "src";
};

TEST_F(PackageTest, RoundTripThroughTheFiveOperations) {
  const std::string archive = dir_ / "DATA.KIT";
  Pack(archive);

  // Names in byte order, each folder right before its content, shown as DOS RAR writes them.
  const std::vector<std::string> order = {"EMPTY",
                                          "T-MAIL",
                                          "T-MAIL\\NODELIST",
                                          "T-MAIL\\NODELIST\\big.bin",
                                          "empty.txt",
                                          "name with spaces.txt",
                                          "readme.txt",
                                          "Почта",
                                          "Почта\\настройки.cfg"};
  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  HANDLE h = RAROpenArchive(&open);
  ASSERT_NE(h, nullptr);
  RARHeaderData header{};
  std::vector<std::string> names;
  while (RARReadHeader(h, &header) == ERAR_SUCCESS) {
    // Names come in the ANSI code page and are turned into UTF-8 to compare with the list above.
    names.push_back(host::AnsiToUtf8(header.FileName));
    const bool folder = (header.Flags & 0x20U) != 0;
    EXPECT_EQ(header.HostOS, 0U) << names.back();
    // 0x30 is the store method, which is why packed and unpacked sizes must be equal.
    EXPECT_EQ(header.Method, 0x30U);
    EXPECT_EQ(header.UnpVer, 20U);
    // DOS attributes: 0x10 for a folder, 0x20 (archive) for a file.
    EXPECT_EQ(header.FileAttr, folder ? 0x10U : 0x20U);
    // Every path got FixedTime in SetUp, so every entry carries the same DOS time.
    EXPECT_EQ(header.FileTime, kFixedDosTime);
    EXPECT_EQ(header.PackSize, header.UnpSize);
    // Skipping moves on to the next header; a header read without processing would not advance.
    EXPECT_EQ(RARProcessFile(h, RAR_SKIP, nullptr, nullptr), ERAR_SUCCESS);
  }
  RARCloseArchive(h);
  EXPECT_EQ(names, order);

  const std::string dest = dir_ / "installed";
  const PassResult pass = RunPass(archive, RAR_OM_EXTRACT, RAR_EXTRACT, dest);
  ASSERT_EQ(pass.entries.size(), order.size());
  for (const auto& e : pass.entries) EXPECT_EQ(e.result, ERAR_SUCCESS) << e.shown;
  EXPECT_EQ(pass.lastRead, ERAR_END_ARCHIVE);
  // The installed tree must match the source in type, size and SHA-256 of every entry.
  EXPECT_EQ(ReadTree(dest), ReadTree(src_));
  struct stat st {};
  ASSERT_EQ(::stat((dest + "/readme.txt").c_str(), &st), 0);
  // Six seconds is even, so the two-second resolution of the DOS time loses nothing and the
  // installed file gets the exact time back.
  EXPECT_EQ(st.st_mtime, FixedTime());
}

// libarchive reads what we write, checking the header CRCs on its own (the data CRCs are
// checked by lsar below).
TEST_F(PackageTest, ReadByLibarchive) {
  const std::string kit = dir_ / "DATA.KIT";
  Pack(kit);
  Tree expected = ReadTree(src_);

  // libarchive gives names in the locale's encoding.
  const std::string savedLocale = std::setlocale(LC_CTYPE, nullptr);
  // C.UTF-8 lets archive_entry_pathname_utf8 convert the names; the saved locale is restored once
  // reading ends.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  Tree viaLibarchive;
  archive* a = archive_read_new();
  archive_read_support_format_rar(a);
  ASSERT_EQ(archive_read_open_filename(a, kit.c_str(), 65536), ARCHIVE_OK);
  archive_entry* entry = nullptr;
  int r = ARCHIVE_OK;
  while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
    const char* name = archive_entry_pathname_utf8(entry);
    ASSERT_NE(name, nullptr);
    std::string path = name;
    // Folder names may end in a slash; it is removed to match the keys ReadTree uses.
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (archive_entry_filetype(entry) == AE_IFDIR) {
      // A folder is stored with size 0 and no hash, the form it must have to compare equal with
      // ReadTree's folders at the end.
      viaLibarchive[path] = TreeNode{'d', 0, ""};
      continue;
    }
    std::string data;
    char buf[65536];
    la_ssize_t n = 0;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
    // archive_read_data returns 0 at the end of the entry and a negative value on failure, such as
    // a data CRC mismatch.
    ASSERT_EQ(n, 0) << archive_error_string(a);
    viaLibarchive[path] = TreeNode{'f', data.size(), Sha256Hex(data)};
  }
  // The loop must have ended at the end of the archive, not on a header error.
  EXPECT_EQ(r, ARCHIVE_EOF) << archive_error_string(a);
  archive_read_free(a);
  std::setlocale(LC_CTYPE, savedLocale.c_str());
  EXPECT_EQ(viaLibarchive, expected);
}

TEST_F(PackageTest, ReadByUnarAndLsar) {
  // Only a negative result counts as "not installed"; any exit code of lsar -h shows it ran.
  if (RunProgram({"lsar", "-h"}) < 0) GTEST_SKIP() << "unar is not installed";
  const std::string archive = dir_ / "DATA.KIT";
  Pack(archive);
  std::string output;
  EXPECT_EQ(RunProgram({"lsar", "-t", archive}, &output), 0) << output;
  // Nine entries: four folders and five files.
  EXPECT_NE(output.find("9 passed, 0 failed"), std::string::npos) << output;
  const std::string out = dir_ / "unar-out";
  // -D keeps unar from making an enclosing folder, so the output compares straight with src.
  EXPECT_EQ(RunProgram({"unar", "-q", "-D", "-o", out, archive}, &output), 0) << output;
  EXPECT_EQ(ReadTree(out), ReadTree(src_));
}

// The same folder gives the same bytes, and an archive written into the folder it packs
// leaves itself out.
TEST_F(PackageTest, DeterministicAndLeavesItselfOut) {
  const std::string outside = dir_ / "DATA.KIT";
  Pack(outside);
  const std::string inside = (src_ / "DATA.KIT").string();
  // The second run finds DATA.KIT already inside src; matching the archive packed outside shows it
  // left itself out and wrote the same bytes again.
  Pack(inside);
  Pack(inside);
  EXPECT_EQ(ReadFile(inside), ReadFile(outside));
  EXPECT_FALSE(ReadFile(outside).empty());
}

// Encrypted entries, decrypted by OpenSSL: sizes around the cipher block (empty, 7, 16 bytes),
// data longer than the packer's chunk and not a whole number of blocks, a Cyrillic name (the
// salt then follows the unicode name bytes), and a password beyond ASCII.
TEST_F(PackageTest, EncryptedEntriesDecryptWithOpenssl) {
  if (RunProgram({"openssl", "version"}) != 0) GTEST_SKIP() << "openssl is not installed";
  // Exactly one cipher block, so it needs no padding.
  WriteFile((src_ / "sixteen.bin").string(), "0123456789abcdef");
  // 300001 leaves 1 over a multiple of 16, so it is padded to 300016 packed bytes.
  std::string odd(300001, '\0');
  std::mt19937 random(7);
  for (char& c : odd) c = static_cast<char>(random());
  WriteFile((src_ / "T-MAIL" / "odd.bin").string(), odd);
  for (const std::string password : {"Ruby 4", "Пароль №4"}) {
    SCOPED_TRACE(password);
    const std::string archive = dir_ / "DATA.KIT";
    std::string error;
    install::PackageStats stats;
    ASSERT_TRUE(
        install::WritePackage(src_.string(), archive, install::PackageOptions{password, {}}, error, &stats))
        << error;
    // Seven files: the five from SetUp plus sixteen.bin and odd.bin; the four folders are counted
    // below.
    EXPECT_EQ(stats.files, 7U);
    std::uint64_t bytes = 0;
    for (const auto& [path, node] : ReadTree(src_)) bytes += node.size;
    // Folders in the tree add nothing, so the sum is the file bytes alone.
    EXPECT_EQ(stats.bytes, bytes);
    EncryptedCheck check;
    CheckWithOpenssl(archive, src_, password, dir_.Path(), check);
    EXPECT_EQ(check.files, 7U);
    EXPECT_EQ(check.folders, 4U);
    EXPECT_EQ(check.salts.size(), check.files) << "a fresh salt for every entry";
  }
}

// Our own five operations unpack what we encrypt, the password set for each entry flagged
// encrypted as the worker does (in the ANSI code page); a wrong one unpacks no file with data.
TEST_F(PackageTest, EncryptedRoundTripThroughTheFiveOperations) {
  for (const std::string password : {"Ruby 4", "Пароль №4"}) {
    SCOPED_TRACE(password);
    const std::string kit = dir_ / "DATA.KIT";
    std::string error;
    ASSERT_TRUE(install::WritePackage(src_.string(), kit, install::PackageOptions{password, {}}, error))
        << error;
    // Each archive is opened once with its password and once with the wrong "Ruby 5".
    for (const std::string& given : {password, std::string("Ruby 5")}) {
      const bool right = given == password;
      const std::string dest = dir_ / "installed";
      // Cleared before each attempt, so a wrong-password run cannot find files left by the run
      // before.
      fs::remove_all(dest);
      RAROpenArchiveData open{};
      open.ArcName = kit.c_str();
      open.OpenMode = RAR_OM_EXTRACT;
      HANDLE h = RAROpenArchive(&open);
      ASSERT_NE(h, nullptr);
      RARHeaderData header{};
      int files = 0;
      int extracted = 0;
      while (RARReadHeader(h, &header) == ERAR_SUCCESS) {
        const bool folder = (header.Flags & 0x20U) != 0;
        // Every file is flagged encrypted, the empty one too; folders never are.
        EXPECT_EQ((header.Flags & RHDF_ENCRYPTED) != 0, !folder) << header.FileName;
        // Passed as ANSI bytes, as the worker sets it.
        if ((header.Flags & RHDF_ENCRYPTED) != 0) RARSetPassword(h, host::Utf8ToAnsi(given).c_str());
        const int r = RARProcessFile(h, RAR_EXTRACT, dest.c_str(), nullptr);
        // Folders and the empty file are not counted: with no data there is nothing a wrong
        // password can fail on, which leaves four files.
        if (folder || header.UnpSize == 0) continue;
        ++files;
        if (r == ERAR_SUCCESS) ++extracted;
      }
      RARCloseArchive(h);
      EXPECT_EQ(files, 4);
      if (right) {
        EXPECT_EQ(extracted, files);
        EXPECT_EQ(ReadTree(dest), ReadTree(src_));
      } else {
        EXPECT_EQ(extracted, 0) << "with a wrong password";
      }
    }
  }
}

// Listing needs no password: lsar and libarchive show every entry with its name and size,
// files marked encrypted, without an error.
TEST_F(PackageTest, EncryptedArchiveListsWithoutPassword) {
  const std::string kit = dir_ / "DATA.KIT";
  std::string error;
  ASSERT_TRUE(install::WritePackage(src_.string(), kit, install::PackageOptions{"Ruby 4", {}}, error))
      << error;
  Tree expected = ReadTree(src_);

  // The lsar part runs only when unar is installed; the libarchive part below always runs.
  if (RunProgram({"lsar", "-h"}) >= 0) {
    std::string output;
    EXPECT_EQ(RunProgram({"lsar", "-l", kit}, &output), 0) << output;
    // "assword" matches "Password" and "password" alike, so no prompt or error about a password
    // may appear.
    EXPECT_EQ(output.find("assword"), std::string::npos) << output;
    // One line per entry, ending in its name: folders flagged D, files E.
    for (const auto& [path, node] : expected) {
      const std::string name = node.type == 'd' ? path + "/" : path;
      // Each listed line ends in two spaces and the name, with a slash after a folder's name.
      const auto at = output.find("  " + name + "\n");
      ASSERT_NE(at, std::string::npos) << name << "\n" << output;
      // With no newline before the match, rfind gives npos and npos + 1 wraps to 0, so the line
      // starts at the top of the output.
      const auto lineStart = output.rfind('\n', at) + 1;
      const std::string line = output.substr(lineStart, at - lineStart);
      EXPECT_NE(line.find(node.type == 'd' ? "D----" : "---E-"), std::string::npos) << line;
    }
  }

  const std::string savedLocale = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::map<std::string, std::pair<TreeNode, int>> listed;
  archive* a = archive_read_new();
  archive_read_support_format_rar(a);
  ASSERT_EQ(archive_read_open_filename(a, kit.c_str(), 65536), ARCHIVE_OK);
  archive_entry* entry = nullptr;
  int r = ARCHIVE_OK;
  while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
    const char* name = archive_entry_pathname_utf8(entry);
    ASSERT_NE(name, nullptr);
    std::string path = name;
    if (!path.empty() && path.back() == '/') path.pop_back();
    const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
    // Only the name, type, size and encryption flag are read; no data is, so no password is asked
    // for.
    listed[path] = {TreeNode{folder ? 'd' : 'f', static_cast<std::uint64_t>(archive_entry_size(entry)), ""},
                    archive_entry_is_encrypted(entry)};
  }
  EXPECT_EQ(r, ARCHIVE_EOF) << archive_error_string(a);
  archive_read_free(a);
  std::setlocale(LC_CTYPE, savedLocale.c_str());
  std::map<std::string, std::pair<TreeNode, int>> want;
  for (const auto& [path, node] : expected)
    want[path] = {TreeNode{node.type, node.size, ""}, node.type == 'f' ? 1 : 0};
  EXPECT_EQ(listed, want);
}

TEST_F(PackageTest, LongNamesAreCutForDisplayOnly) {
  // The full path a\b\c.txt is 100 + 1 + 100 + 1 + 104 = 306 characters, more than the 259 shown.
  const std::string a(100, 'a');
  const std::string b(100, 'b');
  const std::string c(100, 'c');
  fs::create_directories(src_ / a / b);
  WriteFile((src_ / a / b / (c + ".txt")).string(), "deep");
  const std::string archive = dir_ / "DATA.KIT";
  Pack(archive);
  const std::string dest = dir_ / "installed";
  const PassResult pass = RunPass(archive, RAR_OM_EXTRACT, RAR_EXTRACT, dest);
  bool seen = false;
  for (const auto& e : pass.entries) {
    EXPECT_EQ(e.result, ERAR_SUCCESS);
    // rfind at position 0 is a starts-with test, picking out the deep file.
    if (e.shown.rfind(a + "\\" + b + "\\", 0) == 0) {
      seen = true;
      EXPECT_EQ(e.shown, (a + "\\" + b + "\\" + c + ".txt").substr(0, 259));
    }
  }
  EXPECT_TRUE(seen);
  // The file itself is written under its full name; only the shown name is cut.
  EXPECT_EQ(ReadFile(dest + "/" + a + "/" + b + "/" + c + ".txt"), "deep");
}

TEST(PackageRefusals, ClearErrorAndNoArchive) {
  const struct {
    const char* what;
    void (*make)(const fs::path& src);
    const char* message;
  } cases[] = {
      {"4 GiB file",
       [](const fs::path& src) {
         const int fd = ::open((src / "huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
         ASSERT_GE(fd, 0);
         // 1 << 32 bytes is one more than a 32-bit size field can hold.
         ASSERT_EQ(::ftruncate(fd, off_t{1} << 32), 0);  // sparse: costs no disk
         ::close(fd);
       },
       "4 GiB"},
      {"symbolic link", [](const fs::path& src) { fs::create_symlink("/etc/passwd", src / "link"); },
       "symbolic links"},
      {"backslash", [](const fs::path& src) { WriteFile((src / "a\\b.txt").string(), "x"); }, "backslash"},
      {"not UTF-8", [](const fs::path& src) { WriteFile((src / "\xE0\xE1.txt").string(), "x"); }, "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path src = dir.Path() / "src";
    fs::create_directories(src / "sub");
    WriteFile((src / "ok.txt").string(), "fine");
    // Each case is made inside sub, so the refusal has to come from a nested folder.
    c.make(src / "sub");
    const std::string archive = dir / "DATA.KIT";
    // An existing archive must stay as it was when packing fails.
    WriteFile(archive, "old package");
    std::string error;
    EXPECT_FALSE(install::WritePackage(src.string(), archive, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(ReadFile(archive), "old package");
    // src and DATA.KIT: no temporary file is left beside the archive.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
  }
  std::string error;
  TempDir dir;
  EXPECT_FALSE(install::WritePackage(dir / "missing", dir / "DATA.KIT", error));
  EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
}

// Encrypted, a file of fewer than 4 GiB may still not fit: padded to whole cipher blocks its
// packed size would need a 33rd bit.
TEST(PackageRefusals, EncryptedFileThatWouldNotFitOncePadded) {
  TempDir dir;
  const fs::path src = dir.Path() / "src";
  fs::create_directories(src);
  const int fd = ::open((src / "huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // 0xFFFFFFF1 plus 15 is 0x100000000, so rounding up to a whole block of 16 needs 33 bits, while
  // the plain size still fits in 32.
  ASSERT_EQ(::ftruncate(fd, off_t{0xFFFFFFF1}), 0);  // sparse
  ::close(fd);
  std::string error;
  EXPECT_FALSE(
      install::WritePackage(src.string(), dir / "DATA.KIT", install::PackageOptions{"Ruby 4", {}}, error));
  EXPECT_NE(error.find("too large to be encrypted"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir / "DATA.KIT"));
}

TEST(PackageTool, CommandLine) {
  const std::string tool = std::string(PS_BINARY_DIR) + "/pointsmith-pack";
  TempDir dir;
  fs::create_directories(dir.Path() / "src");
  WriteFile(dir / "src/readme.txt", "hello");
  std::string output;
  EXPECT_EQ(RunProgram({tool, "--help"}, &output), 0);
  EXPECT_NE(output.find("Usage: pointsmith-pack [--encrypt] [--author NAME ADDRESS] DIR DATA.KIT"),
            std::string::npos)
      << output;
  // No arguments, one folder only, an unknown option and one argument too many: each is a usage
  // error with exit code 2.
  for (const std::vector<std::string>& args : {std::vector<std::string>{tool},
                                               {tool, dir / "src"},
                                               {tool, "-x", dir / "src", dir / "a.kit"},
                                               {tool, dir / "src", dir / "a.kit", "extra"}}) {
    EXPECT_EQ(RunProgram(args, &output), 2) << args.size();
    EXPECT_NE(output.find("Usage:"), std::string::npos) << output;
  }
  // A run that fails on its input exits with 1 and writes no archive.
  EXPECT_EQ(RunProgram({tool, dir / "missing", dir / "a.kit"}, &output), 1);
  EXPECT_NE(output.find("pointsmith-pack: not a folder"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(dir / "a.kit"));
  EXPECT_EQ(RunProgram({tool, dir / "src", dir / "DATA.KIT"}, &output), 0) << output;
  // List mode with skips reads headers only; the one entry must be shown as readme.txt.
  const PassResult pass = RunPass(dir / "DATA.KIT", RAR_OM_LIST, RAR_SKIP, "");
  ASSERT_EQ(pass.entries.size(), 1U);
  EXPECT_EQ(pass.entries[0].shown, "readme.txt");
}

// --encrypt takes the password from the environment variable when it is set and not empty.
TEST(PackageTool, EncryptUsesThePasswordFromTheEnvironment) {
  if (RunProgram({"openssl", "version"}) != 0) GTEST_SKIP() << "openssl is not installed";
  const std::string tool = std::string(PS_BINARY_DIR) + "/pointsmith-pack";
  const struct {
    std::optional<std::string> variable;
    std::string password;
  } cases[] = {{std::nullopt, "Ruby 4"}, {"", "Ruby 4"}, {"Ёлка 2", "Ёлка 2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable.value_or("(unset)"));
    TempDir dir;
    fs::create_directories(dir.Path() / "src/sub");
    WriteFile(dir / "src/readme.txt", "hello");
    // Sets or unsets the variable only for this case.
    ScopedEnv env(install::kPackagePasswordVariable, c.variable);
    std::string output;
    ASSERT_EQ(RunProgram({tool, "--encrypt", dir / "src", dir / "DATA.KIT"}, &output), 0) << output;
    // Five bytes are the "hello" of readme.txt; the one folder is sub.
    EXPECT_NE(output.find("1 files (encrypted), 1 folders, 5 bytes"), std::string::npos) << output;
    EncryptedCheck check;
    CheckWithOpenssl(dir / "DATA.KIT", dir.Path() / "src", c.password, dir.Path(), check);
    EXPECT_EQ(check.files, 1U);
    EXPECT_EQ(check.folders, 1U);
  }
}

}  // namespace
}  // namespace ps::test
