// The RAR reader's ciphers on any bytes that hold encrypted entries or headers: every entry
// tested (into memory) with the package password, and, when that one does not fit, with the
// passwords of the encrypted test archives in turn, so that their decryption paths are
// reached. Plain archives are left to the other targets. The keys come from the fuzzing
// build's cache (host/rar/keys.cpp), so an input pays a key derivation only for a salt
// not seen before.
#include <iterator>

#include "fuzz/rar_support.h"

namespace {
constexpr const char* kPasswords[] = {"Ruby 4", "password", "12345678", "password2"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ps::fuzz;
  if (size > (1U << 20)) return -1;
  static MemoryArchive archive;
  const std::string& path = archive.Set(std::string_view(reinterpret_cast<const char*>(data), size));
  const TestPass list = RunTestPass(path, RAR_OM_LIST, RAR_SKIP, nullptr);
  if (!list.wantsPassword) return 0;
  for (const char* password : kPasswords) {
    const TestPass test = RunTestPass(path, RAR_OM_EXTRACT, RAR_TEST, password);
    // Encrypted headers are read only with the password: then nothing is to compare.
    if (list.endCode != ERAR_MISSING_PASSWORD) CheckSameHeaders(list, test, "the list mode and the password");
    if (!test.passwordFailed) break;
  }
  return 0;
}
