#include "host/textfile.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ps::host
