// The LZ window of the RAR 2.0 and 2.9 decoders, which takes its memory as the data reaches
// into it, against a plain 4 MB window cleared at the start: the same bytes wherever the
// stream goes, also where damaged data copies from beyond what was written or from farther
// back than the window holds.
#include "host/rar/lz_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace ps::test {
namespace {

using host::rar::LzWindow;

// The window as the decoders had it: all of it, zero at the start, copied byte by byte.
struct PlainWindow {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(LzWindow::kSize, 0);
  std::uint64_t pos = 0;

  void Put(std::uint8_t b) { bytes[pos++ & LzWindow::kMask] = b; }
  void Copy(std::uint32_t length, std::uint32_t distance) {
    std::uint64_t src = pos - distance;
    while (length-- > 0) bytes[pos++ & LzWindow::kMask] = bytes[src++ & LzWindow::kMask];
  }
};

TEST(LzWindow, HoldsWhatAWholeClearedWindowHolds) {
  LzWindow window;
  ASSERT_TRUE(window.Ready());
  PlainWindow plain;
  std::uint64_t pos = 0;
  std::mt19937 random(29);
  // The whole stream so far, while it fits in the window; all of the window after that.
  const auto same = [&] {
    const std::uint64_t n = std::min<std::uint64_t>(pos, LzWindow::kSize);
    return std::memcmp(window.At(0), plain.bytes.data(), n) == 0;
  };
  // Literals, near copies (overlapping ones repeat a pattern), long runs, and copies from
  // beyond the data or the window, until the stream has gone round the window once; checked
  // in the first part, after it grew, and after the wrap.
  const std::uint64_t checks[] = {1000, 60 * 1024, 70 * 1024, 3 << 20, LzWindow::kSize + (1 << 20)};
  for (const std::uint64_t until : checks) {
    while (pos < until) {
      const unsigned kind = random() % 100;
      if (kind < 45) {
        const auto b = static_cast<std::uint8_t>(random());
        window.Put(pos, b);
        plain.Put(b);
        continue;
      }
      const std::uint32_t length = kind < 95 ? 2 + random() % 300 : 1000 + random() % 4000;
      std::uint32_t distance = 1 + random() % 64;
      if (kind % 3 == 0)
        distance = 1 + random() % static_cast<std::uint32_t>(std::min<std::uint64_t>(pos + 1, 1 << 20));
      if (kind % 7 == 0) distance = 1 + random() % (8U << 20);  // damaged data: from beyond anything
      window.Copy(pos, length, distance);
      plain.Copy(length, distance);
    }
    ASSERT_EQ(pos, plain.pos);
    ASSERT_FALSE(window.failed());
    ASSERT_TRUE(same()) << "after " << pos << " bytes";
  }
}

}  // namespace
}  // namespace ps::test
