/*
 * Carries out the writes that output.h describes. Destination keeps the destination folder open
 * and walks each entry path one component at a time: each name is resolved by ResolveCase and
 * opened with openat relative to its parent, and folders that are reached are cached by their path
 * on disk. CreateFile leaves an OutputFile holding its folder's descriptor, an open temporary file
 * and the resolved final name. The caller writes through Write and then calls Commit, which sets
 * the time, keeps the replaced file when asked, and links or renames the data into place. An
 * OutputFile destroyed before a successful Commit removes its temporary file.
 */
#include "host/rar/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/rar/crypto.h"
#include "host/unrar.h"

namespace ps::host::rar {

using namespace ps::host::unrar;  // the result codes
namespace {

// Whether the two open regular files hold the same bytes.
bool SameContent(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  // A failed fstat or a different size means the contents are not taken as equal.
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_size != sb.st_size) return false;
  constexpr std::size_t kBlock = 64 * 1024;
  std::vector<char> bufA(kBlock), bufB(kBlock);
  for (off_t offset = 0; offset < sa.st_size;) {
    // A read may return less than asked, so b is read until it has as many bytes as a gave, and
    // the blocks are compared at the same offset.
    const ssize_t n = ::pread(a, bufA.data(), bufA.size(), offset);
    if (n <= 0) return false;
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(n)) {
      const ssize_t m =
          ::pread(b, bufB.data() + got, static_cast<std::size_t>(n) - got, offset + static_cast<off_t>(got));
      if (m <= 0) return false;
      got += static_cast<std::size_t>(m);
    }
    if (std::memcmp(bufA.data(), bufB.data(), got) != 0) return false;
    offset += n;
  }
  return true;
}

}  // namespace

OutputFile::~OutputFile() {
  // fd_ is still valid only when Commit did not release it; a named temporary file is removed
  // here.
  if (fd_.valid()) {
    fd_.Reset();  // an unnamed file goes with its descriptor
    if (!unnamed_) ::unlinkat(dir_->get(), tempName_.c_str(), 0);
  }
}

void OutputFile::Fail(std::string path) { failure_ = Failure{errno, std::move(path)}; }

bool OutputFile::Write(const char* data, std::size_t size) {
  if (WriteAll(fd_.get(), std::string_view(data, size))) return true;
  Fail(folderPath_ + "/" + finalName_);
  return false;
}

