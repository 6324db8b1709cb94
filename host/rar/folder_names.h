#pragma once
// What the folders that entries are unpacked into hold, for finding a name there without
// regard to ASCII letter case (as on the DOS and Windows volumes the packages were made
// for) without listing the folder again for every entry.
//
// A folder is listed once, when it is first looked into, and from then on kept current from
// the kernel's reports of what changes in it (inotify): names created, renamed or removed
// there by anyone, by us as well as by another program, between two entries. The first few
// dozen lookups of a handle list their folder each time instead, so that an archive of a
// few entries sets no watch (see kWatchFrom). A folder that cannot be watched (no inotify,
// too many folders, a network file system whose changes made elsewhere go unreported) is
// listed again for every lookup, as it would be without this cache. The cache only chooses
// among names: every step below the destination is still opened with O_NOFOLLOW.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/rar/posix_file.h"

namespace ps::host::rar {

// The name under which `name` exists in the folder `dir`: itself when it exists, else the
// first (in byte order) entry equal to it regardless of ASCII case, else `name` (then
// `exists` is false). Lists the folder; used where a folder is not watched.
std::string ResolveCaseByListing(int dir, const std::string& name, bool& exists);

class FolderNames {
 public:
  // The names of one watched folder.
  class Folder {
   public:
    // As ResolveCaseByListing, from what the folder was last known to hold.
    std::string Find(const std::string& name, bool& exists) const;

   private:
    friend class FolderNames;
    bool List(int dir);
    void Add(const std::string& name);
    void Remove(const std::string& name);

    std::pair<dev_t, ino_t> inode{};
    bool listed = false;
    // ASCII-lowercased name -> the spellings present, in byte order.
    std::unordered_map<std::string, std::vector<std::string>> byLower_;
  };

  // Takes in the changes reported since the last call; call it before each entry.
  void CatchUp();
  // Counts the changes that move or remove a folder in the watched ones (or that lose
  // track of them): a folder opened earlier may then no longer be where it was.
  std::uint64_t foldersMoved() const { return foldersMoved_; }
  // The names of the open folder `dir` (with its device and inode number), listed now when
  // they are not known yet; nullptr when the folder is not watched (yet) or cannot be (the
  // caller then lists it itself). Valid until the next CatchUp.
  const Folder* For(int dir, dev_t device, ino_t inode);

 private:
  bool Start();

  UniqueFd inotify_;
  bool started_ = false;
  unsigned lookups_ = 0;  // up to kWatchFrom
  std::uint64_t foldersMoved_ = 0;
  std::unordered_map<int, Folder> folders_;  // by watch descriptor
  std::map<std::pair<dev_t, ino_t>, int> watchOf_;
};

}  // namespace ps::host::rar
