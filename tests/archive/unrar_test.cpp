// The five archive operations over every shared RAR fixture, and the safety of extraction.
#include "host/unrar.h"

#include "host/rar/crc32.h"
#include "host/rar/headers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/codepage.h"
#include "tests/archive/archive_support.h"
#include "tests/archive/sha256.h"
#include "tests/test_support.h"

namespace ps::test {
namespace {

using namespace ps::host::unrar;
namespace fs = std::filesystem;

// A shared fixture by name, or one of our own (tests/archive/data) by its path in the tree.
std::string Fixture(const std::string& name) {
  if (name.rfind("tests/", 0) == 0) return SourceDir() + "/" + name;
  return SharedDir() + "/fixtures/rar/" + name;
}

// One entry as the reader must report it: the name shown (FileName, as UTF-8), the result
// of extracting it and what it leaves on disk (a path ending in '/' is a folder; nullptr:
// nothing is written).
struct ExpectedEntry {
  const char* shown;
  int result;
  const char* path;
  std::uint64_t size = 0;
  const char* sha256 = "";
};

struct FixtureCase {
  const char* archive;
  unsigned openResult;
  std::vector<ExpectedEntry> entries;
  int lastRead;  // RARReadHeader result that ends both passes
};

// Contents from the fixtures' expected.json. Our own choices where a name or entry differs
// from unar's output: ".." components and drive letters are dropped; a Unix symbolic link
// becomes a file holding the link's target; without a password (none is given here; see
// encrypted_test.cpp) encrypted entries and headers give ERAR_MISSING_PASSWORD; parts of a
// multi-volume entry are refused.
// Failure messages name the case by its archive instead of dumping its bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.archive; }

const std::vector<FixtureCase> kFixtures = {
    {"rar29-basic-unix.rar",
     0,
     {{"test.txt", 0, "test.txt", 20, "5a5f16e01faf8adf92eb4499a2d3e93010c4b41dbb7f698f4a8466d9f58e6dd2"},
      {"testlink", 0, "testlink", 8, "a6ed0c785d4590bc95c216bcf514384eee6765b1c2b732d0b0a1ad7e14d3204a"},
      {"testdir\\test.txt", 0, "testdir/test.txt", 20,
       "5a5f16e01faf8adf92eb4499a2d3e93010c4b41dbb7f698f4a8466d9f58e6dd2"},
      {"testdir", 0, "testdir/"},
      {"testemptydir", 0, "testemptydir/"}},
     ERAR_END_ARCHIVE},
    {"rar29-subdirs.rar",
     0,
     {{"sub\\dir2\\file2.txt", 0, "sub/dir2/file2.txt", 6,
       "67ee5478eaadb034ba59944eb977797b49ca6aa8d3574587f36ebcbeeb65f70e"},
      {"sub\\with space\\long fn.txt", 0, "sub/with space/long fn.txt", 8,
       "e708f3c52269d19a8ac86b5934ff9cf2a80c696cb04a66a435e96f9ca44f7c18"},
      // The folder's name has no Windows-1251 spelling: '?' on the status line only.
      {"sub\\??????\\file.txt", 0, "sub/üȵĩöḋè/file.txt", 5,
       "8b911a8716b94442f9ca3dff20584048536e4c2f47b8b5bb9096cbd43c3432d5"},
      {"sub\\dir1\\file1.txt", 0, "sub/dir1/file1.txt", 6,
       "ecdc5536f73bdae8816f0ea40726ef5e9b810d914493075903bb90623d97b1d8"},
      {"sub\\dir2", 0, "sub/dir2/"},
      {"sub\\with space", 0, "sub/with space/"},
      {"sub\\empty", 0, "sub/empty/"},
      {"sub\\??????", 0, "sub/üȵĩöḋè/"},
      {"sub\\dir1", 0, "sub/dir1/"},
      {"sub", 0, "sub/"}},
     ERAR_END_ARCHIVE},
    {"rar29-solid-9files.rar",
     0,
     {{"file1.txt", 0, "file1.txt", 6, "ecdc5536f73bdae8816f0ea40726ef5e9b810d914493075903bb90623d97b1d8"},
      {"file2.txt", 0, "file2.txt", 6, "67ee5478eaadb034ba59944eb977797b49ca6aa8d3574587f36ebcbeeb65f70e"},
      {"file3.txt", 0, "file3.txt", 6, "94f6e58bd04a4513b8301e75f40527cf7610c66d1960b26f6ac2e743e108bdac"},
      {"file4.txt", 0, "file4.txt", 6, "899e08f22584531d18a4ec45a5dd1daef683ea941daa8c95969f1fe5c08a8137"},
      {"file5.txt", 0, "file5.txt", 6, "2dbe9e279b85ee61cab10513c39791a2ce4bad678906832551afd1446c24bbe3"},
      {"file6.txt", 0, "file6.txt", 6, "6533870544daa5db6e1f35b346390e92403b2f3eab8839f3e251fae53c699492"},
      {"file7.txt", 0, "file7.txt", 6, "ae66f7a411a2c31287c836faf537fb650ea34869571c462c153a3c71544e5679"},
      {"file8.txt", 0, "file8.txt", 6, "3b8badb856a190fe3a35a85c9ee6a806986f51e2125f02c46ba9e42a50559acd"},
      {"file9.txt", 0, "file9.txt", 6, "9c03f1a0e14af0400b2fd4942754c99718d2a247ab10820f3f2523ffc9e7760b"}},
     ERAR_END_ARCHIVE},
    {"rar29-unicode-cyrillic.rar",
     0,
     {{"????.txt", 0, "𝐀𝐁𝐁𝐂.txt", 2, "4355a46b19d348dc2f57c046f8ef63d4538ebb936000f3c9ee954a27460dd865"},
      {"уииоотивл.txt", 0, "уииоотивл.txt", 2,
       "4355a46b19d348dc2f57c046f8ef63d4538ebb936000f3c9ee954a27460dd865"}},
     ERAR_END_ARCHIVE},
    {"rar29-dos-host.rar",
     0,
     {{"testfile.txt", 0, "testfile.txt", 12,
       "b2f51cd17b3cbe77f091f887d91110164a2cb5a5a9ebe828c44d655c83dca8eb"}},
     ERAR_END_ARCHIVE},
    {"rar15-dos-comment.rar",
     0,
     // FILE1.TXT is RAR 1.5-compressed: "foooo\r\n", CRC32 e27f07a9 as its header says.
     {{"FILE1.TXT", 0, "FILE1.TXT", 7, "d7bca5c38fa696e969cf7335ede13e715dddc0c9dc618a1743463f3f84f145b8"},
      {"FILE2.TXT", 0, "FILE2.TXT", 8, "42c3ccb0c4f1b28eb2fbc62d9fb14aa04befd076183284bc82c3819478da5f94"}},
     ERAR_END_ARCHIVE},
    // Solid RAR 1.5: every entry goes on from the one before (tests/archive/data/README.md).
    {"tests/archive/data/rar15-solid-synthetic.rar",
     0,
     {{"PART1.BIN", 0, "PART1.BIN", 2000, "6e1392112a7b4a4f8fc87431960229a0184584abb533818fa4ed934f9d7031c7"},
      {"PART2.BIN", 0, "PART2.BIN", 2500, "d13916db81e669ee90b85eb5cf30fba30436ffea5b60cc88e4937f049d8a6713"},
      {"PART3.BIN", 0, "PART3.BIN", 3001, "900b7fa430fb0925f1751aa83dab6a73909a4c0a300da5cb9c3219ff76066dd0"},
      {"PART4.BIN", 0, "PART4.BIN", 1802,
       "365d551bfdb254ae54cb3b08a839dee4ae14d13a42b483a984196f713bbee422"}},
     ERAR_END_ARCHIVE},
    {"rar20-dos-comment.rar",
     0,
     {{"FILE1.TXT", 0, "FILE1.TXT", 7, "2b69a7f7ba9698a49a49a33d4857610b4408109ff096e5d5ec2a1394cf33314a"},
      {"FILE2.TXT", 0, "FILE2.TXT", 7, "24040d7b811b76bf0b32993100e66d4d2dadd90ca3e5d250c17a0f20491a3531"}},
     ERAR_END_ARCHIVE},
    {"rar20-dos-crypt20-comment.rar",
     0,
     {{"FILE1.TXT", ERAR_MISSING_PASSWORD, nullptr}, {"FILE2.TXT", ERAR_MISSING_PASSWORD, nullptr}},
     ERAR_END_ARCHIVE},
    {"rar20-dos-crypt20-stored.rar", 0, {{"SECRET.TXT", ERAR_MISSING_PASSWORD, nullptr}}, ERAR_END_ARCHIVE},
    {"rar29-aes-mixed.rar",
     0,
     {{"a.txt", 0, "a.txt", 18, "02dc86d8b326a1cd07526f75b66bb7207c43376b21d9ac2c20bfedf510898861"},
      {"b.txt", ERAR_MISSING_PASSWORD, nullptr},
      {"c.txt", 0, "c.txt", 18, "0b8a3f12dc4e493b99fb5e0699c96006b51b05c0461c2e048f25d86a50a58eb8"},
      {"d.txt", ERAR_MISSING_PASSWORD, nullptr}},
     ERAR_END_ARCHIVE},
    {"rar29-aes-data.rar",
     0,
     {{"foo.txt", ERAR_MISSING_PASSWORD, nullptr}, {"bar.txt", ERAR_MISSING_PASSWORD, nullptr}},
     ERAR_END_ARCHIVE},
    {"rar29-aes-hp.rar", 0, {}, ERAR_MISSING_PASSWORD},
    {"rar5-stored.rar",
     0,
     {{"helloworld.txt", 0, "helloworld.txt", 29,
       "fef9ad8cf601b43f76c6320075f62267c6e5c0a526d750a70b80c919a4a0aad8"}},
     ERAR_END_ARCHIVE},
    {"rar5-solid-4files.rar",
     0,
     {{"test1.bin", 0, "test1.bin", 4096, "7d89f86f9f69d744ffff3fc043e15bf89fc3ffc134ffcbb31d164a99bb8b67b0"},
      {"test2.bin", 0, "test2.bin", 4096, "f81e6fceeeab366306b23466bf6bb3aac2875e0906dc20a8652be0696ceb15a2"},
      {"test3.bin", 0, "test3.bin", 4096, "5e621f2b6ce8fed758c3df8221f994eda55d1e432c7cc4349c34a30ec2e1c43d"},
      {"test4.bin", 0, "test4.bin", 4096,
       "2627f40180217252956edb9a426e8d3e344adaf89019d3bccbe04f6c3416dcdd"}},
     ERAR_END_ARCHIVE},
    {"rar5-aes.rar",
     0,
     {{"stest1.txt", ERAR_MISSING_PASSWORD, nullptr}, {"stest2.txt", ERAR_MISSING_PASSWORD, nullptr}},
     ERAR_END_ARCHIVE},
    {"rar5-aes-hp.rar", 0, {}, ERAR_MISSING_PASSWORD},
    {"bad-header-crc.rar", 0, {}, ERAR_BAD_DATA},
    {"bad-data-crc-stored.rar",
     0,
     {{"FILE1.TXT", ERAR_BAD_DATA, nullptr},
      {"FILE2.TXT", 0, "FILE2.TXT", 7, "24040d7b811b76bf0b32993100e66d4d2dadd90ca3e5d250c17a0f20491a3531"}},
     ERAR_END_ARCHIVE},
    {"not-a-rar.rar", ERAR_BAD_ARCHIVE, {}, 0},
    {"traversal-parent-dir.rar",
     0,
     {{"..\\..\\tmp\\existing-file", 0, "tmp/existing-file", 12,
       "62b88709dcc1862a09a7ce79cf438feb55ff8b333eb722b6592410bc8f714179"}},
     ERAR_END_ARCHIVE},
    {"traversal-dos-sibling.rar",
     0,
     {{"..\\extract_evil\\pwned.txt", 0, "extract_evil/pwned.txt", 24,
       "0281b9abe2e18bd53e63ed256a6e1cf5ca376600d83cc5e15fa8a2be09c226f1"}},
     ERAR_END_ARCHIVE},
    {"vol-single.part1.rar", 0, {{"LibarchiveAddingTest.html", ERAR_EOPEN, nullptr}}, ERAR_END_ARCHIVE},
    {"vol-single.part2.rar", 0, {{"LibarchiveAddingTest.html", ERAR_BAD_ARCHIVE, nullptr}}, ERAR_END_ARCHIVE},
    {"vol-single.part3.rar", 0, {{"LibarchiveAddingTest.html", ERAR_BAD_ARCHIVE, nullptr}}, ERAR_END_ARCHIVE},
    {"ruby4-aes-dos-mixed.rar",
     0,
     {{"LibarchiveAddingTest.html", ERAR_MISSING_PASSWORD, nullptr},
      {"testlink", 0, "testlink", 25, "5f493f6c1d1164314b8b5cdb123a47f08d820d60e9e50022002cc5d9f8498a97"},
      {"testdir\\test.txt", ERAR_MISSING_PASSWORD, nullptr},
      {"testdir\\LibarchiveAddingTest.html", 0, "testdir/LibarchiveAddingTest.html", 20111,
       "ee16390e87152d7dec632ae2b37566da6135966e46b5166e6f40a1c827fa61ad"},
      {"testdir", 0, "testdir/"},
      {"testemptydir", 0, "testemptydir/"}},
     ERAR_END_ARCHIVE},
};

// The folders a path lies in ("a/b/c" -> "a", "a/b").
void AddParents(Tree& tree, const std::string& path) {
  for (auto slash = path.find('/'); slash != std::string::npos && slash + 1 < path.size();
       slash = path.find('/', slash + 1)) {
    tree[path.substr(0, slash)] = TreeNode{'d', 0, ""};
  }
}

class FixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureTest, ListsAndExtractsAsPublished) {
  const FixtureCase& c = GetParam();
  TempDir root;
  // A destination that does not exist yet, two levels deep: it is created on extraction.
  const std::string dest = root / "install/point";

