#pragma once
#include <array>

namespace ps::host::tables {
extern const std::array<char16_t, 256> kAnsiToUnicode;   // Windows-1251
extern const std::array<char16_t, 256> kOemToUnicode;    // CP866
extern const std::array<unsigned char, 256> kAnsiToOem;  // Windows CharToOem, 1251 -> 866
}  // namespace ps::host::tables
