#include "fido/fidoaddr.h"

#include <cstddef>

namespace ps::fido {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the run of digits at `pos` (none: 0) and moves `pos` past it. The value keeps its
// low 16 bits however long the run is.
std::uint16_t ReadNumber(std::string_view text, std::size_t& pos) {
  std::uint16_t value = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[pos] - '0'));
    ++pos;
  }
  return value;
}

}  // namespace

TFidoAddr SetAddr(std::uint16_t zone, std::uint16_t net, std::uint16_t node, std::uint16_t point) {
  return TFidoAddr{zone, net, node, point};
}

TFidoAddr StrToAddr(std::string_view text) {
  // A NUL byte ends the text, as it ends a C string.
  text = text.substr(0, text.find('\0'));
  TFidoAddr addr = SetAddr(0, 0, 0, 0);
  std::size_t pos = 0;
  // "Something follows the separator at `pos`".
  auto followed = [&] { return pos + 1 < text.size(); };
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == ':' || c == '/') {
      const bool hasNumber = followed();
      ++pos;
      if (hasNumber) {
        const std::uint16_t value = ReadNumber(text, pos);
        (c == ':' ? addr.net : addr.node) = value;
      }
    } else if (c == '.') {
      if (followed()) {
        ++pos;
        addr.point = ReadNumber(text, pos);
      }
      break;  // whatever follows the point number is ignored
    } else if (IsDigit(c)) {
      const std::uint16_t value = ReadNumber(text, pos);
      const char after = pos < text.size() ? text[pos] : '\0';
      if (after == '\0' || after == '.') {
        addr.node = value;
      } else if (after == '/') {
        addr.net = value;
      } else if (after == ':') {
        addr.zone = value;
      }
      // Before any other character ('@' included) the number is dropped.
    } else {
      break;  // '@' and every character that has no place in an address
    }
  }
  return addr;
}

std::string AddrToStr(const TFidoAddr& addr) {
  std::string text =
      std::to_string(addr.zone) + ':' + std::to_string(addr.net) + '/' + std::to_string(addr.node);
  if (addr.point != 0) text += '.' + std::to_string(addr.point);
  return text;
}

TFidoAddr MaskAddr(TFidoAddr addr, unsigned flags) {
  if ((flags & kAddrZone) != 0) addr.zone = 0;
  if ((flags & kAddrNet) != 0) addr.net = 0;
  if ((flags & kAddrNode) != 0) addr.node = 0;
  if ((flags & kAddrPoint) != 0) addr.point = 0;
  return addr;
}

std::string MaskAddrStr(std::string_view text, unsigned flags) {
  return AddrToStr(MaskAddr(StrToAddr(text), flags));
}

std::string NodeAddrStr(std::string_view text) { return MaskAddrStr(text, kAddrPoint); }

int AddrPart(std::string_view text, unsigned flags) {
  const TFidoAddr addr = StrToAddr(text);
  if ((flags & kAddrZone) != 0) return addr.zone;
  if ((flags & kAddrNet) != 0) return addr.net;
  if ((flags & kAddrNode) != 0) return addr.node;
  if ((flags & kAddrPoint) != 0) return addr.point;
  return -1;
}

}  // namespace ps::fido
