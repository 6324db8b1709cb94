// The RAR reader through its five operations, on any bytes as an archive file: listed,
// unpacked into a new folder, and unpacked once more with the package password when an
// entry or the headers are encrypted, the way the installation worker does it. When that
// password does not fit, the passwords of the encrypted test archives are tried in turn,
// so that their decryption paths are fuzzed too. After each
// input the run checks what the operations promise about the file system: nothing is
// written outside the destination, no temporary file of an unfinished entry is left, no
// link or special file is made, and a listing creates nothing.
//
// $PS_FUZZ_MAX_FILE_MB (default 64) caps the size of every file the program writes, so that
// an entry claiming gigabytes ends in a write error instead of filling the disk.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>

#include "fuzz/fuzz_support.h"
#include "host/unrar.h"

namespace ps::fuzz {
namespace {

namespace fs = std::filesystem;
using namespace host::unrar;

constexpr std::size_t kMaxInput = 1 << 20;
constexpr const char* kPassword = "Ruby 4";
// The passwords of the shared encrypted fixtures, the seeds of this target.
constexpr const char* kFixturePasswords[] = {"password", "12345678", "password2"};
constexpr const char* kUnpackTempPrefix = ".~ps-unpack-";

struct Pass {
  std::vector<std::string> names;  // FileName of every header read
  int endCode = -1;                // what ended the headers (ERAR_END_ARCHIVE when all went well)
  bool wantsPassword = false;      // an encrypted entry, or headers that need the password
  bool passwordFailed = false;     // an answer that says the password is missing or wrong
};

bool IsPasswordFailure(int result) { return result == ERAR_MISSING_PASSWORD || result == ERAR_BAD_PASSWORD; }

void CheckHeader(const RARHeaderData& hd, const std::string& archive) {
  if (std::memchr(hd.FileName, 0, sizeof hd.FileName) == nullptr) Fail("FileName is not terminated");
  if (std::memchr(hd.ArcName, 0, sizeof hd.ArcName) == nullptr) Fail("ArcName is not terminated");
  if (archive.size() < sizeof hd.ArcName && archive != hd.ArcName) Fail("ArcName is not the archive's name");
}

// One pass over the archive. `listMode`: opened with RAR_OM_LIST, where every operation
// skips, and each entry is "extracted" all the same to show that. `password` (or none):
// set the way the installation worker sets it, when the headers ask for it and before
// each encrypted entry.
Pass RunPass(const std::string& archive, bool listMode, const char* password, const std::string& dest) {
  Pass pass;
  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  open.OpenMode = listMode ? RAR_OM_LIST : RAR_OM_EXTRACT;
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
    const int p = RARProcessFile(h, RAR_EXTRACT, dest.c_str(), nullptr);
    if (listMode && p != ERAR_SUCCESS && p != ERAR_NO_MEMORY) {
      // Skipping in the list mode reads nothing of the data; it cannot fail.
      Fail("RARProcessFile in the list mode gave %d", p);
    }
    if (p == ERAR_MISSING_PASSWORD) pass.wantsPassword = true;
    if (IsPasswordFailure(p)) pass.passwordFailed = true;
  }
  if (RARCloseArchive(h) != ERAR_SUCCESS) Fail("RARCloseArchive failed");
  return pass;
}

// Everything below an unpacking folder: plain files and folders only, and no temporary
// file left of an entry.
void CheckTree(const std::string& root) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return;
  if (!fs::is_directory(fs::symlink_status(root, ec))) Fail("%s is no folder", root.c_str());
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& path = it->path();
    const fs::file_status st = fs::symlink_status(path, ec);
    if (ec) break;
    if (path.filename().string().rfind(kUnpackTempPrefix, 0) == 0) {
      Fail("a temporary file is left: %s", path.c_str());
    }
    if (!fs::is_regular_file(st) && !fs::is_directory(st)) {
      Fail("unpacking made something else than a file or a folder: %s", path.c_str());
    }
    if (fs::is_directory(st)) {
      // Unpacked folders may lack permissions; the walk must see everything.
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
      ec.clear();
    }
  }
  if (ec) Fail("cannot walk %s: %s", root.c_str(), ec.message().c_str());
}

void CheckOnly(const std::string& dir, const std::set<std::string>& allowed) {
  for (const std::string& name : Names(dir)) {
    if (allowed.count(name) == 0)
      Fail("%s/%s was written outside the destination", dir.c_str(), name.c_str());
  }
}

// The folder of this process: the archive file and one private folder per input.
const TempDir& Base() {
  static const TempDir base(TempRoot(), "ps-fuzz-rar");
  return base;
}

}  // namespace
}  // namespace ps::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A file that would grow past the cap fails to write instead of killing the program.
  long megabytes = 64;
  if (const char* env = std::getenv("PS_FUZZ_MAX_FILE_MB"); env != nullptr && std::atol(env) > 0) {
    megabytes = std::atol(env);
  }
  const rlim_t cap = static_cast<rlim_t>(megabytes) << 20;
  const rlimit limit{cap, cap};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ps::fuzz;
  if (size > kMaxInput) return -1;  // not added to the corpus
  const TempDir& base = Base();
  const std::string archive = base / "input.rar";
  WriteWholeFile(archive, std::string_view(reinterpret_cast<const char*>(data), size));
  {
    const TempDir run(base.Path(), "run");
    const std::string out = run / "out";
    const std::string listed = run / "out-list";

    const Pass list = RunPass(archive, true, nullptr, listed);
    const Pass extract = RunPass(archive, false, nullptr, out);
    if (list.names != extract.names || list.endCode != extract.endCode) {
      Fail("the list mode read %zu headers (end %d), the extract mode %zu (end %d)", list.names.size(),
           list.endCode, extract.names.size(), extract.endCode);
    }
    std::set<std::string> destinations = {"out"};
    if (list.wantsPassword || extract.wantsPassword) {
      destinations.insert("out-password");
      bool failed = RunPass(archive, false, kPassword, run / "out-password").passwordFailed;
      for (std::size_t i = 0; failed && i < std::size(kFixturePasswords); ++i) {
        const std::string name = "out-password-" + std::to_string(i + 1);
        destinations.insert(name);
        failed = RunPass(archive, false, kFixturePasswords[i], run / name).passwordFailed;
      }
    }

    const std::string runName = fs::path(run.Path()).filename();
    CheckOnly(base.Path(), {"input.rar", runName});
    CheckOnly(run.Path(), destinations);
    for (const std::string& name : destinations) CheckTree(run / name);
  }
  return 0;
}
