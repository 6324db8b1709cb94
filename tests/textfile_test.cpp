#include "host/textfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace ps::host {
namespace {

std::vector<std::string> Pieces(const std::string& path) {
  TextReader reader;
  EXPECT_TRUE(reader.Open(path));
  std::vector<std::string> pieces;
  std::string piece;
  while (reader.ReadPiece(piece)) pieces.push_back(piece);
  EXPECT_TRUE(piece.empty());
  return pieces;
}

struct ReadCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> pieces;
};

TEST(TextFile, ReadsInDosTextMode) {
  const test::TempDir dir;
  const std::string a511(511, 'a'), a510(510, 'a'), b1200(1200, 'b');
  const std::vector<ReadCase> cases = {
      {"CR LF becomes LF, a lone CR stays", "one\r\ntwo\rthree\nfour", {"one\n", "two\rthree\n", "four"}},
      {"a long line comes in pieces of 511 bytes",
       b1200 + "\r\nz\r\n",
       {b1200.substr(0, 511), b1200.substr(511, 511), b1200.substr(1022) + "\n", "z\n"}},
      {"CR LF that ends a full piece still counts as one byte", a510 + "\r\nz", {a510 + "\n", "z"}},
      {"the LF after 511 bytes comes alone", a511 + "\r\nz", {a511, "\n", "z"}},
      {"Ctrl-Z ends the data", "one\r\ntw\x1Ao\r\nthree\r\n", {"one\n", "tw"}},
      {"Ctrl-Z after a CR", "x\r\x1A\n", {"x\r"}},
      {"a CR at the very end stays", "x\r", {"x\r"}},
      {"CR CR LF", "x\r\r\ny", {"x\r\n", "y"}},
      {"an empty file", "", {}},
  };
  for (const auto& c : cases) {
    const std::string path = dir / "in.txt";
    test::WriteFile(path, c.bytes);
    EXPECT_EQ(Pieces(path), c.pieces) << c.what;
  }
  TextReader missing;
  EXPECT_FALSE(missing.Open(dir / "missing.txt"));
}

TEST(TextFile, WritesLfAsCrLfAndAppendsWithoutASeparator) {
  const test::TempDir dir;
  const std::string path = dir / "out.txt";
  {
    TextWriter w;
    ASSERT_TRUE(w.Open(path, TextMode::Truncate));
    EXPECT_TRUE(w.Write("one\ntwo\r\n"));
    EXPECT_TRUE(w.Write("three"));
    EXPECT_TRUE(w.Close());
  }
  EXPECT_EQ(test::ReadFile(path), "one\r\ntwo\r\r\nthree");
  {
    TextWriter w;
    ASSERT_TRUE(w.Open(path, TextMode::Append));
    EXPECT_TRUE(w.Write("four\n"));
    EXPECT_TRUE(w.Close());
  }
  EXPECT_EQ(test::ReadFile(path), "one\r\ntwo\r\r\nthreefour\r\n");
  {
    TextWriter w;  // truncating starts afresh
    ASSERT_TRUE(w.Open(path, TextMode::Truncate));
    EXPECT_TRUE(w.Close());
  }
  EXPECT_EQ(test::ReadFile(path), "");

  const std::string created = dir / "created.txt";
  TextWriter w;
  ASSERT_TRUE(w.Open(created, TextMode::Append));  // appending creates a missing file
  EXPECT_TRUE(w.Write("x\n"));
  EXPECT_TRUE(w.Close());
  EXPECT_EQ(test::ReadFile(created), "x\r\n");
}

TEST(TextFile, AWriteThatFailsIsReported) {
  const test::TempDir dir;
  TextWriter noFolder;
  EXPECT_FALSE(noFolder.Open(dir / "missing/out.txt", TextMode::Truncate));
  EXPECT_FALSE(noFolder.Write("x"));

  TextWriter full;  // a device that accepts no data
  ASSERT_TRUE(full.Open("/dev/full", TextMode::Truncate));
  const std::string big(1 << 16, 'x');
  const bool wrote = full.Write(big);
  const bool closed = full.Close();
  EXPECT_FALSE(wrote && closed);
}

