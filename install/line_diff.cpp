#include "install/line_diff.h"

#include <algorithm>

namespace ps::install {

namespace {

// The lines of a text, each with its line feed (the last one may lack it).
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto lf = text.find('\n', start);
    const auto end = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Marks the lines of `a` to remove and the lines of `b` to add.
class Myers {
 public:
  Myers(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b, std::size_t budget)
      : a_(a), b_(b), removed_(a.size(), false), added_(b.size(), false), budget_(budget) {}

  // False when the budget ran out before the script was complete.
  bool Run() {
    Compare(0, static_cast<long>(a_.size()), 0, static_cast<long>(b_.size()));
    return !overBudget_;
  }
  const std::vector<bool>& Removed() const { return removed_; }
  const std::vector<bool>& Added() const { return added_; }

 private:
  void Compare(long aLo, long aHi, long bLo, long bHi) {
    if (overBudget_) return;
    while (aLo < aHi && bLo < bHi && a_[aLo] == b_[bLo]) ++aLo, ++bLo;
    while (aLo < aHi && bLo < bHi && a_[aHi - 1] == b_[bHi - 1]) --aHi, --bHi;
    if (aLo == aHi || bLo == bHi) {
      for (long i = aLo; i < aHi; ++i) removed_[i] = true;
      for (long j = bLo; j < bHi; ++j) added_[j] = true;
      return;
    }
    long x = 0, y = 0;
    if (!MiddleSnake(aLo, aHi, bLo, bHi, x, y) || (x == aLo && y == bLo) || (x == aHi && y == bHi)) {
      // No common line at all: everything goes and comes.
      for (long i = aLo; i < aHi; ++i) removed_[i] = true;
      for (long j = bLo; j < bHi; ++j) added_[j] = true;
      return;
    }
    Compare(aLo, x, bLo, y);
    Compare(x, aHi, y, bHi);
  }

  // A point (x, y) on a shortest edit path from (aLo, bLo) to (aHi, bHi): the search from
  // the start and the search from the end go one edit further in turn until their furthest
  // reaching paths on one diagonal overlap. Diagonals whose paths left the box are not
  // followed further. False when the searches never met.
  bool MiddleSnake(long aLo, long aHi, long bLo, long bHi, long& x, long& y) {
    const long n = aHi - aLo, m = bHi - bLo;
    const long maxD = (n + m + 1) / 2;
    const long offset = maxD + 1;
    forward_.assign(static_cast<std::size_t>(2 * maxD + 3), -1);
    backward_.assign(static_cast<std::size_t>(2 * maxD + 3), -1);
    auto f = [this, offset](long k) -> long& { return forward_[static_cast<std::size_t>(offset + k)]; };
    auto b = [this, offset](long k) -> long& { return backward_[static_cast<std::size_t>(offset + k)]; };
    f(1) = 0;
    b(1) = 0;
    const long delta = n - m;
    // With an odd delta the paths meet while the forward search moves, else the backward.
    const bool front = (delta % 2) != 0;
    long fStart = 0, fEnd = 0, bStart = 0, bEnd = 0;
    for (long d = 0; d < maxD; ++d) {
      for (long k = -d + fStart; k <= d - fEnd; k += 2) {
        long x1 = (k == -d || (k != d && f(k - 1) < f(k + 1))) ? f(k + 1) : f(k - 1) + 1;
        long y1 = x1 - k;
        const long x1Start = x1;
        while (x1 < n && y1 < m && a_[aLo + x1] == b_[bLo + y1]) ++x1, ++y1;
        if (!Spend(x1 - x1Start + 1)) return false;
        f(k) = x1;
        if (x1 > n) {
          fEnd += 2;  // ran off the right
        } else if (y1 > m) {
          fStart += 2;  // ran off the bottom
        } else if (front) {
          const long kb = delta - k;
          if (kb >= -maxD - 1 && kb <= maxD + 1 && b(kb) != -1 && x1 >= n - b(kb)) {
            x = aLo + x1;
            y = bLo + y1;
            return true;
          }
        }
      }
      for (long k = -d + bStart; k <= d - bEnd; k += 2) {
        long x2 = (k == -d || (k != d && b(k - 1) < b(k + 1))) ? b(k + 1) : b(k - 1) + 1;
        long y2 = x2 - k;
        const long x2Start = x2;
        while (x2 < n && y2 < m && a_[aHi - 1 - x2] == b_[bHi - 1 - y2]) ++x2, ++y2;
        if (!Spend(x2 - x2Start + 1)) return false;
        b(k) = x2;
        if (x2 > n) {
          bEnd += 2;  // ran off the left
        } else if (y2 > m) {
          bStart += 2;  // ran off the top
        } else if (!front) {
          const long kf = delta - k;
          if (kf >= -maxD - 1 && kf <= maxD + 1 && f(kf) != -1 && f(kf) >= n - x2) {
            x = aLo + f(kf);
            y = bLo + f(kf) - kf;
            return true;
          }
        }
      }
    }
    return false;
  }

