#include "host/rar/crypto.h"

#include <blake2.h>
#include <nettle/cbc.h>
#include <nettle/hmac.h>
#include <nettle/memxor.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace ps::host::rar {
namespace {

// UTF-16LE code units of UTF-8 text; malformed bytes count as U+FFFD.
std::vector<std::uint8_t> Utf16Le(std::string_view utf8) {
  std::vector<std::uint8_t> out;
  auto put = [&out](std::uint32_t u) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    std::uint32_t c = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
    }
    if (len > 1) {
      if (i + len <= utf8.size()) {
        c = b & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
      } else {
        len = utf8.size() - i;
      }
    }
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      put(0xD800 | (c >> 10));
      put(0xDC00 | (c & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

}  // namespace

Rar29Key DeriveRar29Key(std::string_view utf8Password, const std::uint8_t* salt) {
  std::vector<std::uint8_t> seed = Utf16Le(utf8Password);
  if (salt != nullptr) seed.insert(seed.end(), salt, salt + kRar29SaltSize);
  constexpr std::uint32_t kRounds = 0x40000;
  sha1_ctx sha;
  sha1_init(&sha);
  Rar29Key result;
  std::uint8_t digest[SHA1_DIGEST_SIZE];
  for (std::uint32_t i = 0; i < kRounds; ++i) {
    const std::uint8_t counter[3] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8),
                                     static_cast<std::uint8_t>(i >> 16)};
    sha1_update(&sha, seed.size(), seed.data());
    sha1_update(&sha, sizeof counter, counter);
    if (i % (kRounds / 16) == 0) {
      // One IV byte every 0x4000 rounds: the last digest byte of the hash so far.
      sha1_ctx copy = sha;
      sha1_digest(&copy, SHA1_DIGEST_SIZE, digest);
      result.iv[i / (kRounds / 16)] = digest[SHA1_DIGEST_SIZE - 1];
    }
  }
  sha1_digest(&sha, SHA1_DIGEST_SIZE, digest);
  // The key is the first four digest words, each in little-endian byte order.
  for (std::size_t w = 0; w < 4; ++w) {
    for (std::size_t b = 0; b < 4; ++b) result.key[w * 4 + b] = digest[w * 4 + 3 - b];
  }
  return result;
}

Rar5Keys DeriveRar5Keys(std::string_view utf8Password, const std::uint8_t* salt16, unsigned log2Count) {
  hmac_sha256_ctx mac;
  hmac_sha256_set_key(&mac, utf8Password.size(), reinterpret_cast<const std::uint8_t*>(utf8Password.data()));
  std::uint8_t u[SHA256_DIGEST_SIZE];
  const std::uint8_t blockIndex[4] = {0, 0, 0, 1};
  hmac_sha256_update(&mac, kRar5SaltSize, salt16);
  hmac_sha256_update(&mac, sizeof blockIndex, blockIndex);
  hmac_sha256_digest(&mac, sizeof u, u);
  std::uint8_t f[SHA256_DIGEST_SIZE];
  std::memcpy(f, u, sizeof f);
  // PBKDF2 with one block, carried on past the key's rounds for the two further values.
  auto rounds = [&](std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      hmac_sha256_update(&mac, sizeof u, u);
      hmac_sha256_digest(&mac, sizeof u, u);
      memxor(f, u, sizeof f);
    }
  };
  Rar5Keys keys;
  rounds((std::uint64_t{1} << log2Count) - 1);
  std::memcpy(keys.key.data(), f, 32);
  rounds(16);
  std::memcpy(keys.hashKey.data(), f, 32);
  rounds(16);
  for (std::size_t i = 0; i < sizeof f; ++i) keys.check[i % keys.check.size()] ^= f[i];
  return keys;
}

bool Rar5CheckRecordIntact(const std::uint8_t* record12) {
  sha256_ctx sha;
  sha256_init(&sha);
  sha256_update(&sha, 8, record12);
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&sha, sizeof digest, digest);
  return std::memcmp(digest, record12 + 8, 4) == 0;
}

std::uint32_t TweakCrc32(std::uint32_t crc, const Bytes32& hashKey) {
  const std::uint8_t raw[4] = {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                               static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)};
  hmac_sha256_ctx mac;
  hmac_sha256_set_key(&mac, hashKey.size(), hashKey.data());
  hmac_sha256_update(&mac, sizeof raw, raw);
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  hmac_sha256_digest(&mac, sizeof digest, digest);
  std::uint32_t result = 0;
  for (std::size_t i = 0; i < sizeof digest; ++i) result ^= std::uint32_t{digest[i]} << ((i & 3) * 8);
  return result;
}

Bytes32 TweakBlake2sp(const Bytes32& digest, const Bytes32& hashKey) {
  hmac_sha256_ctx mac;
  hmac_sha256_set_key(&mac, hashKey.size(), hashKey.data());
  hmac_sha256_update(&mac, digest.size(), digest.data());
  Bytes32 result;
  hmac_sha256_digest(&mac, result.size(), result.data());
  return result;
}

AesCbc::AesCbc(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* iv16, bool encrypt)
    : encrypt_(encrypt), keySize_(keySize) {
  std::memcpy(chain_.data(), iv16, chain_.size());
  if (keySize_ == 16) {
    encrypt ? aes128_set_encrypt_key(&ctx128_, key) : aes128_set_decrypt_key(&ctx128_, key);
  } else {
    encrypt ? aes256_set_encrypt_key(&ctx256_, key) : aes256_set_decrypt_key(&ctx256_, key);
  }
}

void AesCbc::Process(std::uint8_t* data, std::size_t size) {
  size -= size % AES_BLOCK_SIZE;
  if (size == 0) return;
  if (keySize_ == 16) {
    auto f = encrypt_ ? reinterpret_cast<nettle_cipher_func*>(aes128_encrypt)
                      : reinterpret_cast<nettle_cipher_func*>(aes128_decrypt);
    encrypt_ ? cbc_encrypt(&ctx128_, f, AES_BLOCK_SIZE, chain_.data(), size, data, data)
             : cbc_decrypt(&ctx128_, f, AES_BLOCK_SIZE, chain_.data(), size, data, data);
  } else {
    auto f = encrypt_ ? reinterpret_cast<nettle_cipher_func*>(aes256_encrypt)
                      : reinterpret_cast<nettle_cipher_func*>(aes256_decrypt);
    encrypt_ ? cbc_encrypt(&ctx256_, f, AES_BLOCK_SIZE, chain_.data(), size, data, data)
             : cbc_decrypt(&ctx256_, f, AES_BLOCK_SIZE, chain_.data(), size, data, data);
  }
}

struct Blake2sp::State {
  blake2sp_state s;
};

Blake2sp::Blake2sp() : state_(std::make_unique<State>()) { blake2sp_init(&state_->s, 32); }
Blake2sp::~Blake2sp() = default;

void Blake2sp::Update(const void* data, std::size_t size) {
  blake2sp_update(&state_->s, static_cast<const std::uint8_t*>(data), size);
}

Bytes32 Blake2sp::Final() {
  Bytes32 out;
  blake2sp_final(&state_->s, out.data(), out.size());
  return out;
}

bool RandomBytes(std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::getrandom(out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace ps::host::rar
