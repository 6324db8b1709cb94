#include "host/rar/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace ps::host::rar {

// zlib's CRC-32 is the same checksum, and its braided loop runs about twice as fast as a
// plain slicing-by-8 table loop: entry data flows through it at disk speed.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* p = static_cast<const Bytef*>(data);
  uLong c = crc;
  // zlib counts in uInt: a larger range goes in pieces.
  constexpr std::size_t kMaxPiece = std::numeric_limits<uInt>::max();
  while (size > 0) {
    const std::size_t piece = std::min(size, kMaxPiece);
    c = ::crc32(c, p, static_cast<uInt>(piece));
    p += piece;
    size -= piece;
  }
  return static_cast<std::uint32_t>(c);
}

}  // namespace ps::host::rar
