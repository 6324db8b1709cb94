#pragma once
// What the RAR targets share: the input as an archive file that lives in memory, the
// passwords tried on encrypted entries, and one pass over the archive through the five
// operations the way the installation worker makes it, with the entries tested (decoded and
// checked into nothing) or written below a folder.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/rar/keys.h"
#include "host/unrar.h"

namespace ps::fuzz {

using namespace host::unrar;

// The input as a file: one file in memory, rewritten for every input, named through
// /proc/self/fd so that the reader opens it as any archive.
class MemoryArchive {
 public:
  MemoryArchive() : fd_(::memfd_create("ps-fuzz-rar", MFD_CLOEXEC)) {
    if (fd_ < 0) Fail("memfd_create failed");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryArchive() { ::close(fd_); }
  MemoryArchive(const MemoryArchive&) = delete;
  MemoryArchive& operator=(const MemoryArchive&) = delete;

  const std::string& Set(std::string_view bytes) {
    if (::ftruncate(fd_, 0) != 0) Fail("ftruncate failed");
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) Fail("pwrite failed");
      done += static_cast<std::size_t>(n);
    }
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

// The seed archives that tools/fuzz.sh gives the RAR targets: the shared RAR fixtures
// ($PS_SHARED_DIR, else the build's shared folder), the public archives of 16 KiB at most,
// the test archives and the kept findings.
inline const std::vector<std::string>& SeedFiles() {
  static const std::vector<std::string> files = [] {
    const char* env = std::getenv("PS_SHARED_DIR");
    const std::string shared = env != nullptr && *env != '\0' ? env : PS_SHARED_DIR;
    constexpr std::uintmax_t kPublicSeedMax = 16 * 1024;
    std::vector<std::string> all;
    for (const std::string& dir :
         {shared + "/fixtures/rar", shared + "/fixtures/rar-public",
          std::string(PS_SOURCE_DIR "/tests/archive/data"), std::string(PS_SOURCE_DIR "/fuzz/findings")}) {
      const bool isPublic = dir == shared + "/fixtures/rar-public";
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() != ".rar") continue;
        if (isPublic && entry.file_size(ec) > kPublicSeedMax) continue;
        all.push_back(entry.path());
      }
    }
    std::sort(all.begin(), all.end());
    return all;
  }();
  return files;
}

// Their bytes, one after the other.
inline const std::string& SeedBytes() {
  static const std::string bytes = [] {
    std::string all;
    for (const std::string& file : SeedFiles()) all += ReadWholeFile(file);
    if (all.empty()) std::fputs("warning: no seed archives found; every key is a stand-in\n", stderr);
    return all;
  }();
  return bytes;
}

// The salts (SaltId) of the keys derived in earnest since the pass last looked, and the
// number of keys asked for.
inline std::vector<std::string>& EarnestSalts() {
  static std::vector<std::string> salts;
  return salts;
}
inline std::size_t& KeysAsked() {
  static std::size_t count = 0;
  return count;
}

inline std::string SaltId(const host::rar::KeyRequest& request) {
  std::string id(1, request.rar5 ? '5' : '4');
  id.append(reinterpret_cast<const char*>(request.salt.data()), request.salt.size());
  return id;
}

// The fuzzing build's key policy (host/rar/keys.h): real keys for the salts of the seeds,
// at the iteration counts packers use; stand-ins for everything the fuzzer made up.
inline bool IsSeedKey(const host::rar::KeyRequest& request) {
  ++KeysAsked();
  if (request.rar5 && request.log2Count > 16) return false;
  const std::string_view salt(reinterpret_cast<const char*>(request.salt.data()), request.salt.size());
  if (SeedBytes().find(salt) == std::string::npos) return false;
  EarnestSalts().push_back(SaltId(request));
  return true;
}

// The package password first, then the passwords of the shared encrypted fixtures (the
// seeds), so that their decryption paths are reached too.
inline constexpr const char* kPasswords[] = {"Ruby 4", "password", "12345678", "password2"};

struct Pass {
  std::vector<std::string> names;        // FileName of every header read
  std::vector<int> results;              // RARProcessFile of each
  int endCode = -1;                      // what ended the headers; an open failure is 1000 + its code
  bool wantsPassword = false;            // an encrypted entry, or headers that need the password
  bool passwordFailed = false;           // an answer that says the password is missing or wrong
  bool stopped = false;                  // ended early (PassOptions::stopOnPasswordFailure)
  bool keyAsked = false;                 // a key was asked for (RAR 2.9 AES, RAR 5)
  std::vector<std::string> seedSalts;    // the seeds' salts (SaltId) whose keys were asked for
  std::vector<std::string> openedSalts;  // those under which a header or an entry read well
};

