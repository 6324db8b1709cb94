#pragma once
// What every configuration step needs besides its context: the package's file paths and
// an editor that works for the step.
#include <string>
#include <string_view>

#include "config/tconfig.h"
#include "install/step_context.h"
#include "settings/settings.h"

namespace ps::config {

// A file of the package: the installation's folder (StepContext::InstallDir, absolute and in the
// file system's spelling) followed directly by a fixed tail written with backslashes
// ("\T-MAIL\T-MAIL.CTL"), found regardless of letter case. In a dry run, whose folder
// holds only part of the real one, the real folder's file is brought in first
// (Installation::FetchForStep).
std::string PackageFile(const install::StepContext& step, std::string_view tail);

// Makes `cfg` the step's editor: it reports to the step's record, and a file the package
// did not just write is kept (through the step's installation) before its first edit.
void EditForStep(TConfig& cfg, const install::StepContext& step);

// How a configurator opens a file that receives a password of the answers (a session,
// packet, echomail or file-echo password): once saved, only its owner may read it.
inline constexpr TConfig::Access kHoldsPasswords = TConfig::Access::OwnerOnly;

}  // namespace ps::config
