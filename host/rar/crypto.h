#pragma once
// The ciphers and key derivations of RAR archives, on Nettle's AES, SHA-1, SHA-256 and
// HMAC and libb2's BLAKE2sp. No primitive of our own lives here: only the ways RAR puts
// them together (key derivation rounds, checksum tweaks).
#include <nettle/aes.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ps::host::rar {

using Bytes16 = std::array<std::uint8_t, 16>;
using Bytes32 = std::array<std::uint8_t, 32>;

// RAR 2.9-4.x (AES-128): key and IV from the password and an optional 8-byte salt,
// 0x40000 rounds of SHA-1 over the UTF-16LE password, the salt and a round counter.
struct Rar29Key {
  Bytes16 key{};
  Bytes16 iv{};
};
inline constexpr std::size_t kRar29SaltSize = 8;
// `utf8Password`: the password as UTF-8; `salt`: 8 bytes or nullptr (no salt).
Rar29Key DeriveRar29Key(std::string_view utf8Password, const std::uint8_t* salt);

// RAR 5 (AES-256): PBKDF2-HMAC-SHA256 with 2^log2Count rounds gives the key; 16 and 32
// rounds more give the key of the checksum tweak and the password check value.
struct Rar5Keys {
  Bytes32 key{};
  Bytes32 hashKey{};
  std::array<std::uint8_t, 8> check{};
};
inline constexpr std::size_t kRar5SaltSize = 16;
inline constexpr unsigned kRar5MaxLog2Count = 24;  // RAR 5 refuses more
Rar5Keys DeriveRar5Keys(std::string_view utf8Password, const std::uint8_t* salt16, unsigned log2Count);
// True when the 12-byte check record (8 check bytes, 4 bytes of their SHA-256) is intact.
bool Rar5CheckRecordIntact(const std::uint8_t* record12);

// The stored checksum of an encrypted RAR 5 entry is the real one converted with the hash
// key: compare what is computed after converting it the same way.
std::uint32_t TweakCrc32(std::uint32_t crc, const Bytes32& hashKey);
Bytes32 TweakBlake2sp(const Bytes32& digest, const Bytes32& hashKey);

// AES in CBC mode over whole 16-byte blocks, the chain carried from call to call.
class AesCbc {
 public:
  // keySize 16 (AES-128) or 32 (AES-256).
  AesCbc(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* iv16, bool encrypt);
  // `size` must be a multiple of 16; in place.
  void Process(std::uint8_t* data, std::size_t size);

 private:
  bool encrypt_;
  std::size_t keySize_;
  aes128_ctx ctx128_{};
  aes256_ctx ctx256_{};
  Bytes16 chain_{};
};

// BLAKE2sp, 32-byte digest, as RAR 5 keeps it of entry data.
class Blake2sp {
 public:
  Blake2sp();
  ~Blake2sp();
  Blake2sp(const Blake2sp&) = delete;
  Blake2sp& operator=(const Blake2sp&) = delete;
  void Update(const void* data, std::size_t size);
  Bytes32 Final();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Fills `out` with bytes from the system's random source; false when it cannot be read.
bool RandomBytes(std::uint8_t* out, std::size_t size);

}  // namespace ps::host::rar
