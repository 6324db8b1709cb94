#pragma once
// SHA-256 of test data, to compare unpacked files with their published checksums.
#include <string>
#include <string_view>

namespace ps::test {

// Lower-case hex digest.
std::string Sha256Hex(std::string_view data);

}  // namespace ps::test
