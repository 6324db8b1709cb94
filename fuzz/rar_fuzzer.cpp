// The RAR reader through its five operations, on any bytes as an archive file, writing to
// disk: listed, unpacked into a new folder, and, when an entry or the headers are encrypted,
// its encrypted entries unpacked once more with the package password, the way the
// installation worker sets it. When that password does not fit, the passwords of the
// encrypted test archives that may fit are tried (TryPasswords in rar_support.h), so that
// their decryption paths are fuzzed too.
// After each input the run checks what the operations promise about the file system:
// nothing is written outside the destination, no temporary file of an unfinished entry is
// left, no link or special file is made, and a listing creates nothing.
//
// Keys are derived in earnest only for the seeds' salts (see rar_encrypted_fuzzer.cpp).
// The process keeps one folder (below $TMPDIR, which tools/fuzz.sh puts in memory where it
// can) for all inputs; each input's destinations are made in it and removed again.
// $PS_FUZZ_MAX_FILE_MB (default 64) caps the size of every file the program writes, so that
// an entry claiming gigabytes ends in a write error instead of filling the disk.
#include <signal.h>
#include <sys/resource.h>

#include <set>

#include "fuzz/rar_support.h"

namespace ps::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUnpackTempPrefix = ".~ps-unpack-";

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

// The folder of this process, empty between inputs.
const TempDir& Base() {
  static const TempDir base(TempRoot(), "ps-fuzz-rar");
  return base;
}

}  // namespace
}  // namespace ps::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ps::fuzz::UseSeedKeys();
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
  if (size > (1U << 20)) return -1;  // not added to the corpus
  static MemoryArchive archive;
  const std::string& path = archive.Set(std::string_view(reinterpret_cast<const char*>(data), size));
  const TempDir& base = Base();

  const std::string listed = base / "out-list";
  const std::string out = base / "out";
  const Pass list = RunPass(path, {.mode = RAR_OM_LIST, .operation = RAR_EXTRACT, .dest = listed.c_str()});
  const Pass extract = RunPass(path, {.mode = RAR_OM_EXTRACT, .operation = RAR_EXTRACT, .dest = out.c_str()});
  CheckSameHeaders(list, extract, "the list and the extract mode");
  std::set<std::string> destinations = {"out"};
  if (list.wantsPassword || extract.wantsPassword) {
    // The plain entries were written by the pass before.
    const bool headersEncrypted = list.endCode == ERAR_MISSING_PASSWORD;
    TryPasswords([&](std::size_t i, bool stopOnPasswordFailure) {
      const std::string name = "out-password-" + std::to_string(i);
      const std::string dest = base / name;
      destinations.insert(name);
      return RunPass(path,
                     PasswordPass(i, RAR_EXTRACT, headersEncrypted, stopOnPasswordFailure, dest.c_str()));
    });
  }

  const std::vector<std::string> written = Names(base.Path());
  for (const std::string& name : written) {
    if (destinations.count(name) == 0)
      Fail("%s/%s was written outside the destination", base.Path().c_str(), name.c_str());
  }
  for (const std::string& name : written) {
    CheckTree(base / name);
    TempDir::RemoveAll(base / name);
  }
  return 0;
}
