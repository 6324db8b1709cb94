/*
 * Checks the host code-page conversions, between Windows-1251 (ANSI), CP866 (OEM) and UTF-8.
 * AnsiToOem is compared byte by byte with a 256-row table read from the shared fixtures. A() turns
 * a UTF-8 literal into ANSI bytes for the other tests. Both single-byte code pages must survive a
 * round trip through UTF-8. Characters with no ANSI byte, and malformed UTF-8, come out as '?'.
 */
#include "host/codepage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/test_support.h"

namespace ps::host {
namespace {

// Every row of the measured Windows table: byte in, byte out.
TEST(CodePage, AnsiToOemFollowsTheWindowsTableForAllBytes) {
  std::ifstream tsv(test::SharedDir() + "/fixtures/windows/chartooem_1251_866.tsv");
  ASSERT_TRUE(tsv) << "fixture table missing";
  std::string line;
  int rows = 0;
  while (std::getline(tsv, line)) {
    // Skips blank lines, '#' comments and the header row that starts with "in" and a tab.
    if (line.empty() || line[0] == '#' || line.rfind("in\t", 0) == 0) continue;
    std::istringstream fields(line);
    std::string in, uAnsi, out;
    // The middle column is read only to step past it, so the third field is the expected output
    // byte.
    fields >> in >> uAnsi >> out;
    const char inByte = static_cast<char>(std::stoi(in, nullptr, 16));
    const char outByte = static_cast<char>(std::stoi(out, nullptr, 16));
    EXPECT_EQ(AnsiToOem(std::string(1, inByte)), std::string(1, outByte)) << "byte " << in;
    ++rows;
  }
  // Exactly 256 rows are required, so a cut-off table fails even when every row it has passes.
  EXPECT_EQ(rows, 256);
}

TEST(CodePage, MoscowReachesCp866) {
  EXPECT_EQ(AnsiToOem(A("Москва")), "\x8C\xAE\xE1\xAA\xA2\xA0");
  EXPECT_EQ(A("Москва"), "\xCC\xEE\xF1\xEA\xE2\xE0");
}

TEST(CodePage, EveryAnsiByteSurvivesTheRoundTripThroughUnicode) {
  std::string all;
  // Builds all byte values from 0 to 255, control bytes included.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
  EXPECT_EQ(Utf8ToOem(OemToUtf8(all)), all);
}

TEST(CodePage, CharactersWithoutAnAnsiByteBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToAnsi("a\xE2\x82\xAC"
                       "b\xE4\xB8\xAD"
                       "c"),
            "a\x88"
            "b?c");                    // euro sign exists, CJK does not
  EXPECT_EQ(Utf8ToAnsi("\xFF"), "?");  // malformed UTF-8
  // Decodes the CP866 bytes that the Moscow test expects back to UTF-8.
  EXPECT_EQ(OemToUtf8("\x8C\xAE\xE1\xAA\xA2\xA0"), "Москва");
}

}  // namespace
}  // namespace ps::host
