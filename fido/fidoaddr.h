#pragma once
// FidoNet addresses: the four 16-bit parts zone:net/node.point, read from the text the user
// types and written back as text.
//
// The functions keep no state between calls: the parser works on an address of its own and
// every text result is returned by value, so any thread may call them at any time.
#include <cstdint>
#include <string>
#include <string_view>

namespace ps::fido {

struct TFidoAddr {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;  // 0: the node itself

  friend bool operator==(const TFidoAddr&, const TFidoAddr&) = default;
};

// Part flags, used both to clear parts (MaskAddr) and to pick one part (AddrPart).
inline constexpr unsigned kAddrZone = 1;
inline constexpr unsigned kAddrNet = 2;
inline constexpr unsigned kAddrNode = 4;
inline constexpr unsigned kAddrPoint = 8;

// The address made of the four parts.
TFidoAddr SetAddr(std::uint16_t zone, std::uint16_t net, std::uint16_t node, std::uint16_t point);

// Reads an address text: "2:450/100.5", "450/100", "/100", "100", ".5", optionally followed
// by '@' and a domain, which is ignored. Missing parts are 0; every number keeps its low 16
// bits. A number at the start of the text is placed by the separator after it (zone before
// ':', net before '/', node before '.' or the end); every later one by the separator before
// it (net after ':', node after '/', point after '.'). Reading ends at the end of the text,
// at '@', after the point number, and at any character other than a digit, ':', '/' and '.'
// (a blank, a letter, a sign, a NUL byte): the parts read before it are kept, and a number
// standing right before it is dropped, as one before '@' is.
TFidoAddr StrToAddr(std::string_view text);

// "zone:net/node" when the point is 0, else "zone:net/node.point".
std::string AddrToStr(const TFidoAddr& addr);

// The address with every part whose flag is set cleared to 0.
TFidoAddr MaskAddr(TFidoAddr addr, unsigned flags);

// AddrToStr(MaskAddr(StrToAddr(text), flags)).
std::string MaskAddrStr(std::string_view text, unsigned flags);

// The node an address belongs to, always in node form: MaskAddrStr(text, kAddrPoint).
std::string NodeAddrStr(std::string_view text);

// One part of the address read from the text: the zone if kAddrZone is set, else the net if
// kAddrNet is set, else the node if kAddrNode is set, else the point if kAddrPoint is set;
// -1 when no flag is set.
int AddrPart(std::string_view text, unsigned flags);

}  // namespace ps::fido
