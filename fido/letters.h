#pragma once
// The netmail letters left at the end of an installation.
#include <string_view>

namespace ps::install {
class StepContext;
}

namespace ps::fido {

// The package's author as the letters name him when the package does not name its author
// (AUTHOR.INI at its top, written by pointsmith-pack --author). Neither stands for a real
// person or a real node: zone 9999 belongs to no FidoNet-style network.
inline constexpr std::string_view kAuthorName = "Pointsmith Author";
inline constexpr std::string_view kAuthorAddr = "9999:1/1";

// Writes the thank-you letter and, on request, the letter to the author and the file
// request to the boss, into the installation's netmail folder (\ECHO\MSG). Asks its two
// questions through the installation's message boxes. A letter that cannot be written is
// skipped and the others are still written; the result is true only when every letter the
// step had to write was written (the installation's log names the ones that were not).
bool CreateLetters(const install::StepContext& installation);

}  // namespace ps::fido
