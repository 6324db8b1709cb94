// Placeholder until the configuration sequence lands.
#include "install/sequence.h"

namespace ps::install {
void RunConfiguration(TUnarc&) {}
}  // namespace ps::install
