#include "config/step_support.h"

#include "host/codepage.h"
#include "host/paths.h"
#include "install/unarc.h"

namespace ps::config {

std::string Answer(const install::TUnarc& worker, settings::SettingId id) {
  return settings::ReadSetting(worker.Form(), id);
}

std::string PackageFile(const install::TUnarc& worker, std::string_view tail) {
  // The answer is Windows-1251 text; the file system spells names in UTF-8.
  return host::PackagePath(host::AnsiToUtf8(Answer(worker, settings::SettingId::MainInstallDir)), tail);
}

}  // namespace ps::config