  // Counts `work` line comparisons against the budget; false once it is spent.
  bool Spend(long work) {
    const auto w = static_cast<std::size_t>(work);
    if (w >= budget_) {
      budget_ = 0;
      overBudget_ = true;
      return false;
    }
    budget_ -= w;
    return true;
  }

  const std::vector<std::string_view>& a_;
  const std::vector<std::string_view>& b_;
  std::vector<bool> removed_, added_;
  std::size_t budget_;
  bool overBudget_ = false;
  std::vector<long> forward_, backward_;
};

DiffLine MakeLine(DiffLine::Kind kind, std::string_view line) {
  DiffLine out;
  out.kind = kind;
  out.noNewline = line.empty() || line.back() != '\n';
  if (!out.noNewline) line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r' && !out.noNewline) line.remove_suffix(1);
  out.text = std::string(line);
  return out;
}

// One step of the edit script.
struct Op {
  DiffLine::Kind kind;
  std::size_t oldIndex, newIndex;  // the line's index in its text (the other one: where it stands)
};

}  // namespace

std::vector<DiffHunk> LineDiff(std::string_view before, std::string_view after, std::size_t context) {
  std::vector<DiffHunk> hunks;
  LineDiffWithin(before, after, hunks, static_cast<std::size_t>(-1), context);
  return hunks;
}

bool LineDiffWithin(std::string_view before, std::string_view after, std::vector<DiffHunk>& hunks,
                    std::size_t budget, std::size_t context) {
  hunks.clear();
  const auto a = SplitLines(before);
  const auto b = SplitLines(after);
  Myers myers(a, b, budget);
  if (!myers.Run()) return false;

  std::vector<Op> ops;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && myers.Removed()[i]) {
      ops.push_back({DiffLine::Kind::Removed, i++, j});
    } else if (j < b.size() && myers.Added()[j]) {
      ops.push_back({DiffLine::Kind::Added, i, j++});
    } else {
      ops.push_back({DiffLine::Kind::Context, i++, j++});
    }
  }

  std::size_t k = 0;
  while (k < ops.size()) {
    while (k < ops.size() && ops[k].kind == DiffLine::Kind::Context) ++k;
    if (k == ops.size()) break;
    const std::size_t first = k >= context ? k - context : 0;
    // The hunk goes on while the next change is at most 2 * context lines away.
    std::size_t last = k;  // last change
    for (std::size_t p = k + 1; p < ops.size(); ++p) {
      if (ops[p].kind != DiffLine::Kind::Context) {
        last = p;
      } else if (p - last > 2 * context) {
        break;
      }
    }
    const std::size_t end = std::min(ops.size(), last + 1 + context);
    DiffHunk hunk;
    for (std::size_t p = first; p < end; ++p) {
      const Op& op = ops[p];
      if (op.kind != DiffLine::Kind::Added) ++hunk.oldCount;
      if (op.kind != DiffLine::Kind::Removed) ++hunk.newCount;
      hunk.lines.push_back(
          MakeLine(op.kind, op.kind == DiffLine::Kind::Added ? b[op.newIndex] : a[op.oldIndex]));
    }
    hunk.oldStart = hunk.oldCount > 0 ? ops[first].oldIndex + 1 : ops[first].oldIndex;
    hunk.newStart = hunk.newCount > 0 ? ops[first].newIndex + 1 : ops[first].newIndex;
    hunks.push_back(std::move(hunk));
    k = end;
  }
  return true;
}

std::string FormatHunks(const std::vector<DiffHunk>& hunks, std::string (*convert)(std::string_view)) {
  auto range = [](std::size_t start, std::size_t count) {
    return count == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(count);
  };
  std::string out;
  for (const DiffHunk& h : hunks) {
    out += "@@ -" + range(h.oldStart, h.oldCount) + " +" + range(h.newStart, h.newCount) + " @@\n";
    for (const DiffLine& line : h.lines) {
      out += static_cast<char>(line.kind);
      out += convert != nullptr ? convert(line.text) : line.text;
      out += '\n';
      if (line.noNewline) out += "\\ No newline at end of file\n";
    }
  }
  return out;
}

}  // namespace ps::install
