#pragma once
// DOS date and time (local time, two-second steps, 1980 to 2107) as RAR 1.5-4.x headers
// keep the modification time.
#include <cstdint>

namespace ps::host::rar {

// Seconds since 1970 (UTC) for a DOS date and time.
std::int64_t UnixTimeFromDos(std::uint32_t dosTime);
// The DOS date and time of a moment; clamped to 1980-01-01 00:00 and 2107-12-31 23:59:58.
std::uint32_t DosTimeFromUnix(std::int64_t unixTime);

}  // namespace ps::host::rar
