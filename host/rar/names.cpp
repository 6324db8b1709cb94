/*
 * Converts RAR entry names between their stored forms and UTF-8, and turns them into safe path
 * components and display text. A RAR 1.5-4.x field is split at its first zero byte: the part
 * before it is 8-bit text, and with the unicode flag the part after it is unpacked into UTF-16
 * units (copying bytes from the 8-bit part where told to) and then turned into UTF-8. Encoding
 * goes the other way and emits only operations that carry whole units. IsUtf8 decides whether
 * 8-bit text is kept as UTF-8 or read through the code page conversions of host/codepage.h.
 */
#include "host/rar/names.h"

#include <cstdint>

#include "host/codepage.h"

namespace ps::host::rar {
namespace {

// UTF-16 code units to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(const std::vector<char16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    // A high surrogate followed by a low one makes one code point: 0xD83D, 0xDE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600, and the low unit is skipped.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

// UTF-8 to UTF-16 code units (the input is well-formed: it comes from IsUtf8 text).
std::vector<char16_t> Utf8ToUtf16(std::string_view s) {
  std::vector<char16_t> units;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t c = b;
    std::size_t len = 1;
    if (b >= 0xF0) {
      c = b & 0x07U;
      len = 4;
    } else if (b >= 0xE0) {
      c = b & 0x0FU;
      len = 3;
    } else if (b >= 0xC0) {
      c = b & 0x1FU;
      len = 2;
    }
    // The bound on the string's size keeps a cut-off sequence from reading past the end.
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3FU);
    i += len;
    // Code points above the BMP become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, so the
    // units are 0xD800 + 0x3D and 0xDC00 + 0x200.
    if (c >= 0x10000) {
      c -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  return units;
}

// The encoded UTF-16 form that follows the zero byte of a unicode name field: a high byte,
// then groups of four two-bit operations, each group led by its flag byte.
std::vector<char16_t> DecodeEncodedUnicode(std::string_view oem, std::string_view enc) {
  std::vector<char16_t> out;
  const auto* e = reinterpret_cast<const unsigned char*>(enc.data());
  const std::size_t size = enc.size();
  std::size_t pos = 0;
  if (size == 0) return out;
  // The first byte supplies the high half of the units that operations 1 and 3 produce.
  const unsigned highByte = e[pos++];
  unsigned flags = 0;
  int flagBits = 0;
  // The cap bounds the output when damaged data keeps producing units.
  const std::size_t maxUnits = 0x10000;
  while (pos < size && out.size() < maxUnits) {
    if (flagBits == 0) {
      flags = e[pos++];
      flagBits = 8;
    }
    // The top two bits of the flag byte choose the operation; the shift after each one brings the
    // next pair up, so a flag byte serves four operations before a new one is read.
    switch ((flags >> 6) & 3U) {
      case 0:
        if (pos >= size) return out;
        out.push_back(static_cast<char16_t>(e[pos++]));
        break;
      case 1:
        if (pos >= size) return out;
        // One byte with the shared high byte: high byte 0x04 and byte 0x16 give U+0416.
        out.push_back(static_cast<char16_t>(e[pos++] + (highByte << 8)));
        break;
      case 2:
        if (pos + 1 >= size) return out;
        // A whole unit, low byte first.
        out.push_back(static_cast<char16_t>(e[pos] + (e[pos + 1] << 8)));
        pos += 2;
        break;
      default: {
        if (pos >= size) return out;
        // Copies units from the 8-bit name at the same index as the output. The low seven bits
        // plus 2 give the count (0x81 gives 3). With bit 7 set, a correction byte is added to each
        // byte modulo 256, and the result takes the high byte. Copying stops when the 8-bit name
        // runs out.
        unsigned length = e[pos++];
        if ((length & 0x80U) != 0) {
          if (pos >= size) return out;
          const unsigned correction = e[pos++];
          for (length = (length & 0x7FU) + 2; length > 0; --length) {
            if (out.size() >= oem.size()) return out;
            const unsigned base = static_cast<unsigned char>(oem[out.size()]);
            out.push_back(static_cast<char16_t>(((base + correction) & 0xFFU) + (highByte << 8)));
          }
        } else {
          for (length += 2; length > 0; --length) {
            if (out.size() >= oem.size()) return out;
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(oem[out.size()])));
          }
        }
        break;
      }
    }
    flags <<= 2;
    flagBits -= 2;
  }
  return out;
}

