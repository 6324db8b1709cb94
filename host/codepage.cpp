#include "host/codepage.h"

#include <array>
#include <cstdint>

#include "host/codepage_tables.h"

namespace ps::host {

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

namespace {

// Decodes one UTF-8 sequence at s[i], advancing i; returns U+FFFD for malformed input.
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
    return 0xFFFD;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return c;
}

std::string ToUtf8(std::string_view bytes, const std::array<char16_t, 256>& table) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) AppendUtf8(out, table[static_cast<unsigned char>(ch)]);
  return out;
}

std::string FromUtf8(std::string_view utf8, const std::array<char16_t, 256>& table) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char32_t c = NextCodePoint(utf8, i);
    char byte = '?';
    for (int b = 0; b < 256; ++b) {
      if (table[static_cast<std::size_t>(b)] == c) {
        byte = static_cast<char>(b);
        break;
      }
    }
    out += byte;
  }
  return out;
}

}  // namespace

std::string AnsiToOem(std::string_view ansi) {
  std::string out(ansi.size(), '\0');
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    out[i] = static_cast<char>(tables::kAnsiToOem[static_cast<unsigned char>(ansi[i])]);
  }
  return out;
}

bool OemHolds(char ansi) {
  const auto b = static_cast<unsigned char>(ansi);
  return tables::kOemToUnicode[tables::kAnsiToOem[b]] == tables::kAnsiToUnicode[b];
}

std::string AnsiToUtf8(std::string_view ansi) { return ToUtf8(ansi, tables::kAnsiToUnicode); }
std::string Utf8ToAnsi(std::string_view utf8) { return FromUtf8(utf8, tables::kAnsiToUnicode); }
std::string OemToUtf8(std::string_view oem) { return ToUtf8(oem, tables::kOemToUnicode); }
std::string Utf8ToOem(std::string_view utf8) { return FromUtf8(utf8, tables::kOemToUnicode); }

}  // namespace ps::host
