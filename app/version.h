#pragma once
#include <string_view>

namespace ps::app {
inline constexpr std::string_view kVersion = "3.0";
// Shown in the window's caption and quoted by the letters after the version number.
inline constexpr std::string_view kPreReleaseLabel = "beta 1";
inline constexpr std::string_view kApplicationTitle = "Pointsmith";
}  // namespace ps::app