bool IsAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t c = 0;
    if (b < 0x80) {
      ++i;
      continue;
    }
    // 0xC0 and 0xC1 only start overlong two-byte forms, and leads above 0xF4 only start code
    // points past U+10FFFF, so both are rejected.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      c = b & 0x1FU;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      c = b & 0x0FU;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      c = b & 0x07U;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0U) != 0x80U) return false;
      c = (c << 6) | (cb & 0x3FU);
    }
    // Rejects overlong three- and four-byte forms (E0 80 80 gives 0, below 0x800), surrogates, and
    // code points above U+10FFFF.
    if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
        (len == 4 && (c < 0x10000 || c > 0x10FFFF))) {
      return false;
    }
    i += len;
  }
  return true;
}

std::string Utf8OrOem(std::string_view bytes) {
  return IsUtf8(bytes) ? std::string(bytes) : OemToUtf8(bytes);
}

std::string DecodeRar4Name(std::string_view field, bool unicodeFlag, unsigned hostOs) {
  // With no zero byte, substr takes the whole field as the 8-bit name.
  const auto zero = field.find('\0');
  const std::string_view oem = field.substr(0, zero);
  if (unicodeFlag) {
    // A flagged field without a zero byte holds UTF-8; when it is malformed it is read as the code
    // page.
    if (zero == std::string_view::npos) return Utf8OrOem(field);
    const auto units = DecodeEncodedUnicode(oem, field.substr(zero + 1));
    // A field that yields no units falls back to the 8-bit name.
    if (!units.empty()) return Utf16ToUtf8(units);
  }
  // HOST_OS 0 to 2 are the systems whose names are in the OEM code page.
  const bool dosFamily = hostOs <= 2;
  return dosFamily ? OemToUtf8(oem) : Utf8OrOem(oem);
}

std::string EncodeRar4Name(std::string_view utf8, bool& unicodeFlag) {
  unicodeFlag = false;
  if (IsAscii(utf8)) return std::string(utf8);
  unicodeFlag = true;
  std::string field = Utf8ToOem(utf8);
  field += '\0';
  // The flag byte's slot is reserved before the group's data and filled in once the group's four
  // operations are known. A unit below 0x100 takes operation 0 and one byte. Any other unit takes
  // operation 2 and two bytes: U+0416 gives 0x16, 0x04 and flag bits 0x80.
  field += '\0';  // high byte, unused: every unit is written whole
  const auto units = Utf8ToUtf16(utf8);
  for (std::size_t i = 0; i < units.size(); i += 4) {
    const std::size_t flagPos = field.size();
    field += '\0';
    unsigned flags = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      unsigned op = 0;
      if (i + k < units.size()) {
        const char16_t u = units[i + k];
        if (u < 0x100) {
          field += static_cast<char>(u);
        } else {
          op = 2;
          field += static_cast<char>(u & 0xFF);
          field += static_cast<char>(u >> 8);
        }
      }
      flags |= op << (6 - 2 * k);
    }
    field[flagPos] = static_cast<char>(flags);
  }
  // A trailing group shorter than four units leaves operations of value 0 without data;
  // readers stop at the end of the field, so nothing is added for them.
  return field;
}

std::vector<std::string> SafeComponents(std::string_view name) {
  std::vector<std::string> parts;
  std::string current;
  // A drive prefix is dropped only while no component has been kept: "C:\..\a/b" gives "a" and
  // "b", and "C:x" gives "x".
  auto flush = [&] {
    if (parts.empty() && current.size() >= 2 && current[1] == ':' &&
        ((current[0] >= 'A' && current[0] <= 'Z') || (current[0] >= 'a' && current[0] <= 'z'))) {
      current.erase(0, 2);
    }
    if (!current.empty() && current != "." && current != "..") parts.push_back(current);
    current.clear();
  };
  for (const char c : name) {
    // The name ends at a zero byte, as in a fixed-size field.
    if (c == '\0') break;
    if (c == '/' || c == '\\') {
      flush();
    } else {
      current += c;
    }
  }
  flush();
  return parts;
}

std::string DisplayName(std::string_view utf8Name, std::size_t maxBytes) {
  std::string ansi = Utf8ToAnsi(utf8Name);
  for (char& c : ansi) {
    if (c == '/') c = '\\';
  }
  // The cut is made in bytes of the converted text.
  if (ansi.size() > maxBytes) ansi.resize(maxBytes);
  return ansi;
}

}  // namespace ps::host::rar
