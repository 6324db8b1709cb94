// A stand-in for the address module's NodeAddrStr: the same reading of address texts,
// with no state outside the call.
#include <cstdint>
#include <string>

#include "app/addr_interim.h"

namespace ps::fido {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number that begins at `pos` (0 when no digit stands there), keeping its low
// 16 bits; `pos` moves past the digits.
std::uint16_t ReadNumber(std::string_view text, std::size_t& pos) {
  std::uint16_t value = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[pos] - '0'));
    ++pos;
  }
  return value;
}

}  // namespace

std::string NodeAddrStr(std::string_view text) {
  std::uint16_t zone = 0, net = 0, node = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == ':' || c == '/') {
      ++pos;
      if (pos < text.size()) (c == ':' ? net : node) = ReadNumber(text, pos);
    } else if (c == '.') {
      break;  // the point, and whatever follows it, does not matter for the node
    } else if (IsDigit(c)) {
      const std::uint16_t value = ReadNumber(text, pos);
      const char after = pos < text.size() ? text[pos] : '\0';
      if (after == '\0' || after == '.') {
        node = value;
      } else if (after == '/') {
        net = value;
      } else if (after == ':') {
        zone = value;
      }
    } else {
      break;  // '@' ends the address; so does any character that cannot be part of one
    }
  }
  return std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
}

}  // namespace ps::fido
