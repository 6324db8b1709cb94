#pragma once
// What every configuration step needs: the current answers and the package's file paths.
#include <string>
#include <string_view>

#include "config/tconfig.h"
#include "install/unarc.h"
#include "settings/settings.h"

namespace ps::install {
class Installation;
class TUnarc;
}  // namespace ps::install

namespace ps::config {

// The current value of a setting, read from its control through the worker's window.
std::string Answer(const install::TUnarc& worker, settings::SettingId id);

// A file of the package: the installation's folder (TUnarc::InstallDir, absolute and in the
// file system's spelling) followed directly by a fixed tail written with backslashes
// ("\T-MAIL\T-MAIL.CTL"), found regardless of letter case. In a dry run, whose folder
// holds only part of the real one, the real folder's file is brought in first
// (Installation::FetchForStep).
std::string PackageFile(install::TUnarc& worker, std::string_view tail);

// The installation the worker carries out: every configurator hands it to its editor, so
// that a file the package did not just write is kept before its first edit.
install::Installation& InstallationOf(install::TUnarc& worker);

// How a configurator opens a file that receives a password of the answers (a session,
// packet, echomail or file-echo password): once saved, only its owner may read it.
inline constexpr TConfig::Access kHoldsPasswords = TConfig::Access::OwnerOnly;

}  // namespace ps::config
