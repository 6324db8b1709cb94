/*
 * Guards an installation folder for one run and looks through it. PointLock makes any missing
 * folders, opens the folder and takes an exclusive flock on it without waiting, and on release
 * removes the folders it made while they are still empty. ScanPoint walks the open folder depth
 * first without following links. It records the first link to a folder outside the backups'
 * contents and every regular file with one of our temporary names. RemoveLeftovers then reopens
 * each recorded path from the same root and unlinks it only if it still qualifies.
 */
#include "host/point_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/backup.h"

namespace ps::host {

using rar::UniqueFd;

namespace {

// O_NOFOLLOW makes the open fail on a symbolic link, so a walk through this never leaves the
// folder by a link; the returned UniqueFd is then invalid.
UniqueFd OpenSubfolder(int dir, const std::string& name) {
  return UniqueFd(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The name must be strictly longer than the prefix, so a bare ".~ps-new-" does not count; this
// also lets IsOurTemporaryName read name[kEditTempName.size()] without going past the end.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

void Scan(int dir, const std::string& relative, bool insideBackups, PointScan& out) {
  for (const std::string& name : FolderNames(dir)) {
    const std::string path = relative.empty() ? name : relative + "/" + name;
    struct stat st {};
    // The entry itself is described, not what a link leads to; an entry that vanished meanwhile is
    // skipped.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      struct stat target {};
      // The second fstatat follows the link; links to files and dangling links are not recorded,
      // and only the first folder link found is kept.
      if (!insideBackups && !out.folderLink && ::fstatat(dir, name.c_str(), &target, 0) == 0 &&
          S_ISDIR(target.st_mode)) {
        out.folderLink = path;
      }
    } else if (S_ISDIR(st.st_mode)) {
      // The backups flag is set only for kBackupFolderName at the top level and is then passed
      // down to everything below it; a subfolder that cannot be opened is skipped silently.
      if (const UniqueFd sub = OpenSubfolder(dir, name); sub.valid())
        Scan(sub.get(), path, insideBackups || (relative.empty() && name == kBackupFolderName), out);
    } else if (S_ISREG(st.st_mode) && IsOurTemporaryName(name)) {
      out.leftovers.push_back(path);
    }
  }
}

}  // namespace

bool IsOurTemporaryName(std::string_view name) {
  if (StartsWith(name, kUnpackTempPrefix) || StartsWith(name, kRestoreTempPrefix) ||
      StartsWith(name, kBackupTempPrefix) || StartsWith(name, kNewFileTempPrefix)) {
    return true;
  }
  if (name == kEditTempName) return true;
  // EDITED.$$$.1, EDITED.$$$.2, ...
  if (!StartsWith(name, kEditTempName) || name[kEditTempName.size()] != '.') return false;
  const std::string_view number = name.substr(kEditTempName.size() + 1);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

PointLock::Result PointLock::Lock(const std::string& folder, bool create) {
  Release();
  if (create) {
    // The folders that are missing, from the top down; each is made and remembered.
    std::vector<std::string> missing;
    // Walks up until an entry exists: for "/a/b/c" with only "/a" present, missing becomes
    // "/a/b/c", "/a/b". An error other than ENOENT ends the walk and leaves the failure to mkdir
    // or open.
    for (std::string path = folder; !path.empty() && path != "/";) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0) break;
      if (errno != ENOENT) break;
      missing.push_back(path);
      const auto slash = path.find_last_of('/');
      if (slash == std::string::npos) break;
      // When the only slash is the first one, the root "/" is kept; the next line drops repeated
      // slashes, so "/a//b" steps to "/a".
      path = path.substr(0, slash == 0 ? 1 : slash);
      while (path.size() > 1 && path.back() == '/') path.pop_back();
    }
    // Folders are made from the top down. EEXIST, meaning another process made the folder
    // meanwhile, is accepted but not remembered, so Release never removes that folder.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (::mkdir(it->c_str(), 0777) == 0) {
        made_.push_back(*it);
      } else if (errno != EEXIST) {
        const int error = errno;
        // Release may change errno through rmdir, so the caller's error is saved and put back.
        Release();
        errno = error;
        return Result::Failed;
      }
    }
  }
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    const int error = errno;
    Release();
    errno = error;
    return Result::Failed;
  }
  return Lock(std::move(fd));
}

PointLock::Result PointLock::Lock(UniqueFd folder) {
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK, reported as Busy; an
  // invalid descriptor counts as EBADF and Failed.
  if (!folder.valid() || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = folder.valid() ? errno : EBADF;
    Release();
    errno = error;
    return error == EWOULDBLOCK ? Result::Busy : Result::Failed;
  }
  fd_ = std::move(folder);
  return Result::Locked;
}

void PointLock::Release() {
  // Only what is still empty goes; a folder that received files stays.
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    // Folders go deepest first. rmdir fails on a folder that is not empty, and every folder above
    // it still holds it, so the walk stops there.
    if (::rmdir(it->c_str()) != 0) break;
  }
  made_.clear();
  fd_.Reset();
}

PointScan ScanPoint(int root) {
  PointScan scan;
  Scan(root, "", false, scan);
  return scan;
}

void RemoveLeftovers(int root, const std::vector<std::string>& leftovers) {
  for (const std::string& path : leftovers) {
    // Each path starts from a fresh descriptor of root and opens its folders one at a time with
    // O_NOFOLLOW, so a link put in place since the scan stops the removal.
    UniqueFd dir(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::size_t start = 0;
    for (auto slash = path.find('/'); dir.valid() && slash != std::string::npos;
         slash = path.find('/', start)) {
      dir = OpenSubfolder(dir.get(), path.substr(start, slash - start));
      start = slash + 1;
    }
    const std::string name = path.substr(start);
    struct stat st {};
    // The name and type are checked again just before the unlink; a failed unlink is ignored.
    if (!dir.valid() || !IsOurTemporaryName(name) ||
        ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    ::unlinkat(dir.get(), name.c_str(), 0);
  }
}

std::string PathOfOpen(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink adds no NUL and cuts a long target silently, so a result that fills the whole buffer
  // is treated as unknown.
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {};
  target.resize(static_cast<std::size_t>(n));
  if (target.front() != '/') return {};  // "anon_inode:..." and the like
  // A folder removed meanwhile is shown with " (deleted)": its path is no longer known.
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() &&
      target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    return {};
  return target;
}

}  // namespace ps::host
