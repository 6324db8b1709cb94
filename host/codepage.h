#pragma once
// Text in memory is kept as Windows-1251 bytes ("ANSI"), as the settings file holds it.
// These functions convert at the boundaries: the packaged DOS programs' files and the
// FidoNet messages (CP866, "OEM"), and the window and the terminal (UTF-8).
#include <string>
#include <string_view>

namespace ps::host {

// Windows ANSI-to-OEM conversion (CharToOem) for 1251 -> 866, byte for byte as Windows
// does it: best-fit characters and '?' for what CP866 lacks.
std::string AnsiToOem(std::string_view ansi);

// Whether CP866 has the Windows-1251 character `ansi`, so that AnsiToOem keeps it rather
// than putting a look-alike or '?' in its place.
bool OemHolds(char ansi);

// Windows-1251 bytes to UTF-8. Every byte has a character (0x98 maps to U+0098), so
// Utf8ToAnsi(AnsiToUtf8(x)) == x for every byte string x.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 to Windows-1251. A character that Windows-1251 cannot hold becomes '?', as Windows
// stores it; malformed UTF-8 bytes become '?' too.
std::string Utf8ToAnsi(std::string_view utf8);

// CP866 bytes to UTF-8 and back ('?' for what CP866 cannot hold).
std::string OemToUtf8(std::string_view oem);
std::string Utf8ToOem(std::string_view utf8);

// Appends one Unicode character as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// Decodes the UTF-8 sequence at utf8[i] (i below utf8.size()) and moves i past it. Malformed
// bytes give U+FFFD: a byte that begins no sequence is passed over, a sequence cut short
// ends before the byte that broke it. The three-byte form of a surrogate (U+D800 to U+DFFF)
// gives that surrogate.
char32_t NextCodePoint(std::string_view utf8, std::size_t& i);

// Shorthand for the program's own literals, written in UTF-8 in the source and held as
// Windows-1251 text at run time: A("Ошибка CRC").
inline std::string A(std::string_view utf8) { return Utf8ToAnsi(utf8); }

}  // namespace ps::host
