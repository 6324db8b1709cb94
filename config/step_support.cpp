#include "config/step_support.h"

#include "host/codepage.h"
#include "host/paths.h"
#include "install/unarc.h"

namespace ps::config {

std::string Answer(const install::TUnarc& worker, settings::SettingId id) {
  return settings::ReadSetting(worker.Form(), id);
}

install::Installation& InstallationOf(install::TUnarc& worker) { return worker.Context(); }

std::string PackageFile(install::TUnarc& worker, std::string_view tail) {
  // A file that cannot be brought in is missing from the trial as it would not be from
  // the installation: the step then fails on it with the system's reason, as it would on
  // a file it cannot read.
  worker.Context().FetchForStep(tail);
  return host::PackagePath(worker.InstallDir(), tail);
}

}  // namespace ps::config
