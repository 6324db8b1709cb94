#include "host/rar/crc32.h"

#include <libdeflate.h>

namespace ps::host::rar {

// libdeflate's CRC-32 is the same checksum, computed with the processor's carry-less
// multiplication where it has one: entry data flows through it several times faster than
// through a table loop, so checking a large package costs little next to copying it.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  return libdeflate_crc32(crc, data, size);
}

}  // namespace ps::host::rar