// What a Ctrl-Z hides from the text is there to be read as it stands.
TEST(TextFile, BytesFromACtrlZOnAreReadUntranslated) {
  const test::TempDir dir;
  const std::string path = dir / "in.txt";
  const std::string longTail(20000, 'z');
  const struct {
    const char* what;
    std::string bytes, rest;
  } cases[] = {
      {"Ctrl-Z in the middle", "one\r\ntw\x1Ao\r\nthree\r\n", "\x1Ao\r\nthree\r\n"},
      {"Ctrl-Z after a CR", "x\r\x1A\n", "\x1A\n"},
      {"Ctrl-Z at the very end", "x\r\n\x1A", "\x1A"},
      {"two of them and a long tail", "a\x1A\x1A" + longTail, "\x1A\x1A" + longTail},
      {"no Ctrl-Z", "x\r\ny", ""},
  };
  for (const auto& c : cases) {
    test::WriteFile(path, c.bytes);
    TextReader reader;
    ASSERT_TRUE(reader.Open(path));
    std::string piece, rest, chunk;
    EXPECT_FALSE(reader.ReadRawRest(chunk)) << "nothing before the text has ended";
    while (reader.ReadPiece(piece)) {
    }
    EXPECT_EQ(reader.EndedAtCtrlZ(), !c.rest.empty()) << c.what;
    while (reader.ReadRawRest(chunk)) rest += chunk;
    EXPECT_EQ(rest, c.rest) << c.what;
    EXPECT_FALSE(reader.Failed()) << c.what;
  }
}

// The program's own files: made new, for the owner only, never through a link.
TEST(TextFile, OwnFilesAreNewOwnerOnlyAndNeverLinks) {
  const test::TempDir dir;
  const mode_t oldMask = ::umask(022);
  test::WriteFile(dir / "victim", "keep");
  std::filesystem::create_symlink(dir / "victim", dir / "link");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  std::filesystem::create_directory(dir / "folder");
  test::WriteFile(dir / "existing", "old");

  for (const char* taken : {"link", "dangling", "folder", "existing"}) {
    TextWriter w;
    errno = 0;
    EXPECT_FALSE(w.CreateNew(dir / taken)) << taken;
    EXPECT_EQ(errno, EEXIST) << taken;
  }
  TextWriter fresh;
  ASSERT_TRUE(fresh.CreateNew(dir / "new"));
  EXPECT_GE(fresh.Descriptor(), 0);
  EXPECT_TRUE(fresh.Write("a\n"));
  EXPECT_TRUE(fresh.WriteRaw("b\n\x1A"));
  EXPECT_TRUE(fresh.Sync());
  EXPECT_TRUE(fresh.Close());
  EXPECT_EQ(test::ReadFile(dir / "new"), "a\r\nb\n\x1A");

  for (const auto mode : {TextMode::Append, TextMode::Truncate}) {
    TextWriter viaLink;
    EXPECT_FALSE(viaLink.Open(dir / "link", mode, Links::Refuse));
    EXPECT_FALSE(OpenForReading(dir / "link", Links::Refuse));
    TextReader reader;
    EXPECT_FALSE(reader.Open(dir / "link", Links::Refuse));
  }
  EXPECT_TRUE(OpenForReading(dir / "link", Links::Follow)) << "others' files may be links";
  TextWriter own;
  ASSERT_TRUE(own.Open(dir / "own", TextMode::Append, Links::Refuse));
  EXPECT_TRUE(own.Close());
  ::umask(oldMask);

  EXPECT_EQ(test::ReadFile(dir / "victim"), "keep");
  EXPECT_EQ(test::ReadFile(dir / "existing"), "old");
  for (const char* name : {"new", "own"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

}  // namespace
}  // namespace ps::host
