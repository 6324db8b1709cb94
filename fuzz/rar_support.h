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

// The bytes of every seed archive that tools/fuzz.sh gives the RAR targets: the shared RAR
// fixtures ($PS_SHARED_DIR, else the build's shared folder), the test archives and the kept
// findings.
inline const std::string& SeedBytes() {
  static const std::string bytes = [] {
    const char* env = std::getenv("PS_SHARED_DIR");
    const std::string shared = env != nullptr && *env != '\0' ? env : PS_SHARED_DIR;
    std::string all;
    for (const std::string& dir : {shared + "/fixtures/rar", std::string(PS_SOURCE_DIR "/tests/archive/data"),
                                   std::string(PS_SOURCE_DIR "/fuzz/findings")}) {
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() == ".rar") all += ReadWholeFile(entry.path());
      }
    }
    if (all.empty()) std::fputs("warning: no seed archives found; every key is a stand-in\n", stderr);
    return all;
  }();
  return bytes;
}

// The fuzzing build's key policy (host/rar/keys.h): real keys for the salts of the seeds,
// at the iteration counts packers use; stand-ins for everything the fuzzer made up.
inline bool IsSeedKey(const host::rar::KeyRequest& request) {
  if (request.rar5 && request.log2Count > 16) return false;
  const std::string_view salt(reinterpret_cast<const char*>(request.salt.data()), request.salt.size());
  return SeedBytes().find(salt) != std::string::npos;
}

inline void UseSeedKeys() {
  SeedBytes();
  host::rar::SetFuzzingKeyPolicy(&IsSeedKey);
}

// The package password first, then the passwords of the shared encrypted fixtures (the
// seeds), so that their decryption paths are reached too.
inline constexpr const char* kPasswords[] = {"Ruby 4", "password", "12345678", "password2"};

struct Pass {
  std::vector<std::string> names;  // FileName of every header read
  std::vector<int> results;        // RARProcessFile of each
  int endCode = -1;                // what ended the headers; an open failure is 1000 + its code
  bool wantsPassword = false;      // an encrypted entry, or headers that need the password
  bool passwordFailed = false;     // an answer that says the password is missing or wrong
  bool stopped = false;            // ended early (PassOptions::stopOnPasswordFailure)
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
  return pass;
}

// The passes with the passwords in turn, on an archive that wants one, go until one fits.
// The options of the pass with kPasswords[i]: it decodes the encrypted entries only, unless
// the headers are encrypted (then every entry is read through the password). The package
// password's pass goes on after a failed entry, as a caller may; the seeds' passwords stop
// at the first entry they do not fit.
inline PassOptions PasswordPass(std::size_t i, int operation, bool headersEncrypted,
                                const char* dest = nullptr) {
  return {.mode = RAR_OM_EXTRACT,
          .operation = operation,
          .password = kPasswords[i],
          .dest = dest,
          .encryptedOnly = !headersEncrypted,
          .stopOnPasswordFailure = i > 0};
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
