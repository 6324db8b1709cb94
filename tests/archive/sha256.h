#pragma once
// SHA-256 of test data, to compare unpacked files with their published checksums.
#include <cstdint>
#include <string>
#include <string_view>

namespace ps::test {

// Lower-case hex digest.
std::string Sha256Hex(std::string_view data);
// Of a file's content, read in pieces (files of hundreds of MB are never held whole); its
// size goes to `size`. Empty when the file cannot be read.
std::string Sha256FileHex(const std::string& path, std::uint64_t& size);

}  // namespace ps::test
