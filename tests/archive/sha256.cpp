#include "tests/archive/sha256.h"

#include <nettle/sha2.h>

#include <cstdint>
#include <fstream>
#include <vector>

namespace ps::test {

namespace {

std::string Finish(sha256_ctx& ctx) {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static const char* const kDigits = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

}  // namespace

std::string Sha256Hex(std::string_view data) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
  return Finish(ctx);
}

std::string Sha256FileHex(const std::string& path, std::uint64_t& size) {
  size = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  sha256_ctx ctx;
  sha256_init(&ctx);
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    sha256_update(&ctx, n, reinterpret_cast<const std::uint8_t*>(buffer.data()));
    size += n;
  }
  if (in.bad()) return {};
  return Finish(ctx);
}

}  // namespace ps::test
