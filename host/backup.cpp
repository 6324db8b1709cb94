#include "host/backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "host/point_folder.h"
#include "host/rar/crc32.h"

namespace ps::host {

using rar::UniqueFd;

namespace {

std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    parts.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

bool SafeComponent(const std::string& c) { return !c.empty() && c != "." && c != ".."; }

// The record of a backup folder lies beside it: <backup>.sums.
constexpr const char* kRecordSuffix = ".sums";

// A path on one line of the record: '\' and line feeds written as "\\" and "\n".
std::string EscapePath(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string UnescapePath(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The size and checksum of the entry `name` of `dir` (a file's bytes, a link's target).
bool SumOf(int dir, const std::string& name, EntrySum& sum) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  sum = EntrySum{};
  if (S_ISLNK(st.st_mode)) {
    std::vector<char> target(static_cast<std::size_t>(st.st_size) + 1);
    const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    if (n < 0) return false;
    sum = EntrySum{static_cast<std::uint64_t>(n), rar::Crc32(0, target.data(), static_cast<std::size_t>(n))};
    return true;
  }
  UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return false;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    sum.size += static_cast<std::uint64_t>(n);
    sum.crc = rar::Crc32(sum.crc, buffer.data(), static_cast<std::size_t>(n));
  }
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Makes `path` and the folders above it that are missing, each with `mode`.
bool MakeFolders(const std::string& path, mode_t mode) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// Whether the two entries are the same file content: both regular files with the same
// permission bits and bytes, or both links with the same target.
bool SameEntry(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
  if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT) || sa.st_size != sb.st_size) return false;
  if (S_ISLNK(sa.st_mode)) {
    std::vector<char> ta(static_cast<std::size_t>(sa.st_size) + 1), tb(ta.size());
    const ssize_t na = ::readlink(a.c_str(), ta.data(), ta.size());
    const ssize_t nb = ::readlink(b.c_str(), tb.data(), tb.size());
    return na >= 0 && na == nb && std::equal(ta.begin(), ta.begin() + na, tb.begin());
  }
  if (!S_ISREG(sa.st_mode) || (sa.st_mode & 07777) != (sb.st_mode & 07777)) return false;
  UniqueFd fa(::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  UniqueFd fb(::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fa.valid() || !fb.valid()) return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    const ssize_t na = ::read(fa.get(), ba.data(), ba.size());
    if (na < 0) return false;
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(na)) {
      const ssize_t nb = ::read(fb.get(), bb.data() + got, static_cast<std::size_t>(na) - got);
      if (nb <= 0) return false;
      got += static_cast<std::size_t>(nb);
    }
    if (!std::equal(ba.begin(), ba.begin() + na, bb.begin())) return false;
    if (na == 0) return ::read(fb.get(), bb.data(), 1) == 0;
  }
}

// Removes the empty folders below the open folder `dir`; true when it is empty then.
bool RemoveEmptyBelow(int dir) {
  bool empty = true;
  const int copy = ::dup(dir);
  DIR* d = copy < 0 ? nullptr : ::fdopendir(copy);
  if (d == nullptr) {
    if (copy >= 0) ::close(copy);
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name(e->d_name);
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  for (const std::string& name : names) {
    UniqueFd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.valid() && RemoveEmptyBelow(sub.get()) && ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0)
      continue;
    empty = false;
  }
  return empty;
}

}  // namespace

std::string NewBackupFolderPath(const std::string& installFolder) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string base = installFolder;
  if (base.empty() || base.back() != '/') base += '/';
  base += std::string(kBackupFolderName) + "/" + stamp;
  std::string path = base;
  for (int n = 2; Exists(path); ++n) path = base + "-" + std::to_string(n);
  return path;
}

bool FolderHasEntries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be listed may well hold files: it counts as not empty.
  if (dir == nullptr) return errno != ENOENT && errno != ENOTDIR;
  bool any = false;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name != "." && name != "..") {
      any = true;
      break;
    }
  }
  ::closedir(dir);
  return any;
}

