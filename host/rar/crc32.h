#pragma once
// CRC-32 (IEEE 802.3, reflected, polynomial 0xEDB88320): the checksum RAR archives keep of
// every entry's data and of their headers.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ps::host::rar {

// Continues a CRC over `size` more bytes; start with crc = 0.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);
inline std::uint32_t Crc32(std::string_view bytes) { return Crc32(0, bytes.data(), bytes.size()); }

}  // namespace ps::host::rar
