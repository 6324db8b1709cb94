// The unified line diff of the dry run: exact hunks for the usual shapes of change, and on
// random texts an edit script that is both right (it turns one text into the other) and
// shortest (as many changed lines as the longest common subsequence leaves).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "install/line_diff.h"

namespace ps::install {
namespace {

std::string Numbered(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(LineDiff, HunksAsDiffWritesThem) {
  const std::string ten = Numbered(1, 10);
  std::string changedMiddle = ten;
  changedMiddle.replace(changedMiddle.find("line 5\n"), 7, "LINE 5\n");
  const struct {
    const char* name;
    std::string before, after, expected;
  } cases[] = {
      {"equal texts", ten, ten, ""},
      {"one line changed", ten, changedMiddle,
       "@@ -2,7 +2,7 @@\n line 2\n line 3\n line 4\n-line 5\n+LINE 5\n line 6\n line 7\n line 8\n"},
      {"added before the first line", "a\nb\n", "new\na\nb\n", "@@ -1,2 +1,3 @@\n+new\n a\n b\n"},
      {"removed at the end", "a\nb\nc\n", "a\nb\n", "@@ -1,3 +1,2 @@\n a\n b\n-c\n"},
      {"into an empty text", "", "a\n", "@@ -0,0 +1 @@\n+a\n"},
      {"last line without a line feed", "a\nb", "a\nb\n",
       "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"CR LF line ends are not shown", "k   1\r\nx\r\n", "k   2\r\nx\r\n",
       "@@ -1,2 +1,2 @@\n-k   1\n+k   2\n x\n"},
      {"far apart: two hunks", Numbered(1, 20), "line 0\n" + Numbered(2, 19) + "line 99\n",
       "@@ -1,4 +1,4 @@\n-line 1\n+line 0\n line 2\n line 3\n line 4\n"
       "@@ -17,4 +17,4 @@\n line 17\n line 18\n line 19\n-line 20\n+line 99\n"},
      {"six lines apart: one hunk", Numbered(1, 8), "x\n" + Numbered(2, 7) + "y\n",
       "@@ -1,8 +1,8 @@\n-line 1\n+x\n line 2\n line 3\n line 4\n line 5\n line 6\n line 7\n-line 8\n+y\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatHunks(LineDiff(c.before, c.after)), c.expected) << c.name;
  }
}

// Applies the hunks to `before` (lines end in LF), or gives "<mismatch>".
std::string Apply(const std::string& before, const std::vector<DiffHunk>& hunks) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < before.size();) {
    const auto lf = before.find('\n', start);
    lines.push_back(before.substr(start, lf - start));
    start = lf + 1;
  }
  std::string out;
  std::size_t next = 0;  // index of the next line of `before`
  for (const DiffHunk& h : hunks) {
    const std::size_t first = h.oldCount > 0 ? h.oldStart - 1 : h.oldStart;
    if (first < next) return "<mismatch>";
    for (; next < first; ++next) out += lines[next] + "\n";
    for (const DiffLine& line : h.lines) {
      if (line.kind == DiffLine::Kind::Added) {
        out += line.text + "\n";
        continue;
      }
      if (next >= lines.size() || lines[next] != line.text) return "<mismatch>";
      if (line.kind == DiffLine::Kind::Context) out += line.text + "\n";
      ++next;
    }
  }
  for (; next < lines.size(); ++next) out += lines[next] + "\n";
  return out;
}

std::size_t LcsLength(const std::vector<char>& a, const std::vector<char>& b) {
  std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    }
  }
  return t[a.size()][b.size()];
}

TEST(LineDiff, RandomTextsGetAShortestCorrectScript) {
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    auto make = [&random] {
      std::vector<char> lines(random() % 14);
      for (char& c : lines) c = static_cast<char>('a' + random() % 3);
      return lines;
    };
    const auto a = make();
    const auto b = make();
    std::string before, after;
    for (char c : a) before += std::string(1, c) + "\n";
    for (char c : b) after += std::string(1, c) + "\n";
    const auto hunks = LineDiff(before, after, round % 4);
    ASSERT_EQ(Apply(before, hunks), after) << before << "--\n" << after;
    std::size_t changed = 0;
    for (const auto& h : hunks) {
      for (const auto& line : h.lines) changed += line.kind != DiffLine::Kind::Context;
    }
    ASSERT_EQ(changed, a.size() + b.size() - 2 * LcsLength(a, b)) << before << "--\n" << after;
  }
}

}  // namespace
}  // namespace ps::install

namespace ps::install {
namespace {

// Texts far apart in many lines (every pair of lines swapped) would take the line diff
// minutes: within its budget it gives up soon, while a few changes in the same texts are
// found whole.
TEST(LineDiff, GivesUpOnTextsTooFarApartForItsBudget) {
  std::string before, swapped, edited;
  for (int i = 0; i < 160000; i += 2) {
    const std::string a = "line " + std::to_string(i) + "\n", b = "line " + std::to_string(i + 1) + "\n";
    before += a + b;
    swapped += b + a;
    edited += (i == 80000 ? "changed\n" : a) + b;
  }
  std::vector<DiffHunk> hunks;
  EXPECT_FALSE(LineDiffWithin(before, swapped, hunks));
  EXPECT_TRUE(hunks.empty());
  ASSERT_TRUE(LineDiffWithin(before, edited, hunks));
  EXPECT_EQ(FormatHunks(hunks), FormatHunks(LineDiff(before, edited)));
  EXPECT_EQ(hunks.size(), 1u);
}

}  // namespace
}  // namespace ps::install
