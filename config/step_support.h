#pragma once
// What every configuration step needs: the current answers and the package's file paths.
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace ps::install {
class TUnarc;
}

namespace ps::config {

// The current value of a setting, read from its control through the worker's window.
std::string Answer(const install::TUnarc& worker, settings::SettingId id);

// A file of the package: the installation directory (converted from Windows-1251 to the
// file system's UTF-8) followed directly by a fixed tail written with backslashes
// ("\T-MAIL\T-MAIL.CTL"), found regardless of letter case.
std::string PackageFile(const install::TUnarc& worker, std::string_view tail);

}  // namespace ps::config
