#pragma once
// Splits a fuzz input into the file content (the front) and a few control bytes (the last
// kControlBytes) that choose what is done with it; seeds are plain files with the control
// bytes appended.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ps::fuzz {

inline constexpr std::size_t kControlBytes = 32;

class Control {
 public:
  Control(const std::uint8_t* data, std::size_t size) {
    const std::size_t n = size < kControlBytes ? size : kControlBytes;
    content_.assign(reinterpret_cast<const char*>(data), size - n);
    control_.assign(data + (size - n), data + size);
  }

  const std::string& Content() const { return content_; }

  // The next control byte; 0 once they are used up.
  unsigned Byte() { return next_ < control_.size() ? control_[next_++] : 0; }
  // A number below `n` (n > 0).
  std::size_t Below(std::size_t n) { return (Byte() | (Byte() << 8)) % n; }

  // One of `fixed`, or a piece of the content.
  std::string Pick(const std::vector<std::string>& fixed) {
    const unsigned choice = Byte();
    if (choice < 0xC0 || content_.empty()) return fixed[choice % fixed.size()];
    const std::size_t begin = Below(content_.size());
    const std::size_t length = Below(content_.size() - begin + 1);
    return content_.substr(begin, length);
  }

 private:
  std::string content_;
  std::vector<std::uint8_t> control_;
  std::size_t next_ = 0;
};

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

inline bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace ps::fuzz
