// The FidoNet address functions on any text. Checked for every input:
// - an address printed by AddrToStr reads back as itself (for the address read from the
//   text and for one made of the input's first bytes);
// - nothing after the first character that has no place in an address changes the result;
// - MaskAddrStr, NodeAddrStr and AddrPart agree with StrToAddr, MaskAddr and AddrToStr.
// Besides, an address text in one of the documented forms is built from the input (parts
// of any length, leading zeros, a domain, trailing words) and must read as those forms
// promise: every part its number's low 16 bits, the missing ones 0.
#include <cstdint>
#include <string>
#include <string_view>

#include "fido/fidoaddr.h"
#include "fuzz/control.h"
#include "fuzz/fuzz_support.h"

namespace ps::fuzz {
namespace {

using fido::TFidoAddr;

std::string Show(const TFidoAddr& a) {
  return std::to_string(a.zone) + "," + std::to_string(a.net) + "," + std::to_string(a.node) + "," +
         std::to_string(a.point);
}

void Expect(std::string_view text, const TFidoAddr& got, const TFidoAddr& expected, const char* what) {
  if (got != expected) {
    Fail("%s: \"%s\" reads as {%s}, expected {%s}", what, Escaped(text).c_str(), Show(got).c_str(),
         Show(expected).c_str());
  }
}

bool IsAddressChar(char c) { return (c >= '0' && c <= '9') || c == ':' || c == '/' || c == '.'; }

// A decimal number as text with its value's low 16 bits: leading zeros, and sometimes
// digits beyond 16 bits.
std::string Number(Control& control, std::uint16_t& value) {
  std::string digits(control.Byte() % 4, '0');
  const unsigned form = control.Byte() % 4;
  if (form == 0) {
    value = static_cast<std::uint16_t>(control.Byte() % 10);
    digits += std::to_string(value);
  } else if (form == 3) {
    // Up to 30 digits: the value wraps as it is read.
    const std::size_t count = 1 + control.Byte() % 30;
    unsigned v = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned d = control.Byte() % 10;
      digits += static_cast<char>('0' + d);
      v = (v * 10 + d) & 0xFFFF;
    }
    value = static_cast<std::uint16_t>(v);
  } else {
    value = static_cast<std::uint16_t>(control.Byte() | (control.Byte() << 8));
    digits += std::to_string(value);
  }
  return digits;
}

// Builds one of the documented forms and checks how it reads.
void CheckDocumentedForm(Control& control) {
  TFidoAddr expected;
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
  std::string text;
  const unsigned form = control.Byte() % 8;
  switch (form) {
    case 0:  // zone:net/node.point
      text = Number(control, zone) + ":" + Number(control, net) + "/" + Number(control, node) + "." +
             Number(control, point);
      expected = {zone, net, node, point};
      break;
    case 1:  // zone:net/node
      text = Number(control, zone) + ":" + Number(control, net) + "/" + Number(control, node);
      expected = {zone, net, node, 0};
      break;
    case 2:  // net/node
      text = Number(control, net) + "/" + Number(control, node);
      expected = {0, net, node, 0};
      break;
    case 3:  // /node
      text = "/" + Number(control, node);
      expected = {0, 0, node, 0};
      break;
    case 4:  // node
      text = Number(control, node);
      expected = {0, 0, node, 0};
      break;
    case 5:  // .point
      text = "." + Number(control, point);
      expected = {0, 0, 0, point};
      break;
    case 6:  // node.point
      text = Number(control, node) + "." + Number(control, point);
      expected = {0, 0, node, point};
      break;
    default:  // zone:net
      text = Number(control, zone) + ":" + Number(control, net);
      expected = {zone, net, 0, 0};
      break;
  }
  Expect(text, fido::StrToAddr(text), expected, "a documented form");
  // A domain, or a word after a blank: ignored, except that a lone number standing right
  // before it is dropped.
  const TFidoAddr after = form == 4 ? TFidoAddr{} : expected;
  const std::string tails[] = {"@fidonet", "@" + control.Pick({"x", "1:2/3.4", ""}), " 1:2/3.4", "\t",
                               ",2:3/4"};
  for (const std::string& tail : tails)
    Expect(text + tail, fido::StrToAddr(text + tail), after, "a form with a tail");
  if (form != 0 && form != 5 && form != 6) {
    // After a point number nothing counts; without one, ".0" and "." add nothing.
    Expect(text + ".0", fido::StrToAddr(text + ".0"), expected, "a form with point 0");
  }
}

}  // namespace
}  // namespace ps::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ps::fuzz;
  using namespace ps::fido;
  if (size > 4096) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const TFidoAddr addr = StrToAddr(text);
  Expect(AddrToStr(addr), StrToAddr(AddrToStr(addr)), addr, "a printed address");
  if (size >= 8) {
    const auto part = [data](std::size_t i) {
      return static_cast<std::uint16_t>(data[i] | (data[i + 1] << 8));
    };
    const TFidoAddr raw = SetAddr(part(0), part(2), part(4), part(6));
    Expect(AddrToStr(raw), StrToAddr(AddrToStr(raw)), raw, "a printed address");
  }

  // Whatever follows the first character that has no place in an address is not read.
  const std::string_view untilNul = text.substr(0, text.find('\0'));
  for (std::size_t i = 0; i < untilNul.size(); ++i) {
    if (IsAddressChar(untilNul[i])) continue;
    const std::string other = std::string(untilNul.substr(0, i + 1)) + "2:450/100.5";
    Expect(other, StrToAddr(other), addr, "the text up to its first stranger");
    break;
  }

  for (unsigned flags = 0; flags < 32; ++flags) {
    if (MaskAddrStr(text, flags) != AddrToStr(MaskAddr(addr, flags))) Fail("MaskAddrStr with %u", flags);
    const int part = (flags & kAddrZone) != 0    ? addr.zone
                     : (flags & kAddrNet) != 0   ? addr.net
                     : (flags & kAddrNode) != 0  ? addr.node
                     : (flags & kAddrPoint) != 0 ? addr.point
                                                 : -1;
    if (AddrPart(text, flags) != part)
      Fail("AddrPart with %u gave %d, not %d", flags, AddrPart(text, flags), part);
  }
  if (NodeAddrStr(text) != MaskAddrStr(text, kAddrPoint)) Fail("NodeAddrStr");

  Control control(data, size);
  CheckDocumentedForm(control);
  return 0;
}