inline bool IsPasswordFailure(int result) {
  return result == ERAR_MISSING_PASSWORD || result == ERAR_BAD_PASSWORD;
}

// The results RARProcessFile may give when testing an entry.
inline bool IsTestResult(int r) {
  switch (r) {
    case ERAR_SUCCESS:
    case ERAR_NO_MEMORY:
    case ERAR_BAD_DATA:
    case ERAR_BAD_ARCHIVE:
    case ERAR_UNKNOWN_FORMAT:
    case ERAR_EOPEN:
    case ERAR_EREAD:
    case ERAR_MISSING_PASSWORD:
    case ERAR_BAD_PASSWORD:
    case ERAR_LARGE_DICT:
    case ERAR_UNKNOWN_ENCRYPTION:
      return true;
    default:
      return false;
  }
}

inline void CheckHeader(const RARHeaderData& hd, const std::string& archive) {
  if (std::memchr(hd.FileName, 0, sizeof hd.FileName) == nullptr) Fail("FileName is not terminated");
  if (std::memchr(hd.ArcName, 0, sizeof hd.ArcName) == nullptr) Fail("ArcName is not terminated");
  if (archive.size() < sizeof hd.ArcName && archive != hd.ArcName) Fail("ArcName is not the archive's name");
}

// How one pass goes over the archive.
struct PassOptions {
  int mode = RAR_OM_EXTRACT;
  int operation = RAR_TEST;  // given to every entry
  const char* password = nullptr;
  const char* dest = nullptr;  // the folder RAR_EXTRACT writes to
  // Entries that are not encrypted are skipped (the plain-data targets decode them).
  bool encryptedOnly = false;
  // The pass ends at the first entry whose answer says the password is missing or wrong.
  bool stopOnPasswordFailure = false;
};

// One pass: opened with the options' mode, every entry given their operation; the password
// (or none) set the way the worker sets it, when the headers ask for it and before each
// encrypted entry.
inline Pass RunPass(const std::string& archive, const PassOptions& options) {
  const int mode = options.mode;
  const int operation = options.operation;
  const char* const password = options.password;
  Pass pass;
  const std::size_t keysBefore = KeysAsked();
  // What the last call asked for; noted as opened when it read well.
  const auto noteSalts = [&pass](int result) {
    std::vector<std::string>& salts = EarnestSalts();
    pass.seedSalts.insert(pass.seedSalts.end(), salts.begin(), salts.end());
    if (result == ERAR_SUCCESS) pass.openedSalts.insert(pass.openedSalts.end(), salts.begin(), salts.end());
    salts.clear();
  };
  EarnestSalts().clear();
  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  open.OpenMode = static_cast<unsigned>(mode);
  const HANDLE h = RAROpenArchive(&open);
  if ((h == nullptr) != (open.OpenResult != ERAR_SUCCESS)) {
    Fail("RAROpenArchive gave handle %p with result %u", static_cast<void*>(h), open.OpenResult);
  }
  if (h == nullptr) {
    pass.endCode = static_cast<int>(open.OpenResult) + 1000;
    return pass;
  }
  bool headerPasswordGiven = false;
  for (;;) {
    RARHeaderData hd{};
    const int r = RARReadHeader(h, &hd);
    noteSalts(r);
    if (r == ERAR_MISSING_PASSWORD) pass.wantsPassword = true;
    if (r == ERAR_MISSING_PASSWORD && password != nullptr && !headerPasswordGiven) {
      headerPasswordGiven = true;
      RARSetPassword(h, password);
      continue;
    }
    if (IsPasswordFailure(r)) pass.passwordFailed = true;
    if (r != ERAR_SUCCESS) {
      pass.endCode = r;
      break;
    }
    CheckHeader(hd, archive);
    pass.names.emplace_back(hd.FileName);
    const bool encrypted = (hd.Flags & RHDF_ENCRYPTED) != 0;
    if (encrypted) {
      pass.wantsPassword = true;
      if (password != nullptr) RARSetPassword(h, password);
    }
    const int p =
        RARProcessFile(h, options.encryptedOnly && !encrypted ? RAR_SKIP : operation, options.dest, nullptr);
    noteSalts(p);
    pass.results.push_back(p);
    if (mode == RAR_OM_LIST && p != ERAR_SUCCESS && p != ERAR_NO_MEMORY) {
      // Skipping in the list mode reads nothing of the data; it cannot fail.
      Fail("RARProcessFile in the list mode gave %d", p);
    }
    if (mode == RAR_OM_EXTRACT && operation == RAR_TEST && !IsTestResult(p)) {
      Fail("testing an entry gave %d", p);
    }
    if (p == ERAR_MISSING_PASSWORD) pass.wantsPassword = true;
    if (IsPasswordFailure(p)) pass.passwordFailed = true;
    if (IsPasswordFailure(p) && options.stopOnPasswordFailure) {
      pass.stopped = true;
      break;
    }
  }
  if (RARCloseArchive(h) != ERAR_SUCCESS) Fail("RARCloseArchive failed");
  pass.keyAsked = KeysAsked() != keysBefore;
  return pass;
}

