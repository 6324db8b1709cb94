#include "host/rar/output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "host/unrar.h"

namespace ps::host::rar {

using namespace ps::host::unrar;  // the result codes
namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// The name under which `name` exists in the folder `dir`: itself when it exists, else the
// first (in byte order) entry equal to it regardless of ASCII case, else `name` (new).
std::string ResolveCase(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  const int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return name;
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    return name;
  }
  std::string found;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view candidate(e->d_name);
    if (SameIgnoringAsciiCase(candidate, name) && (found.empty() || candidate < found)) found = candidate;
  }
  ::closedir(d);
  return found.empty() ? name : found;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

OutputFile::~OutputFile() {
  if (fd_.valid()) {
    fd_.Reset();
    ::unlinkat(dir_.get(), tempName_.c_str(), 0);
  }
}

bool OutputFile::Write(const char* data, std::size_t size) { return WriteAll(fd_.get(), data, size); }

int OutputFile::Commit(bool hasTime, std::int64_t mtime) {
  if (hasTime) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(mtime), 0}};
    ::futimens(fd_.get(), times);  // a time that cannot be set is no reason to lose the file
  }
  const int fd = fd_.Release();
  if (::close(fd) != 0) {
    ::unlinkat(dir_.get(), tempName_.c_str(), 0);
    return ERAR_ECLOSE;
  }
  if (::renameat(dir_.get(), tempName_.c_str(), dir_.get(), finalName_.c_str()) != 0) {
    ::unlinkat(dir_.get(), tempName_.c_str(), 0);
    return ERAR_ECREATE;
  }
  return ERAR_SUCCESS;
}

int Destination::Open(const std::string& path) {
  const std::string dir = path.empty() ? std::string(".") : path;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  root_.Reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return root_.valid() ? ERAR_SUCCESS : ERAR_ECREATE;
}

int Destination::OpenFolder(const std::vector<std::string>& components, std::size_t count, bool create,
                            UniqueFd& out) const {
  UniqueFd current(::dup(root_.get()));
  if (!current.valid()) return ERAR_ECREATE;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = ResolveCase(current.get(), components[i]);
    if (create && ::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return ERAR_ECREATE;
    UniqueFd next(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return create ? ERAR_ECREATE : ERAR_EOPEN;
    current = std::move(next);
  }
  out = std::move(current);
  return ERAR_SUCCESS;
}

int Destination::MakeDirectory(const std::vector<std::string>& components) const {
  UniqueFd folder;
  return OpenFolder(components, components.size(), true, folder);
}

int Destination::CreateFile(const std::vector<std::string>& components, mode_t mode, OutputFile& out) const {
  if (components.empty()) return ERAR_ECREATE;
  UniqueFd parent;
  if (const int r = OpenFolder(components, components.size() - 1, true, parent); r != ERAR_SUCCESS) return r;
  out.finalName_ = ResolveCase(parent.get(), components.back());
  std::random_device random;
  for (int attempt = 0; attempt < 16 && !out.fd_.valid(); ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    out.tempName_ = std::string(".~ps-unpack-") + suffix;
    out.fd_.Reset(::openat(parent.get(), out.tempName_.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out.fd_.valid() && errno != EEXIST) break;
  }
  if (!out.fd_.valid()) return ERAR_ECREATE;
  out.dir_ = std::move(parent);
  return ERAR_SUCCESS;
}

int Destination::OpenExisting(const std::vector<std::string>& components, UniqueFd& out) const {
  if (components.empty()) return ERAR_EOPEN;
  UniqueFd parent;
  if (const int r = OpenFolder(components, components.size() - 1, false, parent); r != ERAR_SUCCESS) return r;
  const std::string name = ResolveCase(parent.get(), components.back());
  // Without blocking: a FIFO (or a device) put there would hold the open forever. Only a
  // regular file is a source; reads from it never block, so the flag can stay.
  out.Reset(::openat(parent.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!out.valid() || ::fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    out.Reset();
    return ERAR_EOPEN;
  }
  return ERAR_SUCCESS;
}

}  // namespace ps::host::rar
