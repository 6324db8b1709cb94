#include "host/rar/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "host/unrar.h"

namespace ps::host::rar {

using namespace ps::host::unrar;  // the result codes
namespace {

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
    fd_.Reset();  // an unnamed file goes with its descriptor
    if (!unnamed_) ::unlinkat(dir_.get(), tempName_.c_str(), 0);
  }
}

bool OutputFile::Write(const char* data, std::size_t size) { return WriteAll(fd_.get(), data, size); }

bool OutputFile::LinkAs(const std::string& name) const {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  return ::linkat(AT_FDCWD, self.c_str(), dir_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

int OutputFile::Commit(bool hasTime, std::int64_t mtime) {
  if (hasTime) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(mtime), 0}};
    ::futimens(fd_.get(), times);  // a time that cannot be set is no reason to lose the file
  }
  if (unnamed_) {
    // A new name takes the file at once (linking never replaces anything).
    if (LinkAs(finalName_)) {
      if (::close(fd_.Release()) != 0) {
        ::unlinkat(dir_.get(), finalName_.c_str(), 0);
        return ERAR_ECLOSE;
      }
      return ERAR_SUCCESS;
    }
    // An existing one is replaced by a rename, as a named temporary file would be.
    if (errno != EEXIST || !LinkAs(tempName_)) return ERAR_ECREATE;  // the destructor drops the file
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
  names_.CatchUp();
  struct stat st {};
  if (root_.valid() && dir == rootPath_ && ::stat(dir.c_str(), &st) == 0 && st.st_dev == rootDevice_ &&
      st.st_ino == rootInode_) {
    return ERAR_SUCCESS;
  }
  root_.Reset();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  root_.Reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_.valid() || ::fstat(root_.get(), &st) != 0) {
    root_.Reset();
    return ERAR_ECREATE;
  }
  rootPath_ = dir;
  rootDevice_ = st.st_dev;
  rootInode_ = st.st_ino;
  return ERAR_SUCCESS;
}

std::string Destination::ResolveCase(int dir, const std::string& name, bool& exists) const {
  const FolderNames::Folder* folder =
      dir == root_.get() ? names_.For(dir, rootDevice_, rootInode_) : names_.For(dir);
  if (folder != nullptr) return folder->Find(name, exists);
  return ResolveCaseByListing(dir, name, exists);
}

int Destination::OpenFolder(const std::vector<std::string>& components, std::size_t count, bool create,
                            UniqueFd& out) const {
  UniqueFd current;  // none yet: the destination itself
  for (std::size_t i = 0; i < count; ++i) {
    const int parent = current.valid() ? current.get() : root_.get();
    bool exists = false;
    const std::string name = ResolveCase(parent, components[i], exists);
    const auto openStep = [&] {
      return UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    };
    UniqueFd next;
    if (exists || !create) next = openStep();
    // A folder the cache took for present may have gone since: then it is made again.
    if (!next.valid() && create && (!exists || errno == ENOENT)) {
      if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return ERAR_ECREATE;
      next = openStep();
    }
    if (!next.valid()) return create ? ERAR_ECREATE : ERAR_EOPEN;
    current = std::move(next);
  }
  if (!current.valid()) current.Reset(::dup(root_.get()));
  if (!current.valid()) return ERAR_ECREATE;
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
  bool exists = false;
  out.finalName_ = ResolveCase(parent.get(), components.back(), exists);
  const auto tempName = [this] {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random_()));
    return std::string(".~ps-unpack-") + suffix;
  };
  // An unnamed file is given its name through /proc/self/fd; without /proc it cannot be.
  if (unnamedFiles_ < 0) unnamedFiles_ = ::access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
  if (unnamedFiles_ == 1) {
    out.fd_.Reset(::openat(parent.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (out.fd_.valid()) {
      out.unnamed_ = true;
      out.tempName_ = tempName();
    } else if (errno == EOPNOTSUPP || errno == EISDIR) {
      unnamedFiles_ = 0;  // not on this file system (or kernel): named temporary files
    }
  }
  for (int attempt = 0; attempt < 16 && !out.fd_.valid(); ++attempt) {
    out.tempName_ = tempName();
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
  bool exists = false;
  const std::string name = ResolveCase(parent.get(), components.back(), exists);
  out.Reset(::openat(parent.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!out.valid() || ::fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ERAR_EOPEN;
  return ERAR_SUCCESS;
}

}  // namespace ps::host::rar
