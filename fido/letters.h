#pragma once
// The netmail letters left at the end of an installation.
namespace ps::install {
class TUnarc;
}

namespace ps::fido {
// Writes the thank-you letter and, on request, the letter to the author and the file
// request to the boss. Always returns true.
bool CreateLetters(install::TUnarc& worker);
}  // namespace ps::fido