bool OutputFile::LinkAs(const std::string& name) const {
  // Linking the /proc entry with AT_SYMLINK_FOLLOW links the open file itself, which is how an
  // O_TMPFILE file gets a name.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  return ::linkat(AT_FDCWD, self.c_str(), dir_->get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

int OutputFile::Commit(bool hasTime, std::int64_t mtime) {
  const std::string target = folderPath_ + "/" + finalName_;
  if (hasTime) {
    // UTIME_OMIT leaves the access time as it is; the modification time is whole seconds.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(mtime), 0}};
    ::futimens(fd_.get(), times);  // a time that cannot be set is no reason to lose the file
  }
  if (unnamed_) {
    // A new name takes the file at once (linking never replaces anything).
    if (LinkAs(finalName_)) {
      if (::close(fd_.Release()) != 0) {
        Fail(target);
        ::unlinkat(dir_->get(), finalName_.c_str(), 0);
        return ERAR_ECLOSE;
      }
      return ERAR_SUCCESS;
    }
    // An existing one is replaced by a rename, as a named temporary file would be.
    if (errno != EEXIST) {
      Fail(target);
      return ERAR_ECREATE;  // the destructor drops the file
    }
    // From here on the unnamed file goes through the same backup, close and rename steps as a
    // named temporary file.
    if (!LinkAs(tempName_)) {
      Fail(folderPath_);
      return ERAR_ECREATE;
    }
  }
  // The old file is kept while it still holds the name, before the rename replaces it.
  if (backup_ != nullptr && !KeepReplaced()) {
    // The old file could not be kept: the backup folder is what failed.
    Fail(backup_->Path());
    fd_.Reset();
    ::unlinkat(dir_->get(), tempName_.c_str(), 0);
    return ERAR_ECREATE;
  }
  // Released before closing, so the destructor neither closes it again nor unlinks; each later
  // failure therefore unlinks the temporary name itself.
  const int fd = fd_.Release();
  if (::close(fd) != 0) {
    Fail(target);
    ::unlinkat(dir_->get(), tempName_.c_str(), 0);
    return ERAR_ECLOSE;
  }
  // Both names are in the same folder, so the rename replaces the target in one step.
  if (::renameat(dir_->get(), tempName_.c_str(), dir_->get(), finalName_.c_str()) != 0) {
    Fail(target);
    ::unlinkat(dir_->get(), tempName_.c_str(), 0);
    return ERAR_ECREATE;
  }
  return ERAR_SUCCESS;
}

bool OutputFile::KeepReplaced() {
  // O_NOFOLLOW refuses a symbolic link at the name, and O_NONBLOCK keeps a FIFO from holding the
  // open. Anything that fails to open (other than ENOENT), is not a regular file or differs in
  // content goes to the backup folder.
  UniqueFd old(::openat(dir_->get(), finalName_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!old.valid() && errno == ENOENT) return true;  // nothing is replaced
  struct stat st {};
  if (old.valid() && ::fstat(old.get(), &st) == 0 && S_ISREG(st.st_mode) &&
      SameContent(old.get(), fd_.get())) {
    replacedSame_ = true;
    return true;  // the same content: nothing would be lost
  }
  old.Reset();
  const host::BackupFolder::Kept kept = backup_->Keep(dir_->get(), finalName_, relativePath_);
  keptOld_ = kept == host::BackupFolder::Kept::Yes;
  // Any result but Failed lets the commit go on; only Yes marks the old file as kept.
  return kept != host::BackupFolder::Kept::Failed;
}

void Destination::SetBackupFolder(const std::string& path) {
  if (path.empty()) {
    backup_.reset();
  } else if (!backup_ || backup_->Path() != path) {
    backup_ = std::make_unique<host::BackupFolder>(path);
  }
}

int Destination::Open(const std::string& path) {
  const std::string dir = path.empty() ? std::string(".") : path;
  names_.CatchUp();
  // When a folder moved since the cache was filled, a cached path may lead elsewhere, so the cache
  // is dropped.
  if (names_.foldersMoved() != openedAt_) {
    opened_.clear();
    openedAt_ = names_.foldersMoved();
  }
  struct stat st {};
  // The open root is reused only while the same path still names the same device and inode;
  // otherwise the root and the cache start over.
  if (root_.fd && dir == rootPath_ && ::stat(dir.c_str(), &st) == 0 && st.st_dev == root_.device &&
      st.st_ino == root_.inode) {
    return ERAR_SUCCESS;
  }
  root_ = OpenDir{};
  opened_.clear();
  std::error_code ec;
  // An error here is only kept to explain a failed open below.
  std::filesystem::create_directories(dir, ec);
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
    // Why the folder could not be made says more than that it is missing.
    failure_ = Failure{ec ? ec.value() : errno, dir};
    return ERAR_ECREATE;
  }
  root_ = OpenDir{std::make_shared<const UniqueFd>(std::move(fd)), st.st_dev, st.st_ino};
  rootPath_ = dir;
  return ERAR_SUCCESS;
}

std::string Destination::ResolveCase(const OpenDir& dir, const std::string& name, bool& exists,
                                     bool& watched) const {
  // A watched folder is answered from the names_ cache. Otherwise watched is cleared, and
  // OpenFolder never sets it again, so neither this folder nor any below it is cached.
  if (const FolderNames::Folder* folder = names_.For(dir.fd->get(), dir.device, dir.inode)) {
    return folder->Find(name, exists);
  }
  watched = false;
  return ResolveCaseByListing(dir.fd->get(), name, exists);
}

int Destination::OpenFolder(const std::vector<std::string>& components, std::size_t count, bool create,
                            OpenDir& out, std::string* found) const {
  constexpr std::size_t kMaxOpened = 64;
  OpenDir current = root_;
  bool watched = true;  // every folder on the way so far
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    const int parent = current.fd->get();
    bool exists = false;
    const std::string name = ResolveCase(current, components[i], exists, watched);
    path += '/';
    path += name;
    // A cached folder is used only while every folder up to here is watched.
    if (const auto known = opened_.find(path); watched && known != opened_.end()) {
      current = known->second;
      continue;
    }
    const auto openStep = [&] {
      return UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    };
    UniqueFd next;
    // When creating, a folder the cache reports missing is not opened first but made at once.
    if (exists || !create) next = openStep();
    // A folder the cache took for present may have gone since: then it is made again.
    if (!next.valid() && create && (!exists || errno == ENOENT)) {
      // EEXIST is accepted, as when someone else made the folder; the open that follows still
      // refuses a link or a non-folder through O_NOFOLLOW and O_DIRECTORY.
      if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
        failure_ = Failure{errno, rootPath_ + path};
        return ERAR_ECREATE;
      }
      next = openStep();
    }
    struct stat st {};
    if (!next.valid() || ::fstat(next.get(), &st) != 0) {
      failure_ = Failure{errno, rootPath_ + path};
      return create ? ERAR_ECREATE : ERAR_EOPEN;
    }
    current = OpenDir{std::make_shared<const UniqueFd>(std::move(next)), st.st_dev, st.st_ino};
    if (watched) {
      // The cache is bounded by emptying it when it reaches 64 entries.
      if (opened_.size() >= kMaxOpened) opened_.clear();
      opened_[path] = current;
    }
  }
  if (found != nullptr) *found = std::move(path);
  out = std::move(current);
  return ERAR_SUCCESS;
}

