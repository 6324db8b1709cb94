#pragma once
// The ciphers of RAR 1.5 and RAR 2.0 for DOS, which no library carries: the RAR 2.0 block
// cipher (entries with unp_ver 20 and the encrypted flag, no salt) and the byte-wise RAR 1.5
// stream cipher (unp_ver 15). Both are keyed from the password bytes alone; their state runs
// on across the whole entry, so each entry gets its own instance.
//
// DecryptingSource (source.h) reads entries through them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "host/rar/source.h"

namespace ps::host::rar {

// RAR 2.0: 16-byte blocks, 32 Feistel rounds over a password-shuffled substitution table; the
// four key words take in every block of ciphertext after it is processed.
class Rar20Cipher {
 public:
  static constexpr std::size_t kBlockSize = 16;

  // `password`: the bytes exactly as the packer hashed them (DOS RAR: the OEM code page).
  explicit Rar20Cipher(std::string_view password);
  // Whole 16-byte blocks, in place; a tail shorter than a block is left as it is.
  void Decrypt(std::uint8_t* data, std::size_t size);
  void Encrypt(std::uint8_t* data, std::size_t size);

 private:
  void EncryptBlock(std::uint8_t* block);
  void DecryptBlock(std::uint8_t* block);
  void Rounds(std::uint8_t* block, bool forward) const;
  std::uint32_t Substitute(std::uint32_t word) const;
  void TakeIn(const std::uint8_t* cipherBlock);

  std::array<std::uint32_t, 4> key_{};
  std::array<std::uint8_t, 256> subst_{};
};

// RAR 1.5: a stream of key bytes XORed onto the data, one byte at a time, so encrypting and
// decrypting are the same operation and any number of bytes may be given per call.
class Rar15Cipher {
 public:
  explicit Rar15Cipher(std::string_view password);
  void Decrypt(std::uint8_t* data, std::size_t size);
  void Encrypt(std::uint8_t* data, std::size_t size) { Decrypt(data, size); }

 private:
  std::array<std::uint16_t, 4> key_{};
};

}  // namespace ps::host::rar