bool CopyEntryAt(int dir, const std::string& name, int newDir, const std::string& newName, EntrySum* sum,
                 bool sync) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    std::vector<char> target(static_cast<std::size_t>(st.st_size) + 1);
    const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return false;
    target[static_cast<std::size_t>(n)] = '\0';
    if (sum != nullptr)
      *sum =
          EntrySum{static_cast<std::uint64_t>(n), rar::Crc32(0, target.data(), static_cast<std::size_t>(n))};
    return ::symlinkat(target.data(), newDir, newName.c_str()) == 0;
  }
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  // Without blocking: a FIFO put there meanwhile would hold the open forever.
  UniqueFd in(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened {};
  if (!in.valid() || ::fstat(in.get(), &opened) != 0) return false;
  if (!S_ISREG(opened.st_mode)) {
    errno = EINVAL;
    return false;
  }
  // Made for the owner alone until it holds everything and has its own mode.
  UniqueFd out(::openat(newDir, newName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) return false;
  bool ok = true;
  EntrySum copied;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    copied.size += static_cast<std::uint64_t>(n);
    if (sum != nullptr) copied.crc = rar::Crc32(copied.crc, buffer.data(), static_cast<std::size_t>(n));
    if (!rar::WriteAll(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      ok = false;
      break;
    }
  }
  if (sum != nullptr) *sum = copied;
  if (ok) {
    if (::fchown(out.get(), opened.st_uid, opened.st_gid) != 0) {
      // Only root may give a file away: the copy stays this user's.
    }
    const timespec times[2] = {opened.st_atim, opened.st_mtim};
    ::futimens(out.get(), times);  // a time that cannot be set is no reason to fail
    ok = ::fchmod(out.get(), opened.st_mode & 07777) == 0;
    if (ok && sync) ok = ::fsync(out.get()) == 0;
  }
  const int saved = errno;
  if (::close(out.Release()) != 0) ok = false;
  if (!ok) {
    ::unlinkat(newDir, newName.c_str(), 0);
    errno = saved;
  }
  return ok;
}

namespace {

// Opens the folders of `relativeFolder` one by one below `root`, never following a link;
// with `mode`, a missing one is made.
UniqueFd OpenFolders(int root, std::string_view relativeFolder, const unsigned* mode) {
  UniqueFd current(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (relativeFolder.empty()) return current;
  for (const std::string& part : Components(relativeFolder)) {
    if (!current.valid()) break;
    if (!SafeComponent(part)) {
      errno = EINVAL;
      return UniqueFd();
    }
    const auto openStep = [&] {
      return UniqueFd(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    };
    UniqueFd next = openStep();
    if (!next.valid() && errno == ENOENT && mode != nullptr) {
      if (::mkdirat(current.get(), part.c_str(), *mode) != 0 && errno != EEXIST) return UniqueFd();
      next = openStep();
    }
    current = std::move(next);
  }
  return current;
}

}  // namespace

UniqueFd OpenFoldersBelow(int root, std::string_view relativeFolder, unsigned mode) {
  return OpenFolders(root, relativeFolder, &mode);
}

UniqueFd OpenFolderBelow(int root, std::string_view relativeFolder) {
  return OpenFolders(root, relativeFolder, nullptr);
}

BackupFolder::Kept BackupFolder::Keep(int dir, const std::string& name, const std::string& relativePath) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Kept::Nothing : Kept::Failed;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return Kept::Failed;
  }
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return Kept::Nothing;

  const auto slash = relativePath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : relativePath.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
  if (!SafeComponent(leaf)) {
    errno = EINVAL;
    return Kept::Failed;
  }
  if (!MakeFolders(path_, 0700)) return Kept::Failed;
  UniqueFd root(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return Kept::Failed;
  const UniqueFd parent = OpenFoldersBelow(root.get(), folder, 0700);
  if (!parent.valid()) return Kept::Failed;
  struct stat there {};
  if (::fstatat(parent.get(), leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) return Kept::Already;

  // A link (the file itself, or a symbolic link as such) where the file has no other name;
  // a copy where it has, or where no link can be made (another file system, a file of
  // someone else's). The copy gets its name only once it is complete and on the disk.
  EntrySum sum;
  const bool linked = st.st_nlink == 1 && ::linkat(dir, name.c_str(), parent.get(), leaf.c_str(), 0) == 0;
  if (linked) {
    if (!SumOf(parent.get(), leaf, sum)) {
      const int error = errno;
      ::unlinkat(parent.get(), leaf.c_str(), 0);
      errno = error;
      return Kept::Failed;
    }
  } else {
    std::string temp;
    bool copied = false;
    for (int attempt = 0; attempt < 16 && !copied; ++attempt) {
      temp =
          std::string(kBackupTempPrefix) + std::to_string(::getpid()) + "-" + std::to_string(temporaries_++);
      copied = CopyEntryAt(dir, name, parent.get(), temp, &sum, true);
      if (!copied && errno != EEXIST) break;
    }
    if (!copied) return Kept::Failed;
    if (::renameat(parent.get(), temp.c_str(), parent.get(), leaf.c_str()) != 0) {
      const int error = errno;
      ::unlinkat(parent.get(), temp.c_str(), 0);
      errno = error;
      return Kept::Failed;
    }
  }
  ::fsync(parent.get());
  // An entry the record does not hold would not be restored: it is not kept at all then.
  if (!Record(relativePath, sum)) {
    const int error = errno;
    ::unlinkat(parent.get(), leaf.c_str(), 0);
    errno = error;
    return Kept::Failed;
  }
  ++count_;
  return Kept::Yes;
}

bool BackupFolder::Record(const std::string& relativePath, const EntrySum& sum) const {
  UniqueFd record(
      ::open((path_ + kRecordSuffix).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!record.valid()) return false;
  char head[64];
  std::snprintf(head, sizeof head, "%llu %08x ", static_cast<unsigned long long>(sum.size),
                static_cast<unsigned>(sum.crc));
  // One write per line: the unpacker and the configuration steps may both add to it.
  if (!rar::WriteAll(record.get(), std::string(head) + EscapePath(relativePath) + "\n")) return false;
  return ::fdatasync(record.get()) == 0;
}

std::map<std::string, EntrySum> ReadBackupRecord(const std::string& backupFolder, bool& present) {
  std::map<std::string, EntrySum> record;
  std::string folder = backupFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  UniqueFd fd(::open((folder + kRecordSuffix).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  present = fd.valid();
  if (!present) return record;
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line cut short by a killed run counts for nothing
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    unsigned long long size = 0;
    unsigned crc = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "%llu %8x %n", &size, &crc, &used) != 2 || used <= 0) continue;
    record[UnescapePath(line.substr(static_cast<std::size_t>(used)))] = EntrySum{size, crc};
  }
  return record;
}

bool BackupFolder::DropIfUnchanged(const std::string& current, const std::string& relativePath) {
  const std::string kept = path_ + "/" + relativePath;
  if (!SameEntry(current, kept) || ::unlink(kept.c_str()) != 0) return false;
  if (count_ > 0) --count_;
  return true;
}

void BackupFolder::RemoveEmptyFolders() const {
  UniqueFd dir(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid() || !RemoveEmptyBelow(dir.get())) return;
  dir.Reset();
  if (::rmdir(path_.c_str()) != 0) return;
  ::unlink((path_ + kRecordSuffix).c_str());
  const auto slash = path_.rfind('/');
  if (slash != std::string::npos && slash > 0) ::rmdir(path_.substr(0, slash).c_str());  // only when empty
}

BackupFolder::Kept BackupFolder::KeepPath(const std::string& path, const std::string& relativePath) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno == ENOENT ? Kept::Nothing : Kept::Failed;
  return Keep(dir.get(), name, relativePath);
}

std::vector<std::string> FolderNames(int dir) {
  std::vector<std::string> names;
  const int copy = ::dup(dir);
  if (copy < 0) return names;
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    return names;
  }
  // The copy shares the descriptor's position: an earlier listing through it left that at
  // the end.
  ::rewinddir(d);
  while (const dirent* e = ::readdir(d)) {
    const std::string name(e->d_name);
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ps::host
