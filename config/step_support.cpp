#include "config/step_support.h"

#include "host/paths.h"
#include "install/installation.h"
#include "install/step_context.h"

namespace ps::config {

void EditForStep(TConfig& cfg, const install::StepContext& step) {
  cfg.ReportTo(&step.Log());
  cfg.SetInstallation(&step.Files());
}

std::string PackageFile(const install::StepContext& step, std::string_view tail) {
  // A file that cannot be brought in is missing from the trial as it would not be from
  // the installation: the step then fails on it with the system's reason, as it would on
  // a file it cannot read.
  step.Files().FetchForStep(tail);
  return host::PackagePath(step.InstallDir(), tail);
}

}  // namespace ps::config
