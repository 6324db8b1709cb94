#include "host/rar/crypt20.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "host/rar/crc32.h"

namespace ps::host::rar {
namespace {

// The CRC-32 table (reflected polynomial 0xEDB88320): both ciphers draw their key mixing
// from it.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320U : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// The RAR 2.0 substitution table before the password shuffles it.
constexpr std::array<std::uint8_t, 256> kInitialSubst = {
    215, 19,  149, 35,  73,  197, 192, 205, 249, 28,  16,  119, 48,  221, 2,   42,  232, 1,   177, 233,
    14,  88,  219, 25,  223, 195, 244, 90,  87,  239, 153, 137, 255, 199, 147, 70,  92,  66,  246, 13,
    216, 40,  62,  29,  217, 230, 86,  6,   71,  24,  171, 196, 101, 113, 218, 123, 93,  91,  163, 178,
    202, 67,  44,  235, 107, 250, 75,  234, 49,  167, 125, 211, 83,  114, 157, 144, 32,  193, 143, 36,
    158, 124, 247, 187, 89,  214, 141, 47,  121, 228, 61,  130, 213, 194, 174, 251, 97,  110, 54,  229,
    115, 57,  152, 94,  105, 243, 212, 55,  209, 245, 63,  11,  164, 200, 31,  156, 81,  176, 227, 21,
    76,  99,  139, 188, 127, 17,  248, 51,  207, 120, 189, 210, 8,   226, 41,  72,  183, 203, 135, 165,
    166, 60,  98,  7,   122, 38,  155, 170, 69,  172, 252, 238, 39,  134, 59,  128, 236, 27,  240, 80,
    131, 3,   85,  206, 145, 79,  154, 142, 159, 220, 201, 133, 74,  64,  20,  129, 224, 185, 138, 103,
    173, 182, 43,  34,  254, 82,  198, 151, 231, 180, 58,  10,  118, 26,  102, 12,  50,  132, 22,  191,
    136, 111, 162, 179, 45,  4,   148, 108, 161, 56,  78,  126, 242, 222, 15,  175, 146, 23,  33,  241,
    181, 190, 77,  225, 0,   46,  169, 186, 68,  95,  237, 65,  53,  208, 253, 168, 9,   18,  100, 52,
    116, 184, 160, 96,  109, 37,  30,  106, 140, 104, 150, 5,   204, 117, 112, 84};

constexpr std::array<std::uint32_t, 4> kInitialKey20 = {0xD3A3B879U, 0x3F6D12F7U, 0x7515A235U, 0xA4E7F123U};
constexpr int kRounds20 = 32;

std::uint32_t Load32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void Store32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

Rar20Cipher::Rar20Cipher(std::string_view password) : key_(kInitialKey20), subst_(kInitialSubst) {
  const auto at = [&](std::size_t i) -> unsigned {
    return i < password.size() ? static_cast<unsigned char>(password[i]) : 0U;
  };
  // The password shuffles the substitution table, two bytes at a time (an odd last byte
  // paired with 0), in 256 passes.
  for (unsigned pass = 0; pass < 256; ++pass) {
    for (std::size_t i = 0; i < password.size(); i += 2) {
      std::uint32_t n1 = kCrcTable[(at(i) - pass) & 0xFFU] & 0xFFU;
      const std::uint32_t n2 = kCrcTable[(at(i + 1) + pass) & 0xFFU] & 0xFFU;
      for (std::size_t k = 1; n1 != n2; n1 = (n1 + 1) & 0xFFU, ++k) {
        std::swap(subst_[n1], subst_[(n1 + i + k) & 0xFFU]);
      }
    }
  }
  // Then the password itself, zero-padded to whole blocks, is encrypted once: only the
  // key words it leaves behind are kept.
  for (std::size_t i = 0; i < password.size(); i += kBlockSize) {
    std::array<std::uint8_t, kBlockSize> block{};
    const std::size_t n = std::min(kBlockSize, password.size() - i);
    std::memcpy(block.data(), password.data() + i, n);
    EncryptBlock(block.data());
  }
}

void Rar20Cipher::Decrypt(std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i + kBlockSize <= size; i += kBlockSize) DecryptBlock(data + i);
}

void Rar20Cipher::Encrypt(std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i + kBlockSize <= size; i += kBlockSize) EncryptBlock(data + i);
}