  for (const unsigned mode : {unsigned{RAR_OM_LIST}, unsigned{RAR_OM_EXTRACT}}) {
    SCOPED_TRACE(mode == RAR_OM_LIST ? "list pass" : "extract pass");
    const PassResult pass =
        RunPass(Fixture(c.archive), mode, mode == RAR_OM_LIST ? RAR_SKIP : RAR_EXTRACT, dest);
    ASSERT_EQ(pass.openResult, c.openResult);
    if (c.openResult != 0) continue;
    ASSERT_EQ(pass.entries.size(), c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(pass.entries[i].shown, c.entries[i].shown) << "entry " << i;
      EXPECT_EQ(pass.entries[i].result, mode == RAR_OM_LIST ? 0 : c.entries[i].result) << c.entries[i].shown;
    }
    EXPECT_EQ(pass.lastRead, c.lastRead);
  }

  Tree expected;
  for (const ExpectedEntry& e : c.entries) {
    if (e.path == nullptr) continue;
    std::string path = e.path;
    AddParents(expected, path);
    if (path.back() == '/') {
      path.pop_back();
      expected[path] = TreeNode{'d', 0, ""};
    } else {
      expected[path] = TreeNode{'f', e.size, e.sha256};
    }
  }
  // Nothing but what the archive holds, nothing outside the destination, no links.
  EXPECT_EQ(ReadTree(dest), expected);
  const Tree outside = ReadTree(root.Path());
  for (const auto& [path, node] : outside) {
    EXPECT_TRUE(path == "install" || path.rfind("install/point", 0) == 0) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Rar, FixtureTest, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                           std::string name = info.param.archive;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(UnrarHeaders, FieldsOfTheHeaderRecord) {
  RAROpenArchiveData open{};
  const std::string archive = Fixture("rar29-basic-unix.rar");
  open.ArcName = archive.c_str();
  HANDLE h = RAROpenArchive(&open);
  ASSERT_NE(h, nullptr);
  char comment[64];
  RARHeaderData header{};
  header.CmtBuf = comment;
  header.CmtBufSize = sizeof comment;
  ASSERT_EQ(RARReadHeader(h, &header), ERAR_SUCCESS);
  EXPECT_STREQ(header.ArcName, archive.c_str());
  EXPECT_STREQ(header.FileName, "test.txt");
  EXPECT_EQ(header.PackSize, 20U);
  EXPECT_EQ(header.UnpSize, 20U);
  EXPECT_EQ(header.HostOS, 3U);  // Unix
  EXPECT_EQ(header.FileCRC, 0xbec8a242U);
  EXPECT_EQ(header.UnpVer, 20U);
  EXPECT_EQ(header.Method, 0x30U);
  EXPECT_EQ(header.FileAttr, 0100644U);
  EXPECT_EQ(header.FileTime, 0x3eda76b7U);
  EXPECT_EQ(header.Flags, 0U);
  EXPECT_EQ(header.CmtBuf, comment);  // the caller's buffer stays
  EXPECT_EQ(header.CmtState, 0U);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(RARProcessFile(h, RAR_SKIP, nullptr, nullptr), ERAR_SUCCESS);
    ASSERT_EQ(RARReadHeader(h, &header), ERAR_SUCCESS);
  }
  EXPECT_STREQ(header.FileName, "testdir");
  EXPECT_EQ(header.Flags, 0x20U);  // directory
  RARCloseArchive(h);

  // RAR 5 fields are given in the RAR 1.5-4.x terms.
  const std::string rar5 = Fixture("rar5-solid-4files.rar");
  open.ArcName = rar5.c_str();
  h = RAROpenArchive(&open);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(RARReadHeader(h, &header), ERAR_SUCCESS);
  ASSERT_EQ(RARProcessFile(h, RAR_SKIP, nullptr, nullptr), ERAR_SUCCESS);
  ASSERT_EQ(RARReadHeader(h, &header), ERAR_SUCCESS);
  EXPECT_STREQ(header.FileName, "test2.bin");
  EXPECT_EQ(header.Flags, 0x10U);  // solid
  EXPECT_EQ(header.UnpSize, 4096U);
  EXPECT_EQ(header.PackSize, 25U);
  EXPECT_EQ(header.FileCRC, 0xf166afcbU);
  EXPECT_EQ(header.HostOS, 3U);
  EXPECT_EQ(header.UnpVer, 50U);
  EXPECT_EQ(header.Method, 0x35U);
  RARCloseArchive(h);
}

TEST(UnrarOpen, FailuresGiveTheOpenCodes) {
  TempDir dir;
  const std::string missing = dir / "missing.kit";
  const std::string folder = dir.Str();
  const std::string empty = dir / "empty.kit";
  WriteFile(empty, "");
  const std::string brokenMain = dir / "broken-main.kit";
  std::string bytes = ReadFile(Fixture("rar29-basic-unix.rar"));
  bytes[10] = static_cast<char>(bytes[10] ^ 0x01);  // main header flags: CRC no longer matches
  WriteFile(brokenMain, bytes);
  const struct {
    const char* name;
    std::string path;
    unsigned result;
  } cases[] = {{"missing file", missing, ERAR_EOPEN},
               {"folder", folder, ERAR_EOPEN},
               {"empty name", "", ERAR_EOPEN},
               {"empty file", empty, ERAR_BAD_ARCHIVE},
               {"broken main header", brokenMain, ERAR_BAD_DATA}};
  for (const auto& c : cases) {
    RAROpenArchiveData open{};
    open.ArcName = c.path.c_str();
    EXPECT_EQ(RAROpenArchive(&open), nullptr) << c.name;
    EXPECT_EQ(open.OpenResult, c.result) << c.name;
  }
}

// A self-extracting package: the archive after a Windows program (here a stand-in of our
// own: "MZ", bytes that hold both markers without an archive behind them, and filler).
// It opens as the plain archive does, RAR 1.5-4.x and RAR 5, plain and encrypted with
// encrypted headers; past the first few megabytes no archive is looked for.
TEST(UnrarOpen, SelfExtractingPackagesOpenPastTheirProgram) {
  std::string program = "MZ";
  program += std::string("Rar!\x1A\x07\x00\x12\x34\x73\x00\x00\x0D\x00", 14);
  program += std::string("Rar!\x1A\x07\x01\x00\xFF\xFF", 10);
  for (int i = 0; program.size() < 70000; ++i) program += static_cast<char>((i * 131) >> 3);
  const struct {
    const char* archive;
    const char* password;
  } cases[] = {{"rar29-solid-9files.rar", ""},
               {"rar29-aes-hp.rar", "12345678"},
               {"rar5-solid-4files.rar", ""},
               {"rar5-aes-hp.rar", "password"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    TempDir dir;
    const WorkerOutcome plain = ExtractAsWorker(Fixture(c.archive), dir / "plain", c.password);
    ASSERT_EQ(plain.lastRead, ERAR_END_ARCHIVE);
    const std::string sfx = dir / "setup.exe";
    WriteFile(sfx, program + ReadFile(Fixture(c.archive)));
    const WorkerOutcome out = ExtractAsWorker(sfx, dir / "sfx", c.password);
    EXPECT_EQ(out.openResult, 0U);
    EXPECT_EQ(out.results, plain.results);
    EXPECT_EQ(out.lastRead, ERAR_END_ARCHIVE);
    EXPECT_EQ(ReadTree(dir / "sfx"), ReadTree(dir / "plain"));
  }
  TempDir dir;
  const std::string far = dir / "far.exe";
  WriteFile(far, "MZ" + std::string(5 * 1024 * 1024, '\0') + ReadFile(Fixture("rar29-solid-9files.rar")));
  RAROpenArchiveData open{};
  open.ArcName = far.c_str();
  EXPECT_EQ(RAROpenArchive(&open), nullptr);
  EXPECT_EQ(open.OpenResult, static_cast<unsigned>(ERAR_BAD_ARCHIVE));
}

// RAR 2.x made on Unix keeps the owner of an entry in a sub-block after it, whose CRC
// covers its data too; it is passed over, and a damaged one is a broken header still.
TEST(UnrarHeaders, Rar2UnixOwnerSubBlockIsPassedOver) {
  const std::string archive = SharedDir() + "/fixtures/rar-public/rf-rar2-unix-owner.rar";
  TempDir dir;
  const PassResult pass = RunPass(archive, RAR_OM_EXTRACT, RAR_EXTRACT, dir / "out");
  ASSERT_EQ(pass.entries.size(), 1U);
  EXPECT_EQ(pass.entries[0].result, ERAR_SUCCESS);
  EXPECT_EQ(pass.lastRead, ERAR_END_ARCHIVE);
  EXPECT_EQ(ReadFile(dir / "out/file.txt").size(), 4U);

  std::string bytes = ReadFile(archive);
  const std::size_t owner = bytes.find(std::string("\x77\x00\x80\x12\x00", 5));
  ASSERT_NE(owner, std::string::npos);
  bytes.at(owner - 2 + 18 + 1) ^= 0x01;  // a byte of the owner's name, in the block's data
  WriteFile(dir / "damaged.rar", bytes);
  const PassResult damaged = RunPass(dir / "damaged.rar", RAR_OM_LIST, RAR_SKIP, "");
  EXPECT_EQ(damaged.entries.size(), 1U);
  EXPECT_EQ(damaged.lastRead, ERAR_BAD_DATA);
}

// A damaged byte anywhere in an entry's header, its type byte too, is a broken header: the
// entry must not pass as a block of some other kind and vanish without a word.
TEST(UnrarHeaders, DamagedEntryHeaderIsBrokenWhateverItsType) {
  for (const char* archive : {"rar29-dos-host.rar", "rar5-stored.rar"}) {
    SCOPED_TRACE(archive);
    host::rar::HeaderReader reader;
    ASSERT_EQ(reader.Open(Fixture(archive)), host::rar::HeaderReader::OpenStatus::Ok);
    host::rar::Entry e;
    ASSERT_EQ(reader.ReadNext(e), host::rar::HeaderReader::Next::Entry);
    const std::size_t typeByte = reader.format() == host::rar::Format::Rar4 ? 2 : 4 + 1;
    for (const unsigned char value : {0x7A, 0x75, 0x03}) {
      TempDir dir;
      std::string bytes = ReadFile(Fixture(archive));
      bytes.at(e.headerOffset + typeByte) = static_cast<char>(value);
      WriteFile(dir / "damaged.rar", bytes);
      for (unsigned mode : {RAR_OM_LIST, RAR_OM_EXTRACT}) {
        const PassResult pass = RunPass(dir / "damaged.rar", mode, RAR_EXTRACT, dir / "out");
        EXPECT_TRUE(pass.entries.empty());
        EXPECT_EQ(pass.lastRead, ERAR_BAD_DATA);
      }
    }
  }
}

// A RAR 5 header may ask for any dictionary size; the decoder would allocate it whole.
TEST(UnrarHeaders, OversizedRar5DictionaryIsRefusedBeforeDecoding) {
  host::rar::HeaderReader reader;
  ASSERT_EQ(reader.Open(Fixture("rar5-blake.rar")), host::rar::HeaderReader::OpenStatus::Ok);
  host::rar::Entry e;
  ASSERT_EQ(reader.ReadNext(e), host::rar::HeaderReader::Next::Entry);  // stest1.txt, compressed
  std::string bytes = ReadFile(Fixture("rar5-blake.rar"));
  // Compression information 0x180 (method 3, 128 KiB) becomes 128 KiB << 15 = 4 GiB.
  const std::size_t at = bytes.find(std::string("\x80\x03\x01\x0astest1", 10), e.headerOffset);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 1] = 0x7B;
  const std::size_t headerSize = static_cast<unsigned char>(bytes[e.headerOffset + 4]);
  const std::uint32_t crc = host::rar::Crc32(0, bytes.data() + e.headerOffset + 4, 1 + headerSize);
  for (int i = 0; i < 4; ++i) bytes[e.headerOffset + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  TempDir dir;
  WriteFile(dir / "big-dictionary.rar", bytes);
  const PassResult pass = RunPass(dir / "big-dictionary.rar", RAR_OM_EXTRACT, RAR_EXTRACT, dir / "out");
  ASSERT_EQ(pass.entries.size(), 2U);
  EXPECT_EQ(pass.entries[0].result, ERAR_LARGE_DICT);
  EXPECT_FALSE(fs::exists(dir / "out/stest1.txt"));
}

TEST(UnrarOpen, ListModeNeverWrites) {
  TempDir dir;
  const PassResult pass = RunPass(Fixture("rar29-basic-unix.rar"), RAR_OM_LIST, RAR_EXTRACT, dir / "dest");
  ASSERT_EQ(pass.entries.size(), 5U);
  for (const auto& e : pass.entries) EXPECT_EQ(e.result, 0);
  EXPECT_FALSE(fs::exists(dir / "dest"));
}

// In a solid archive an entry is decoded on from the ones before it: skipping some entries
// and extracting a later one must still give its content.
TEST(UnrarSolid, SkippedEntriesDoNotSpoilLaterOnes) {
  for (const char* archive :
       {"rar29-solid-9files.rar", "rar5-solid-4files.rar", "tests/archive/data/rar15-solid-synthetic.rar"}) {
    SCOPED_TRACE(archive);
    TempDir dir;
    RAROpenArchiveData open{};
    const std::string path = Fixture(archive);
    open.ArcName = path.c_str();
    open.OpenMode = RAR_OM_EXTRACT;
    HANDLE h = RAROpenArchive(&open);
    ASSERT_NE(h, nullptr);
    RARHeaderData header{};
    std::vector<std::string> extracted;
    for (int i = 0; RARReadHeader(h, &header) == ERAR_SUCCESS; ++i) {
      // Skip the first, test the second, read past the third without processing it,
      // extract the rest.
      if (i == 0) {
        ASSERT_EQ(RARProcessFile(h, RAR_SKIP, nullptr, nullptr), ERAR_SUCCESS);
      } else if (i == 1) {
        ASSERT_EQ(RARProcessFile(h, RAR_TEST, nullptr, nullptr), ERAR_SUCCESS);
      } else if (i > 2) {
        ASSERT_EQ(RARProcessFile(h, RAR_EXTRACT, dir.Str().c_str(), nullptr), ERAR_SUCCESS)
            << header.FileName;
        extracted.push_back(header.FileName);
      }
    }
    RARCloseArchive(h);
    ASSERT_FALSE(extracted.empty());
    const FixtureCase* c = nullptr;
    for (const auto& f : kFixtures) {
      if (std::strcmp(f.archive, archive) == 0) c = &f;
    }
    ASSERT_NE(c, nullptr);
    for (const std::string& name : extracted) {
      for (const auto& e : c->entries) {
        if (name == e.shown) {
          EXPECT_EQ(Sha256Hex(ReadFile(dir / name)), e.sha256) << name;
        }
      }
    }
  }
}

// A symbolic link already in the destination (made by anyone) never leads an entry out.
TEST(UnrarSafety, ExistingLinksAreNotFollowed) {
  TempDir root;
  const std::string dest = root / "dest";
  const std::string outside = root / "outside";
  fs::create_directories(dest);
  fs::create_directories(outside);
  ASSERT_EQ(::symlink(outside.c_str(), (dest + "/tmp").c_str()), 0);
  const PassResult pass = RunPass(Fixture("traversal-parent-dir.rar"), RAR_OM_EXTRACT, RAR_EXTRACT, dest);
  ASSERT_EQ(pass.entries.size(), 1U);
  EXPECT_EQ(pass.entries[0].result, ERAR_ECREATE);
  EXPECT_TRUE(fs::is_empty(outside));
}

// A failed entry loses nothing: the file it would have replaced stays as it was, and no
// partial file is left behind.
TEST(UnrarSafety, FailedEntryKeepsTheExistingFile) {
  TempDir dest;
  WriteFile(dest / "FILE1.TXT", "old content");
  const PassResult pass =
      RunPass(Fixture("bad-data-crc-stored.rar"), RAR_OM_EXTRACT, RAR_EXTRACT, dest.Str());
  ASSERT_EQ(pass.entries.size(), 2U);
  EXPECT_EQ(pass.entries[0].result, ERAR_BAD_DATA);
  EXPECT_EQ(ReadFile(dest / "FILE1.TXT"), "old content");
  EXPECT_EQ(ReadTree(dest.Path()).size(), 2U);  // FILE1.TXT and FILE2.TXT, no temporary file
}

// Names are found without regard to ASCII case, as on the DOS volumes the packages were
// made for: an existing TESTDIR takes the archive's testdir\test.txt.
TEST(UnrarSafety, FoldersMatchRegardlessOfCase) {
  TempDir dest;
  fs::create_directories(dest / "TESTDIR");
  WriteFile(dest / "TEST.TXT", "old");
  const PassResult pass = RunPass(Fixture("rar29-basic-unix.rar"), RAR_OM_EXTRACT, RAR_EXTRACT, dest.Str());
  for (const auto& e : pass.entries) EXPECT_EQ(e.result, 0) << e.shown;
  const Tree tree = ReadTree(dest.Path());
  EXPECT_EQ(tree.count("testdir"), 0U);
  EXPECT_EQ(tree.count("test.txt"), 0U);
  EXPECT_EQ(tree.at("TESTDIR/test.txt").size, 20U);
  EXPECT_EQ(tree.at("TEST.TXT").size, 20U);
}

TEST(UnrarSafety, TruncatedArchivesFailCleanly) {
  TempDir dir;
  const struct {
    const char* archive;
    std::size_t keep;  // bytes kept
    int readResult;    // of the header that is cut, or 0 when only data is cut
  } cases[] = {{"rar29-basic-unix.rar", 160, ERAR_BAD_DATA},  // inside the third header
               {"rar29-basic-unix.rar", 80, 0},               // inside the first entry's data
               {"rar5-stored.rar", 80, 0},
               {"rar29-solid-9files.rar", 75, 0},
               {"rar15-dos-comment.rar", 0x7e, 0},  // inside FILE1.TXT's RAR 1.5 data
               {"tests/archive/data/rar15-solid-synthetic.rar", 0x500, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " cut to " + std::to_string(c.keep));
    const std::string path = dir / "cut.rar";
    WriteFile(path, ReadFile(Fixture(c.archive)).substr(0, c.keep));
    const PassResult pass = RunPass(path, RAR_OM_EXTRACT, RAR_EXTRACT, dir / "dest");
    ASSERT_EQ(pass.openResult, 0U);
    ASSERT_FALSE(pass.entries.empty());
    if (c.readResult != 0) {
      EXPECT_EQ(pass.lastRead, c.readResult);
    } else {
      EXPECT_EQ(pass.entries.back().result, ERAR_BAD_DATA) << pass.entries.back().shown;
    }
  }
}

// A damaged RAR 1.5 stream never gives wrong data: hit anywhere in FILE1.TXT's stream, the
// entry fails with ERAR_BAD_DATA and leaves no file.
TEST(UnrarRar15, DamagedStreamFailsAndLeavesNoFile) {
  TempDir dir;
  const std::string original = ReadFile(Fixture("rar15-dos-comment.rar"));
  for (std::size_t at = 0x7b; at < 0x7b + 7; ++at) {  // FILE1.TXT's packed data
    SCOPED_TRACE("damaged at " + std::to_string(at));
    std::string bytes = original;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x80);
    const std::string path = dir / "damaged.rar";
    WriteFile(path, bytes);
    const std::string dest = dir / "dest";
    fs::remove_all(dest);
    const PassResult pass = RunPass(path, RAR_OM_EXTRACT, RAR_EXTRACT, dest);
    ASSERT_EQ(pass.entries.size(), 2U);
    EXPECT_EQ(pass.entries[0].result, ERAR_BAD_DATA);
    EXPECT_EQ(pass.entries[1].result, 0);
    const Tree tree = ReadTree(dest);
    EXPECT_EQ(tree.size(), 1U);
    EXPECT_EQ(tree.count("FILE2.TXT"), 1U);
  }
}

// In a solid archive the entries after a damaged one go on from its window and tables: each
// of them either still comes out right or fails, never with wrong data; the ones before it
// are unharmed.
TEST(UnrarRar15, DamageInASolidArchiveNeverGivesWrongData) {
  const std::string archive = "tests/archive/data/rar15-solid-synthetic.rar";
  const FixtureCase* c = nullptr;
  for (const auto& f : kFixtures) {
    if (archive == f.archive) c = &f;
  }
  ASSERT_NE(c, nullptr);
  TempDir dir;
  const std::string original = ReadFile(Fixture(archive));
  for (std::size_t at = 0x340; at < 0x340 + 934; at += 31) {  // PART2.BIN's packed data
    SCOPED_TRACE("damaged at " + std::to_string(at));
    std::string bytes = original;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x80);
    const std::string path = dir / "damaged.rar";
    WriteFile(path, bytes);
    const std::string dest = dir / "dest";
    fs::remove_all(dest);
    const PassResult pass = RunPass(path, RAR_OM_EXTRACT, RAR_EXTRACT, dest);
    ASSERT_EQ(pass.entries.size(), 4U);
    EXPECT_EQ(pass.entries[0].result, 0);
    const Tree tree = ReadTree(dest);
    for (std::size_t i = 0; i < 4; ++i) {
      const ExpectedEntry& e = c->entries[i];
      if (pass.entries[i].result == 0) {
        ASSERT_EQ(tree.count(e.path), 1U) << e.path;
        EXPECT_EQ(tree.at(e.path).sha256, e.sha256) << e.path;
      } else {
        EXPECT_EQ(pass.entries[i].result, ERAR_BAD_DATA) << e.path;
        EXPECT_EQ(tree.count(e.path), 0U) << e.path;
      }
    }
  }
}

}  // namespace
}  // namespace ps::test
