#pragma once
// The netmail letters left at the end of an installation.
#include <string_view>

namespace ps::install {
class TUnarc;
}

namespace ps::fido {

// The package's author as the letters name him when the package does not name its author
// (AUTHOR.INI at its top, written by pointsmith-pack --author). Neither stands for a real
// person or a real node: zone 9999 belongs to no FidoNet-style network.
inline constexpr std::string_view kAuthorName = "Pointsmith Author";
inline constexpr std::string_view kAuthorAddr = "9999:1/1";

// Writes the thank-you letter and, on request, the letter to the author and the file
// request to the boss, into the installation's netmail folder (\ECHO\MSG). Asks its two
// questions through the form's message boxes. Always returns true: a letter that cannot be
// written is skipped.
bool CreateLetters(install::TUnarc& worker);

}  // namespace ps::fido