// The options of the pass with kPasswords[i]: it decodes the encrypted entries only, unless
// the headers are encrypted (then every entry is read through the password).
inline PassOptions PasswordPass(std::size_t i, int operation, bool headersEncrypted,
                                bool stopOnPasswordFailure, const char* dest = nullptr) {
  return {.mode = RAR_OM_EXTRACT,
          .operation = operation,
          .password = kPasswords[i],
          .dest = dest,
          .encryptedOnly = !headersEncrypted,
          .stopOnPasswordFailure = stopOnPasswordFailure};
}

// For every salt of the seeds, the passwords (bits by their index in kPasswords) under which
// a header or an entry that uses it reads well: found once, by trying each password on
// every seed archive that wants one.
inline const std::map<std::string, unsigned>& SeedSaltPasswords() {
  static const std::map<std::string, unsigned> fits = [] {
    std::map<std::string, unsigned> out;
    for (const std::string& file : SeedFiles()) {
      const Pass list = RunPass(file, {.mode = RAR_OM_LIST, .operation = RAR_SKIP});
      if (!list.wantsPassword) continue;
      for (std::size_t i = 0; i < std::size(kPasswords); ++i) {
        const Pass pass =
            RunPass(file, PasswordPass(i, RAR_TEST, list.endCode == ERAR_MISSING_PASSWORD, false));
        for (const std::string& salt : pass.openedSalts) out[salt] |= 1U << i;
      }
    }
    return out;
  }();
  return fits;
}

// The passes over an archive that wants a password, made by `pass(i, stopOnPasswordFailure)`
// with kPasswords[i]. The package password first, as the installation worker sets it. When
// that does not fit, the further passwords that may: those that open the seeds' salts the
// first pass met; where it met a salted key but no seed's salt, none (a salt the fuzzer
// made up gets a stand-in key that no password fits, and each further pass would only
// decode other noise through the same code); where it met no salted key (the RAR 1.5/2.0
// ciphers), each in turn until one fits, each stopping at its first entry that it does not
// open.
template <class PassWith>
void TryPasswords(const PassWith& pass) {
  const Pass first = pass(std::size_t{0}, false);
  if (!first.passwordFailed) return;
  if (!first.keyAsked) {
    for (std::size_t i = 1; i < std::size(kPasswords); ++i) {
      if (!pass(i, true).passwordFailed) return;
    }
    return;
  }
  unsigned fitting = 0;
  for (const std::string& salt : first.seedSalts) {
    if (const auto it = SeedSaltPasswords().find(salt); it != SeedSaltPasswords().end())
      fitting |= it->second;
  }
  for (std::size_t i = 1; i < std::size(kPasswords); ++i) {
    if ((fitting & (1U << i)) != 0) pass(i, false);
  }
}

// Sets the key policy, and finds which passwords open the seeds' salts.
inline void UseSeedKeys() {
  SeedBytes();
  host::rar::SetFuzzingKeyPolicy(&IsSeedKey);
  SeedSaltPasswords();
}

// The same headers in two passes; as far as both got when one of them stopped early.
inline void CheckSameHeaders(const Pass& a, const Pass& b, const char* what) {
  if (a.stopped || b.stopped) {
    const std::size_t n = std::min(a.names.size(), b.names.size());
    if (!std::equal(a.names.begin(), a.names.begin() + n, b.names.begin()))
      Fail("%s: the headers differ", what);
    return;
  }
  if (a.names != b.names || a.endCode != b.endCode) {
    Fail("%s: %zu headers (end %d) against %zu (end %d)", what, a.names.size(), a.endCode, b.names.size(),
         b.endCode);
  }
}

}  // namespace ps::fuzz
