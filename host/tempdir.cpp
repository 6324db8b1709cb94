#include "host/tempdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

}  // namespace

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
