#pragma once
// What the RAR targets share: the input as an archive file that lives in memory, and one
// pass over it through the five operations the way the installation worker makes it, with
// the entries tested (decoded and checked into nothing) instead of written to disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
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

struct TestPass {
  std::vector<std::string> names;  // FileName of every header read
  std::vector<int> results;        // RARProcessFile of each
  int endCode = -1;                // what ended the headers; an open failure is 1000 + its code
  bool wantsPassword = false;      // an encrypted entry, or headers that need the password
  bool passwordFailed = false;     // an answer that says the password is missing or wrong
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

// One pass: opened with `mode`, every entry given `operation`; `password` (or none) set the
// way the worker sets it, when the headers ask for it and before each encrypted entry.
inline TestPass RunTestPass(const std::string& archive, int mode, int operation, const char* password) {
  TestPass pass;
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
    if ((hd.Flags & RHDF_ENCRYPTED) != 0) {
      pass.wantsPassword = true;
      if (password != nullptr) RARSetPassword(h, password);
    }
    const int p = RARProcessFile(h, operation, nullptr, nullptr);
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
  }
  if (RARCloseArchive(h) != ERAR_SUCCESS) Fail("RARCloseArchive failed");
  return pass;
}

inline void CheckSameHeaders(const TestPass& a, const TestPass& b, const char* what) {
  if (a.names != b.names || a.endCode != b.endCode) {
    Fail("%s: %zu headers (end %d) against %zu (end %d)", what, a.names.size(), a.endCode, b.names.size(),
         b.endCode);
  }
}

}  // namespace ps::fuzz
