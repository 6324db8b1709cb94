#pragma once
// A line diff of two texts in the unified form (diff -u): Myers' O(ND) algorithm in linear
// space (the forward and backward searches meet in a middle snake, and each half is
// compared again), which finds a shortest edit script; changes are grouped into hunks with
// a few lines of context around them.
//
// Lines are compared as bytes, line end included: a line that lost or gained its CR, or
// the last line of a file without a line feed, counts as changed.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ps::install {

struct DiffLine {
  enum class Kind : char { Context = ' ', Removed = '-', Added = '+' };
  Kind kind = Kind::Context;
  std::string text;        // the line's bytes without its line end (LF, or CR LF)
  bool noNewline = false;  // the file's last line, without a line feed
};

struct DiffHunk {
  // 1-based first line and number of lines of the hunk in each text; a start of 0 with a
  // count of 0 stands before the first line (diff -u writes them so).
  std::size_t oldStart = 0, oldCount = 0, newStart = 0, newCount = 0;
  std::vector<DiffLine> lines;
};

// The hunks that turn `before` into `after`, each with up to `context` unchanged lines
// around its changes; hunks whose context would overlap are joined. None when the texts
// are equal.
std::vector<DiffHunk> LineDiff(std::string_view before, std::string_view after, std::size_t context = 3);

// The same within a budget of work: the comparison gives up, and returns false, once it has
// compared about `budget` pairs of lines (far apart texts of many lines would take long:
// the work grows with the lines times the changes). Otherwise the hunks go to `hunks`.
inline constexpr std::size_t kDefaultDiffBudget = 50'000'000;
bool LineDiffWithin(std::string_view before, std::string_view after, std::vector<DiffHunk>& hunks,
                    std::size_t budget = kDefaultDiffBudget, std::size_t context = 3);

// "@@ -1,4 +1,5 @@" followed by the lines, each with its mark and a line feed, and
// "\ No newline at end of file" after a line without one. `convert` turns each line's bytes
// into the text shown (e.g. CP866 to UTF-8).
std::string FormatHunks(const std::vector<DiffHunk>& hunks,
                        std::string (*convert)(std::string_view) = nullptr);

}  // namespace ps::install
