// Key derivations against published vectors, and the ciphers round trip.
#include "host/rar/crypto.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/archive/archive_support.h"

namespace ps::test {
namespace {

using namespace ps::host::rar;

// Each byte becomes two lowercase digits, high nibble first, so 0x3c gives "3c"; this is the form
// the expected keys, IVs and check values are written in.
std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Reads pairs of hex digits into bytes; a trailing odd digit is dropped, and an empty string gives
// an empty result, which the key test turns into a null salt.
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
    // An empty salt goes in as a null pointer rather than as a pointer into an empty string; the
    // third case checks the key made that way.
    const Rar29Key k = DeriveRar29Key(
        c.password, salt.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(salt.data()));
    // Only the first 16 bytes of the key and of the IV are compared, as many as each expected
    // value spells out.
    EXPECT_EQ(Hex(k.key.data(), 16), c.key);
    EXPECT_EQ(Hex(k.iv.data(), 16), c.iv);
  }
}

// Password check values published with John the Ripper's RAR 5 format (salt, 2^15 rounds),
// and the key of a password beyond ASCII against OpenSSL's PBKDF2 over its UTF-8 bytes:
// the RAR 5 key derivation takes the password as UTF-8, not in a code page.
TEST(RarCrypto, Rar5KeyDerivationMatchesPublishedVectorsAndTakesUtf8) {
  struct Case {
    const char* password;
    const char* salt;
    const char* check;
  } const cases[] = {
      {"password", "3726989e24fcf287ace9a12973c037b9", "9fc9d7769dc93e52"},
      {"openwall", "922c23f70fb38d81a56505bd54f39344", "6862fcec47944d14"},
      {"password", "922c23f70fb38d81a56505bd54f39344", "165549208eefdfc8"},
      {"rar", "ed9bd88cc649bd06bfd7dc418fcf5fbd", "92c584bec0ad2979"},
      {"win", "ed9bd88cc649bd06bfd7dc418fcf5fbd", "5c4361e549c999e1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    const std::string salt = Unhex(c.salt);
    const Rar5Keys k = DeriveRar5Keys(c.password, reinterpret_cast<const std::uint8_t*>(salt.data()), 15);
    EXPECT_EQ(Hex(k.check.data(), k.check.size()), c.check);
  }

  // Only the UTF-8 half needs the openssl program; the published vectors above have already run
  // when this skips.
  if (RunProgram({"openssl", "version"}) != 0) GTEST_SKIP() << "openssl is not installed";
  const std::string password = "пароль密码ü";
  const std::string salt = Unhex("00112233445566778899aabbccddeeff");
  std::string output;
  ASSERT_EQ(RunProgram(
                {"openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt", "pass:" + password,
                 "-kdfopt", "hexsalt:00112233445566778899aabbccddeeff", "-kdfopt", "iter:1024", "PBKDF2"},
                &output),
            0)
      << output;
  // Drops the separators and the newline, and lowercases the digits, so that the output has the
  // same form as Hex gives.
  std::erase_if(output, [](char ch) { return ch == ':' || ch == '\n'; });
  for (char& ch : output) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // The 10 here and iter:1024 above agree: 2^10 = 1024 rounds.
  const Rar5Keys k = DeriveRar5Keys(password, reinterpret_cast<const std::uint8_t*>(salt.data()), 10);
  EXPECT_EQ(Hex(k.key.data(), k.key.size()), output);
}

TEST(RarCrypto, AesCbcRoundTripsAcrossCalls) {
  // Only the first bytes are set and the rest are zero; the 16-byte run uses the first half of the
  // same array.
  const std::uint8_t key[32] = {1, 2, 3};
  const std::uint8_t iv[16] = {9, 8, 7};
  std::uint8_t data[64];
  for (int i = 0; i < 64; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  std::uint8_t work[64];
  std::copy(data, data + 64, work);
  // work is not reset between key sizes: a correct round trip leaves it equal to data again, so
  // the 32-byte pass starts from the plaintext as well.
  for (std::size_t keySize : {16u, 32u}) {
    AesCbc enc(key, keySize, iv, true);
    enc.Process(work, 64);
    EXPECT_NE(Hex(work, 64), Hex(data, 64));
    AesCbc dec(key, keySize, iv, false);
    // Two calls of 32 bytes, two blocks each, show that the chaining state carries over between
    // calls; a decryptor that restarted from the IV would garble the second half.
    dec.Process(work, 32);
    dec.Process(work + 32, 32);
    EXPECT_EQ(Hex(work, 64), Hex(data, 64));
  }
}

}  // namespace
}  // namespace ps::test
