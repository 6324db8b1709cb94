#pragma once
// One operation per configuration step of the installation. Each reads the answers from
// the form through the worker and returns true when its files were configured.
namespace ps::install {
class StepContext;
class TUnarc;
}  // namespace ps::install

namespace ps::config {
bool ConfigureTMail(install::TUnarc& worker);
bool ConfigureGoldED(install::TUnarc& worker);
bool ConfigureParToss(install::TUnarc& worker);
bool ConfigureFilin(install::TUnarc& worker);
bool ConfigureFastUUE(install::TUnarc& worker);
bool ConfigureAka(install::TUnarc& worker);
bool CompileNodelist(const install::StepContext& step);
}  // namespace ps::config
