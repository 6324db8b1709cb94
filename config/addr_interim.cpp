// Stand-in for the FidoNet address module's parser, reading address texts by the same
// rules, until that module is in place.
#include <cstdint>

#include "config/addr_interim.h"

namespace ps::fido {
namespace {

struct Parts {
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number starting at `i` (0 when there are no digits), keeping its low 16 bits;
// `i` moves past the digits.
std::uint16_t ReadNumber(std::string_view t, std::size_t& i) {
  std::uint32_t v = 0;
  while (i < t.size() && IsDigit(t[i])) {
    v = (v * 10 + static_cast<std::uint32_t>(t[i] - '0')) & 0xFFFFu;
    ++i;
  }
  return static_cast<std::uint16_t>(v);
}

Parts Parse(std::string_view t) {
  Parts a;
  std::size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '@') break;
    if (c == ':' || c == '/') {
      ++i;
      if (i < t.size()) (c == ':' ? a.net : a.node) = ReadNumber(t, i);
    } else if (c == '.') {
      ++i;
      if (i < t.size()) a.point = ReadNumber(t, i);
      break;
    } else if (IsDigit(c)) {
      const std::uint16_t n = ReadNumber(t, i);
      if (i >= t.size() || t[i] == '.') {
        a.node = n;
      } else if (t[i] == '/') {
        a.net = n;
      } else if (t[i] == ':') {
        a.zone = n;
      }
    } else {
      break;  // anything else ends the address
    }
  }
  return a;
}

}  // namespace

std::string NodeAddrStr(std::string_view text) {
  const Parts a = Parse(text);
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
}

int AddrPart(std::string_view text, unsigned flags) {
  const Parts a = Parse(text);
  if (flags & 1u) return a.zone;
  if (flags & 2u) return a.net;
  if (flags & 4u) return a.node;
  if (flags & 8u) return a.point;
  return -1;
}

}  // namespace ps::fido
