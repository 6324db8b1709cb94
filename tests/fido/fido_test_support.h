#pragma once
// Helpers shared by the tests of the FidoNet messages.
#include <cstdint>
#include <string>

#include "host/paths.h"

namespace ps::test {

// Makes `dir` the current directory for the life of the object, then returns to the one
// that was current before.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::string& dir) : previous_(host::CurrentDir()) {
    ok_ = host::SetCurrentDir(dir);
  }
  ~ScopedCurrentDir() { host::SetCurrentDir(previous_); }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;
  bool Ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};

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
