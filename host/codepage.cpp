/*
 * Converts text between Windows-1251, CP866 and UTF-8 through three 256-entry tables. Single-byte
 * text goes to UTF-8 one byte at a time, through a table and AppendUtf8. UTF-8 goes back to single
 * bytes by decoding each code point with NextCodePoint and looking it up in an Inverse, a sorted
 * copy of the table built once for each direction. AnsiToOem and OemHolds work on bytes only,
 * through the direct 1251-to-866 table.
 */
#include "host/codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "host/codepage_tables.h"

namespace ps::host {

// The value's range picks the byte count. For U+044F, which is below 0x800, it writes 0xC0|0x11 =
// 0xD1 and then 0x80|0x0F = 0x8F.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The lead byte gives the number of continuation bytes and its own payload bits; each continuation
// byte then shifts in six more bits. Example: for the bytes D1 41, the second byte fails the
// 10xxxxxx test, so the result is U+FFFD and i is left on 0x41, which the next call reads.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  int extra = 0;
  char32_t c = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    c = b0 & 0x07;
  } else {
    // A continuation byte, or 0xF8 and above, in lead position consumes just that one byte.
    return 0xFFFD;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return c;
}

namespace {

// Each input byte gives one char16_t character, which is at most three UTF-8 bytes, so the reserve
// is only a size hint.
std::string ToUtf8(std::string_view bytes, const std::array<char16_t, 256>& table) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) AppendUtf8(out, table[static_cast<unsigned char>(ch)]);
  return out;
}

// A code page table the other way round: for each character, the first byte that shows it.
class Inverse {
 public:
  explicit Inverse(const std::array<char16_t, 256>& table) {
    for (std::size_t b = 0; b < 256; ++b) pairs_[b] = {table[b], static_cast<unsigned char>(b)};
    std::sort(pairs_.begin(), pairs_.end());  // by character, then by byte
  }
  // The byte for `c`, or '?' when the code page lacks it.
  char Byte(char32_t c) const {
    // Searching for (c, 0) lands on the lowest byte that maps to c, so a character listed twice
    // gets its first byte.
    const auto it = std::lower_bound(pairs_.begin(), pairs_.end(), std::pair<char32_t, unsigned char>{c, 0});
    return it != pairs_.end() && it->first == c ? static_cast<char>(it->second) : '?';
  }

 private:
  std::array<std::pair<char32_t, unsigned char>, 256> pairs_{};
};

// Each code point consumes at least one input byte, so the output is never longer than the input.
// U+FFFD from malformed input is looked up like any other character.
std::string FromUtf8(std::string_view utf8, const Inverse& inverse) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) out += inverse.Byte(NextCodePoint(utf8, i));
  return out;
}

}  // namespace

std::string AnsiToOem(std::string_view ansi) {
  // The output has the input's length, one OEM byte per ANSI byte, with no detour through Unicode.
  std::string out(ansi.size(), '\0');
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    out[i] = static_cast<char>(tables::kAnsiToOem[static_cast<unsigned char>(ansi[i])]);
  }
  return out;
}

bool OemHolds(char ansi) {
  const auto b = static_cast<unsigned char>(ansi);
  // True when the OEM byte chosen for b shows the same Unicode character as b itself.
  return tables::kOemToUnicode[tables::kAnsiToOem[b]] == tables::kAnsiToUnicode[b];
}

std::string AnsiToUtf8(std::string_view ansi) { return ToUtf8(ansi, tables::kAnsiToUnicode); }
std::string Utf8ToAnsi(std::string_view utf8) {
  // This is built on the first call only, and C++ makes the initialisation of a local static
  // thread-safe.
  static const Inverse inverse(tables::kAnsiToUnicode);
  return FromUtf8(utf8, inverse);
}
std::string OemToUtf8(std::string_view oem) { return ToUtf8(oem, tables::kOemToUnicode); }
std::string Utf8ToOem(std::string_view utf8) {
  static const Inverse inverse(tables::kOemToUnicode);
  return FromUtf8(utf8, inverse);
}

}  // namespace ps::host
