// The RAR reader's ciphers on any bytes that hold encrypted entries or headers: every
// encrypted entry tested (into memory) with the package password, and, when that one does
// not fit, with those passwords of the encrypted test archives that may fit (TryPasswords
// in rar_support.h), so that their decryption paths are reached. Plain archives and
// entries are left to the other targets.
// Keys are derived in earnest only for the seeds' salts, once each (host/rar/keys.h);
// fuzzed salts get cheap stand-ins.
#include "fuzz/rar_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ps::fuzz::UseSeedKeys();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ps::fuzz;
  if (size > (1U << 20)) return -1;
  static MemoryArchive archive;
  const std::string& path = archive.Set(std::string_view(reinterpret_cast<const char*>(data), size));
  const Pass list = RunPass(path, {.mode = RAR_OM_LIST, .operation = RAR_SKIP});
  if (!list.wantsPassword) return 0;
  const bool headersEncrypted = list.endCode == ERAR_MISSING_PASSWORD;
  TryPasswords([&](std::size_t i, bool stopOnPasswordFailure) {
    const Pass test = RunPass(path, PasswordPass(i, RAR_TEST, headersEncrypted, stopOnPasswordFailure));
    // Encrypted headers are read only with the password: then nothing is to compare.
    if (!headersEncrypted) CheckSameHeaders(list, test, "the list mode and the password");
    return test;
  });
  return 0;
}