int Destination::MakeDirectory(const std::vector<std::string>& components) const {
  OpenDir folder;
  return OpenFolder(components, components.size(), true, folder);
}

std::string Destination::TempName() const {
  if (!random_) {
    std::uint64_t seed = 0;
    // When the system random source fails, random_device seeds the generator instead.
    if (!RandomBytes(reinterpret_cast<std::uint8_t*>(&seed), sizeof seed)) seed = std::random_device{}();
    random_.emplace(seed);
  }
  char suffix[32];
  // Sixteen hex digits show all 64 bits of the draw.
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>((*random_)()));
  return std::string(".~ps-unpack-") + suffix;
}

int Destination::CreateFile(const std::vector<std::string>& components, mode_t mode, OutputFile& out) const {
  if (components.empty()) return ERAR_ECREATE;
  OpenDir parent;
  std::string folder;
  if (const int r = OpenFolder(components, components.size() - 1, true, parent, &folder); r != ERAR_SUCCESS)
    return r;
  bool exists = false;
  bool watched = true;
  out.finalName_ = ResolveCase(parent, components.back(), exists, watched);
  // The folder "/A/B" and name NAME give "A/B/NAME"; at the root, just NAME.
  out.relativePath_ = (folder.empty() ? folder : folder.substr(1) + "/") + out.finalName_;
  out.backup_ = backup_.get();
  out.keptOld_ = false;
  out.folderPath_ = rootPath_ + folder;
  out.failure_ = Failure{};
  // An unnamed file is given its name through /proc/self/fd; without /proc it cannot be.
  if (unnamedFiles_ < 0) unnamedFiles_ = ::access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
  if (unnamedFiles_ == 1) {
    // Opening "." with O_TMPFILE makes an unnamed file in the folder. tempName_ is chosen now for
    // the case where Commit must replace an existing file.
    out.fd_.Reset(::openat(parent.fd->get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (out.fd_.valid()) {
      out.unnamed_ = true;
      out.tempName_ = TempName();
    } else if (errno == EOPNOTSUPP || errno == EISDIR) {
      // Other errors fall back to named temporary files for this file only.
      unnamedFiles_ = 0;  // not on this file system (or kernel): named temporary files
    }
  }
  // O_EXCL never opens an existing file; only a name collision (EEXIST) tries a new name, up to 16
  // times.
  for (int attempt = 0; attempt < 16 && !out.fd_.valid(); ++attempt) {
    out.tempName_ = TempName();
    out.fd_.Reset(::openat(parent.fd->get(), out.tempName_.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out.fd_.valid() && errno != EEXIST) break;
  }
  if (!out.fd_.valid()) {
    failure_ = Failure{errno, out.folderPath_ + "/" + out.finalName_};
    return ERAR_ECREATE;
  }
  // The folder's descriptor is shared so that Commit links and renames relative to the folder it
  // resolved.
  out.dir_ = std::move(parent.fd);
  return ERAR_SUCCESS;
}

int Destination::OpenExisting(const std::vector<std::string>& components, UniqueFd& out) const {
  if (components.empty()) return ERAR_EOPEN;
  OpenDir parent;
  if (const int r = OpenFolder(components, components.size() - 1, false, parent); r != ERAR_SUCCESS) return r;
  bool exists = false;
  bool watched = true;
  const std::string name = ResolveCase(parent, components.back(), exists, watched);
  // Without blocking: a FIFO (or a device) put there would hold the open forever. Only a
  // regular file is a source; reads from it never block, so the flag can stay.
  out.Reset(::openat(parent.fd->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!out.valid() || ::fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    // A file that opened but is not a regular file is reported as EINVAL.
    failure_ = Failure{out.valid() ? EINVAL : errno, rootPath_ + "/" + name};
    out.Reset();
    return ERAR_EOPEN;
  }
  return ERAR_SUCCESS;
}

}  // namespace ps::host::rar
