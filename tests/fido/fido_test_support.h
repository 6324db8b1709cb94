#pragma once
// Helpers shared by the tests of the FidoNet messages.
#include <cstdint>
#include <string>

#include "tests/test_support.h"

namespace ps::test {

// A little-endian 16-bit number at `offset` of `bytes` (0 past the end).
inline unsigned Word(const std::string& bytes, std::size_t offset) {
  if (offset + 2 > bytes.size()) return 0;
  return static_cast<unsigned char>(bytes[offset]) | (static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

// `size` bytes at `offset` (fewer past the end).
inline std::string Bytes(const std::string& bytes, std::size_t offset, std::size_t size) {
  return offset < bytes.size() ? bytes.substr(offset, size) : std::string();
}

// `text` followed by NUL bytes up to `size`.
inline std::string Padded(std::string text, std::size_t size) {
  text.resize(size, '\0');
  return text;
}

}  // namespace ps::test
