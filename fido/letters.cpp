// Placeholder until the letters land.
#include "fido/letters.h"

namespace ps::fido {
bool CreateLetters(install::TUnarc&) { return true; }
}  // namespace ps::fido
