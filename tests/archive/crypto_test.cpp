// Key derivations against published vectors, and the ciphers round trip.
#include "host/rar/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace ps::test {
namespace {

using namespace ps::host::rar;

std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::string Unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

TEST(RarCrypto, Rar29KeyDerivationMatchesKnownVectors) {
  struct Case {
    const char* password;
    const char* salt;  // hex, "" for none
    const char* key;
    const char* iv;
  };
  const Case cases[] = {
      {"Ruby 4", "89e680bbf2f02614", "7e9b3736d33eb63996a8fdf50dd007e7", "00a8fd435d255a0c7b7a2efdbfc16193"},
      {"Ruby 4", "63ff824d23f0a4b8", "4c2a4e92420d809288c7b6309059277c", "44265c15441fde1a710e3cb0cf73c3d8"},
      {"Ruby 4", "", "0883cfec0bc4c387e6031fe239508005", "57c01599f4e0d0a12f442e7a901f0ef1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.password) + "/" + c.salt);
    const std::string salt = Unhex(c.salt);
    const Rar29Key k = DeriveRar29Key(
        c.password, salt.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(salt.data()));
    EXPECT_EQ(Hex(k.key.data(), 16), c.key);
    EXPECT_EQ(Hex(k.iv.data(), 16), c.iv);
  }
}

TEST(RarCrypto, AesCbcRoundTripsAcrossCalls) {
  const std::uint8_t key[32] = {1, 2, 3};
  const std::uint8_t iv[16] = {9, 8, 7};
  std::uint8_t data[64];
  for (int i = 0; i < 64; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  std::uint8_t work[64];
  std::copy(data, data + 64, work);
  for (std::size_t keySize : {16u, 32u}) {
    AesCbc enc(key, keySize, iv, true);
    enc.Process(work, 64);
    EXPECT_NE(Hex(work, 64), Hex(data, 64));
    AesCbc dec(key, keySize, iv, false);
    dec.Process(work, 32);
    dec.Process(work + 32, 32);
    EXPECT_EQ(Hex(work, 64), Hex(data, 64));
  }
}

}  // namespace
}  // namespace ps::test
