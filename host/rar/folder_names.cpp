#include "host/rar/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

namespace ps::host::rar {
namespace {

// Folders watched at most by one archive handle; past that, folders are listed per lookup.
constexpr std::size_t kMaxWatched = 1024;
// Folders are watched from the handle's this-many-th lookup on; before, every lookup lists
// the folder (where the name is not there as it is spelled). An archive of a few entries is
// served quicker that way: closing an inotify instance that had watches makes the closing
// thread wait for the kernel's grace period, a few milliseconds.
constexpr unsigned kWatchFrom = 64;

// What changes the set of names in a folder, and the end of the folder itself.
constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

// File systems shared over a network or served by another program: changes made there by
// other machines are not reported, so their folders are listed for every lookup instead.
bool ChangesGoUnreported(int dir) {
  struct statfs fs {};
  if (::fstatfs(dir, &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case CODA_SUPER_MAGIC:
    case OCFS2_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Calls `take` with every name in the folder `dir` but "." and ".."; false when the folder
// cannot be read.
template <typename Take>
bool ForEachName(int dir, Take&& take) {
  const int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return false;
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    return false;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name != "." && name != "..") take(name);
  }
  ::closedir(d);
  return true;
}

}  // namespace

std::string ResolveCaseByListing(int dir, const std::string& name, bool& exists) {
  struct stat st {};
  exists = true;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  std::string found;
  ForEachName(dir, [&](std::string_view candidate) {
    if (SameIgnoringAsciiCase(candidate, name) && (found.empty() || candidate < found)) found = candidate;
  });
  exists = !found.empty();
  return exists ? found : name;
}

std::string FolderNames::Folder::Find(const std::string& name, bool& exists) const {
  const auto it = byLower_.find(Lower(name));
  exists = it != byLower_.end();
  if (!exists) return name;
  const std::vector<std::string>& spellings = it->second;
  if (std::find(spellings.begin(), spellings.end(), name) != spellings.end()) return name;
  return spellings.front();
}

bool FolderNames::Folder::List(int dir) {
  byLower_.clear();
  listed = ForEachName(dir, [this](std::string_view name) { Add(std::string(name)); });
  return listed;
}

void FolderNames::Folder::Add(const std::string& name) {
  std::vector<std::string>& spellings = byLower_[Lower(name)];
  const auto at = std::lower_bound(spellings.begin(), spellings.end(), name);
  if (at == spellings.end() || *at != name) spellings.insert(at, name);
}

void FolderNames::Folder::Remove(const std::string& name) {
  const auto it = byLower_.find(Lower(name));
  if (it == byLower_.end()) return;
  std::vector<std::string>& spellings = it->second;
  spellings.erase(std::remove(spellings.begin(), spellings.end(), name), spellings.end());
  if (spellings.empty()) byLower_.erase(it);
}

bool FolderNames::Start() {
  if (!started_) {
    started_ = true;
    inotify_.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  }
  return inotify_.valid();
}

void FolderNames::CatchUp() {
  if (!inotify_.valid()) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN: nothing more to take in
    for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* nameBytes = buffer + at + sizeof event;
      at += sizeof event + event.len;
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        // Changes were lost: every folder is listed again when next looked into.
        for (auto& [wd, folder] : folders_) folder.listed = false;
        ++foldersMoved_;
        continue;
      }
      const auto it = folders_.find(event.wd);
      if (it == folders_.end()) continue;
      Folder& folder = it->second;
      if ((event.mask & (IN_DELETE_SELF | IN_IGNORED)) != 0 ||
          ((event.mask & IN_ISDIR) != 0 && (event.mask & (IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0)) {
        ++foldersMoved_;
      }
      if ((event.mask & IN_IGNORED) != 0) {  // the folder is gone (or its file system)
        watchOf_.erase(folder.inode);
        folders_.erase(it);
        continue;
      }
      if (!folder.listed || event.len == 0) continue;
      const std::string name(nameBytes, ::strnlen(nameBytes, event.len));
      if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) folder.Add(name);
      if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) folder.Remove(name);
    }
    // The kernel fills the buffer as far as the queue goes: room left for a longest event
    // means the queue was empty.
    if (static_cast<std::size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) return;
  }
}

const FolderNames::Folder* FolderNames::For(int dir, dev_t device, ino_t inodeNumber) {
  if (lookups_ < kWatchFrom) ++lookups_;
  if (lookups_ < kWatchFrom || !Start()) return nullptr;
  const std::pair<dev_t, ino_t> inode{device, inodeNumber};
  Folder* folder = nullptr;
  if (const auto known = watchOf_.find(inode); known != watchOf_.end()) {
    folder = &folders_.at(known->second);
  } else {
    if (folders_.size() >= kMaxWatched || ChangesGoUnreported(dir)) return nullptr;
    // The watch goes on the very folder that is open, whatever its path is now.
    const std::string self = "/proc/self/fd/" + std::to_string(dir);
    const int wd = ::inotify_add_watch(inotify_.get(), self.c_str(), kWatchMask);
    if (wd < 0) return nullptr;
    const auto [slot, fresh] = folders_.try_emplace(wd);
    if (!fresh) watchOf_.erase(slot->second.inode);  // the watch was known for another inode
    folder = &slot->second;
    *folder = Folder{};
    folder->inode = inode;
    watchOf_[inode] = wd;
  }
  // Listed after the watch is in place, so that no change between the two is missed.
  if (!folder->listed && !folder->List(dir)) return nullptr;
  return folder;
}

}  // namespace ps::host::rar
