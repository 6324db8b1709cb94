#include "host/rar/dostime.h"

#include <ctime>

namespace ps::host::rar {

std::int64_t UnixTimeFromDos(std::uint32_t dosTime) {
  std::tm tm{};
  tm.tm_sec = static_cast<int>((dosTime & 0x1FU) * 2);
  tm.tm_min = static_cast<int>((dosTime >> 5) & 0x3FU);
  tm.tm_hour = static_cast<int>((dosTime >> 11) & 0x1FU);
  tm.tm_mday = static_cast<int>((dosTime >> 16) & 0x1FU);
  tm.tm_mon = static_cast<int>((dosTime >> 21) & 0x0FU) - 1;
  tm.tm_year = static_cast<int>(dosTime >> 25) + 80;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

std::uint32_t DosTimeFromUnix(std::int64_t unixTime) {
  const auto t = static_cast<std::time_t>(unixTime);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) return (1U << 21) | (1U << 16);
  if (tm.tm_year > 207) return 0xFF9FBF7DU;
  return static_cast<std::uint32_t>(tm.tm_year - 80) << 25 | static_cast<std::uint32_t>(tm.tm_mon + 1) << 21 |
         static_cast<std::uint32_t>(tm.tm_mday) << 16 | static_cast<std::uint32_t>(tm.tm_hour) << 11 |
         static_cast<std::uint32_t>(tm.tm_min) << 5 | static_cast<std::uint32_t>(tm.tm_sec / 2);
}

}  // namespace ps::host::rar
