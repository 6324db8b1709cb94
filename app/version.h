#pragma once
#include <string>
#include <string_view>

#include "pointsmith_version.h"  // the version set in CMakeLists.txt

namespace ps::app {
inline constexpr std::string_view kVersion = POINTSMITH_VERSION;
// Shown in the window's caption and quoted by the letters after the version number.
inline constexpr std::string_view kPreReleaseLabel = POINTSMITH_PRE_RELEASE;
// The Debian package's version: 3.0~beta1.
inline constexpr std::string_view kPackageVersion = POINTSMITH_PACKAGE_VERSION;
inline constexpr std::string_view kApplicationTitle = "Pointsmith";

// What --version prints: "pointsmith-unattended 3.0 (beta 1)", as the window's caption
// and its "О программе" show the version.
inline std::string VersionLine(std::string_view program) {
  std::string line = std::string(program) + " " + std::string(kVersion);
  if (!kPreReleaseLabel.empty()) line += " (" + std::string(kPreReleaseLabel) + ")";
  return line + "\n";
}
}  // namespace ps::app
