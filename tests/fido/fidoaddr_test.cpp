#include "fido/fidoaddr.h"

#include <gtest/gtest.h>

#include <string>

namespace ps::fido {
namespace {

using namespace std::string_literals;

struct ParseCase {
  std::string text;
  TFidoAddr addr;
  std::string formatted;
};

// How every kind of address text reads, and how the result prints.
TEST(FidoAddr, ReadsAndFormatsEveryKindOfText) {
  const ParseCase cases[] = {
      // The usual forms.
      {"2:450/100.5@fidonet", {2, 450, 100, 5}, "2:450/100.5"},
      {"2:450/100", {2, 450, 100, 0}, "2:450/100"},
      {"450/100", {0, 450, 100, 0}, "0:450/100"},
      {"/100", {0, 0, 100, 0}, "0:0/100"},
      {"100", {0, 0, 100, 0}, "0:0/100"},
      {"100.5", {0, 0, 100, 5}, "0:0/100.5"},
      {".5", {0, 0, 0, 5}, "0:0/0.5"},
      {"2:450", {2, 450, 0, 0}, "2:450/0"},
      {"2:450/100.", {2, 450, 100, 0}, "2:450/100"},
      {"1/2/3", {0, 1, 3, 0}, "0:1/3"},
      {"0:0/0.0", {0, 0, 0, 0}, "0:0/0"},
      {"", {0, 0, 0, 0}, "0:0/0"},
      // A point of 0 is never printed.
      {"2:450/100.0", {2, 450, 100, 0}, "2:450/100"},
      // The domain never matters; a bare number right before '@' is not used.
      {"2:450/100@fidonet", {2, 450, 100, 0}, "2:450/100"},
      {"2:450/100.5@othernet.org", {2, 450, 100, 5}, "2:450/100.5"},
      {"100@fidonet", {0, 0, 0, 0}, "0:0/0"},
      {"@2:450/100", {0, 0, 0, 0}, "0:0/0"},
      // Nothing after the point number counts.
      {"2:450/100.5.7", {2, 450, 100, 5}, "2:450/100.5"},
      {"2:450/100.5/9", {2, 450, 100, 5}, "2:450/100.5"},
      // A separator at the very end leaves its part as it was; one followed by no digits
      // gives 0.
      {"1:2:", {1, 2, 0, 0}, "1:2/0"},
      {"2:450/", {2, 450, 0, 0}, "2:450/0"},
      {"2:450/:7", {2, 7, 0, 0}, "2:7/0"},
      {"2:.5", {2, 0, 0, 5}, "2:0/0.5"},
      {"2:450/100./", {2, 450, 100, 0}, "2:450/100"},
      // A later number for the same part replaces the earlier one.
      {"2:450/100/200", {2, 450, 200, 0}, "2:450/200"},
      {"2:450:460/1", {2, 460, 1, 0}, "2:460/1"},
      // Low 16 bits; parts from 32768 to 65535 print as they are.
      {"70000", {0, 0, 4464, 0}, "0:0/4464"},
      {"65536:65535/65535.65535", {0, 65535, 65535, 65535}, "0:65535/65535.65535"},
      {"2:40000/1", {2, 40000, 1, 0}, "2:40000/1"},
      {"99999999999999999999:1/1", {65535, 1, 1, 0}, "65535:1/1"},
      {"007:0450/0100.05", {7, 450, 100, 5}, "7:450/100.5"},
      // Any other character ends the reading: what was read before it stays, a number
      // right before it is dropped.
      {"2:450/100 ", {2, 450, 100, 0}, "2:450/100"},
      {" 2:450/100", {0, 0, 0, 0}, "0:0/0"},
      {"2 :450/100", {0, 0, 0, 0}, "0:0/0"},
      {"2:450/100 .5", {2, 450, 100, 0}, "2:450/100"},
      {"2:4x50/100", {2, 4, 0, 0}, "2:4/0"},
      {"2:450/100,2:450/101", {2, 450, 100, 0}, "2:450/100"},
      {"-1", {0, 0, 0, 0}, "0:0/0"},
      {"2:-450/100", {2, 0, 0, 0}, "2:0/0"},
      {"fidonet", {0, 0, 0, 0}, "0:0/0"},
      {"2:450/100\t", {2, 450, 100, 0}, "2:450/100"},
      {"2:450/\xCF\xF0", {2, 450, 0, 0}, "2:450/0"},      // Cyrillic (Windows-1251)
      {"2:450/100\0.5"s, {2, 450, 100, 0}, "2:450/100"},  // a NUL ends the text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    const TFidoAddr got = StrToAddr(c.text);
    EXPECT_EQ(got.zone, c.addr.zone);
    EXPECT_EQ(got.net, c.addr.net);
    EXPECT_EQ(got.node, c.addr.node);
    EXPECT_EQ(got.point, c.addr.point);
    EXPECT_EQ(AddrToStr(got), c.formatted);
  }
}

// Each reading starts from zeros: nothing of an earlier address shows in a later one.
TEST(FidoAddr, NothingLeaksFromOneReadingIntoTheNext) {
  EXPECT_EQ(StrToAddr("2:450/100.5"), SetAddr(2, 450, 100, 5));
  EXPECT_EQ(StrToAddr("/7"), SetAddr(0, 0, 7, 0));
  EXPECT_EQ(StrToAddr(""), SetAddr(0, 0, 0, 0));
}

TEST(FidoAddr, MasksPicksAndNodeForms) {
  struct MaskCase {
    std::string text;
    unsigned flags;
    std::string masked;
  };
  const MaskCase masks[] = {
      {"2:450/100.5", kAddrPoint, "2:450/100"},
      {"2:450/100", kAddrPoint, "2:450/100"},
      {"2:450/100.5", kAddrZone | kAddrNet, "0:0/100.5"},
      {"2:450/100.5", 0, "2:450/100.5"},
      {"2:450/100.5", 15, "0:0/0"},
      {"2:450/100.5", 16 | kAddrNode, "2:450/0.5"},  // unknown bits do nothing
  };
  for (const auto& m : masks) {
    SCOPED_TRACE(m.text + " flags " + std::to_string(m.flags));
    EXPECT_EQ(MaskAddrStr(m.text, m.flags), m.masked);
  }
  EXPECT_EQ(MaskAddr(SetAddr(1, 2, 3, 4), kAddrNet | kAddrPoint), SetAddr(1, 0, 3, 0));

  EXPECT_EQ(NodeAddrStr("2:450/100.5@fidonet"), "2:450/100");
  EXPECT_EQ(NodeAddrStr("2:450/100"), "2:450/100");
  EXPECT_EQ(NodeAddrStr(".5"), "0:0/0");
  EXPECT_EQ(NodeAddrStr(std::string_view("2:40000/65535.1")), "2:40000/65535");

  struct PartCase {
    unsigned flags;
    int part;
  };
  const PartCase parts[] = {{0, -1}, {kAddrZone, 2}, {kAddrNet, 45000}, {kAddrNode, 100}, {kAddrPoint, 5},
                            {3, 2},  {12, 100},      {6, 45000},        {16, -1}};
  for (const auto& p : parts) {
    SCOPED_TRACE("flags " + std::to_string(p.flags));
    EXPECT_EQ(AddrPart("2:45000/100.5", p.flags), p.part);
  }
  EXPECT_EQ(AddrPart("100 ", kAddrNode), 0);
}

}  // namespace
}  // namespace ps::fido
