#include "config/step_support.h"

#include "host/codepage.h"
#include "host/paths.h"
#include "install/unarc.h"

namespace ps::config {

std::string Answer(const install::TUnarc& worker, settings::SettingId id) {
  return settings::ReadSetting(worker.Form(), id);
}

install::Installation& InstallationOf(install::TUnarc& worker) { return worker.Context(); }

std::string PackageFile(const install::TUnarc& worker, std::string_view tail) {
  return host::PackagePath(worker.InstallDir(), tail);
}

}  // namespace ps::config