std::uint32_t Rar20Cipher::Substitute(std::uint32_t w) const {
  return std::uint32_t{subst_[w & 0xFFU]} | std::uint32_t{subst_[(w >> 8) & 0xFFU]} << 8 |
         std::uint32_t{subst_[(w >> 16) & 0xFFU]} << 16 | std::uint32_t{subst_[w >> 24]} << 24;
}

// Both directions run the same rounds, decryption with the round keys in reverse order.
void Rar20Cipher::Rounds(std::uint8_t* block, bool forward) const {
  std::uint32_t a = Load32(block) ^ key_[0];
  std::uint32_t b = Load32(block + 4) ^ key_[1];
  std::uint32_t c = Load32(block + 8) ^ key_[2];
  std::uint32_t d = Load32(block + 12) ^ key_[3];
  for (int round = 0; round < kRounds20; ++round) {
    const std::uint32_t k = key_[static_cast<std::size_t>(forward ? round : kRounds20 - 1 - round) & 3];
    const std::uint32_t newC = a ^ Substitute((c + std::rotl(d, 11)) ^ k);
    const std::uint32_t newD = b ^ Substitute((d ^ std::rotl(c, 17)) + k);
    a = c;
    b = d;
    c = newC;
    d = newD;
  }
  Store32(block, c ^ key_[0]);
  Store32(block + 4, d ^ key_[1]);
  Store32(block + 8, a ^ key_[2]);
  Store32(block + 12, b ^ key_[3]);
}

void Rar20Cipher::EncryptBlock(std::uint8_t* block) {
  Rounds(block, true);
  TakeIn(block);
}

void Rar20Cipher::DecryptBlock(std::uint8_t* block) {
  std::array<std::uint8_t, kBlockSize> cipherText;
  std::memcpy(cipherText.data(), block, kBlockSize);
  Rounds(block, false);
  TakeIn(cipherText.data());
}

// The key words change with every block: each takes in the CRC table entries of every
// fourth byte of the ciphertext.
void Rar20Cipher::TakeIn(const std::uint8_t* cipherBlock) {
  for (std::size_t i = 0; i < kBlockSize; i += 4) {
    for (std::size_t w = 0; w < 4; ++w) key_[w] ^= kCrcTable[cipherBlock[i + w]];
  }
}

Rar15Cipher::Rar15Cipher(std::string_view password) {
  // The CRC register after the password, without the final inversion.
  const std::uint32_t crc = ~Crc32(0, password.data(), password.size());
  key_[0] = static_cast<std::uint16_t>(crc);
  key_[1] = static_cast<std::uint16_t>(crc >> 16);
  for (const char ch : password) {
    const auto p = static_cast<unsigned char>(ch);
    key_[2] = static_cast<std::uint16_t>(key_[2] ^ p ^ kCrcTable[p]);
    key_[3] = static_cast<std::uint16_t>(key_[3] + p + (kCrcTable[p] >> 16));
  }
}

void Rar15Cipher::Decrypt(std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    key_[0] = static_cast<std::uint16_t>(key_[0] + 0x1234U);
    const std::uint32_t t = kCrcTable[(key_[0] & 0x1FEU) >> 1];
    key_[1] = static_cast<std::uint16_t>(key_[1] ^ t);
    key_[2] = static_cast<std::uint16_t>(key_[2] - (t >> 16));
    key_[0] = static_cast<std::uint16_t>(key_[0] ^ key_[2]);
    key_[3] = static_cast<std::uint16_t>(std::rotr(key_[3], 1) ^ key_[1]);
    key_[3] = std::rotr(key_[3], 1);
    key_[0] = static_cast<std::uint16_t>(key_[0] ^ key_[3]);
    data[i] = static_cast<std::uint8_t>(data[i] ^ (key_[0] >> 8));
  }
}

}  // namespace ps::host::rar
