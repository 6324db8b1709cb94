// Placeholder until the configurators land.
#include "config/configurators.h"

namespace ps::config {
bool ConfigureTMail(install::TUnarc&) { return false; }
bool ConfigureGoldED(install::TUnarc&) { return false; }
bool ConfigureParToss(install::TUnarc&) { return false; }
bool ConfigureFilin(install::TUnarc&) { return false; }
bool ConfigureFastUUE(install::TUnarc&) { return false; }
bool ConfigureAka(install::TUnarc&) { return false; }
bool CompileNodelist(install::TUnarc&) { return false; }
}  // namespace ps::config
