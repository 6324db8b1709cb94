#include "host/tempdir.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace ps::host {

namespace {

// $TMPDIR when it names an absolute folder, else /tmp.
std::string TempRoot() {
  if (const char* t = std::getenv("TMPDIR"); t != nullptr && t[0] == '/') {
    struct stat st {};
    if (::stat(t, &st) == 0 && S_ISDIR(st.st_mode)) return t;
  }
  return "/tmp";
}

// Lets the owner into every folder below `path` again (a run may have left some without
// write permission), so that it can be removed; links are not followed.
void OpenUp(const std::filesystem::path& path) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      ::chmod(it->path().c_str(), st.st_mode | S_IRWXU);
  }
}

}  // namespace

void PrivateTempDir::RemoveAbandoned(std::string_view stem) {
  const std::filesystem::path root = TempRoot();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
    const std::size_t dash = name.find('-', stem.size());
    const std::string digits = name.substr(stem.size(), dash == std::string::npos ? 0 : dash - stem.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
      continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    // A process of that id still running (ours or not) may own it: it stays.
    if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    ::chmod(entry.path().c_str(), 0700);
    OpenUp(entry.path());
    std::error_code removed;
    std::filesystem::remove_all(entry.path(), removed);
  }
}

std::unique_ptr<PrivateTempDir> PrivateTempDir::Create(std::string_view prefix) {
  std::string root = TempRoot();
  if (root.back() != '/') root += '/';
  std::string name = root + std::string(prefix) + "XXXXXX";
  // mkdtemp makes a folder that did not exist, with mode 0700 whatever the umask is.
  if (::mkdtemp(name.data()) == nullptr) return nullptr;
  return std::unique_ptr<PrivateTempDir>(new PrivateTempDir(std::move(name)));
}

PrivateTempDir::~PrivateTempDir() {
  // remove_all takes a symbolic link away as the link itself.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace ps::host
