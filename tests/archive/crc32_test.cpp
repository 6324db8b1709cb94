// The CRC-32 of entry data and headers.
#include "host/rar/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace ps::test {
namespace {

using host::rar::Crc32;

TEST(RarCrc32, KnownValuesAndContinuation) {
  EXPECT_EQ(Crc32(""), 0U);
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926U);  // the check value of CRC-32/ISO-HDLC
  EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339U);
  // Going on over uneven pieces gives the CRC of the whole.
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + (i >> 9));
  std::uint32_t crc = 0;
  for (std::size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 + 1) {
    const std::size_t n = std::min(piece, data.size() - at);
    crc = Crc32(crc, data.data() + at, n);
  }
  EXPECT_EQ(crc, Crc32(data));
}

}  // namespace
}  // namespace ps::test
