#pragma once
// What every configuration step needs: the current answers and the package's file paths.
#include <string>
#include <string_view>

#include "config/tconfig.h"
#include "install/step_context.h"
#include "settings/settings.h"

namespace ps::install {
class Installation;
}  // namespace ps::install

namespace ps::config {

// The current value of a setting (Windows-1251), as its control holds it.
std::string Answer(const install::StepContext& step, settings::SettingId id);

// A file of the package: the installation's folder (StepContext::InstallDir, absolute and in the
// file system's spelling) followed directly by a fixed tail written with backslashes
// ("\T-MAIL\T-MAIL.CTL"), found regardless of letter case. In a dry run, whose folder
// holds only part of the real one, the real folder's file is brought in first
// (Installation::FetchForStep).
std::string PackageFile(const install::StepContext& step, std::string_view tail);

// The installation the step belongs to: every configurator hands it to its editor, so
// that a file the package did not just write is kept before its first edit.
install::Installation& InstallationOf(const install::StepContext& step);

// How a configurator opens a file that receives a password of the answers (a session,
// packet, echomail or file-echo password): once saved, only its owner may read it.
inline constexpr TConfig::Access kHoldsPasswords = TConfig::Access::OwnerOnly;

}  // namespace ps::config
