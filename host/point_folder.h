#pragma once
// What every run that changes an installation folder (an installation, a dry run, a
// restore) does before it changes anything:
// - it takes the folder for itself: an exclusive lock (flock) on the folder itself, so that
//   no second run works in it meanwhile and nothing is added to the folder for it;
// - it looks for links to folders inside it: such a link would lead the installation's
//   writes, backups and letters to a folder elsewhere, and a restore could not put them
//   back, so a folder holding one is refused as a whole, before anything is written;
// - it removes the temporary files of ours that an earlier run, ended before it could clean
//   up (killed, or the machine went down), left inside it. Only our own names are touched.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/rar/posix_file.h"

namespace ps::host {

// The names of our temporary files inside an installation folder: a file being unpacked, a
// file being put back by a restore, a file being kept in a backup, a file the installation
// writes whole (DOSBOX.CONF) before it takes its place, and the configuration editor's copy
// (EDITED.$$$, or EDITED.$$$.N when that name was taken).
inline constexpr std::string_view kUnpackTempPrefix = ".~ps-unpack-";
inline constexpr std::string_view kRestoreTempPrefix = ".~ps-restore-";
inline constexpr std::string_view kBackupTempPrefix = ".~ps-backup-";
inline constexpr std::string_view kNewFileTempPrefix = ".~ps-new-";
inline constexpr std::string_view kEditTempName = "EDITED.$$$";

// True for a name that one of our runs gives its temporary files (see above).
bool IsOurTemporaryName(std::string_view name);

class PointLock {
 public:
  enum class Result {
    Locked,  // the folder is ours until this object goes
    Busy,    // another run holds it
    Failed,  // it cannot be opened or locked (errno tells why)
  };

  PointLock() = default;
  // Opens the folder `folder` (following a link given as the folder itself) and locks it
  // without waiting. With `create`, a missing folder is made first, with the folders above
  // it, and removed again by Release or the destructor when it is still empty then.
  Result Lock(const std::string& folder, bool create);
  // Locks the folder `folder`, opened by the caller, without waiting.
  Result Lock(rar::UniqueFd folder);
  // Gives the lock up (and the folder made by Lock, when it is still empty).
  void Release();
  ~PointLock() { Release(); }
  PointLock(const PointLock&) = delete;
  PointLock& operator=(const PointLock&) = delete;

  bool Locked() const { return fd_.valid(); }
  // The locked folder, open; -1 when none is locked.
  int Folder() const { return fd_.get(); }

 private:
  rar::UniqueFd fd_;
  std::vector<std::string> made_;  // the folders Lock made, the deepest last
};

// What a look through an installation folder found.
struct PointScan {
  // The first symbolic link below the folder (folders walked in name order, depth first)
  // that leads to a folder, as its path below it ('/'-separated); nothing when there is none.
  // The backups' folder counts itself, but what the backups hold does not.
  std::optional<std::string> folderLink;
  // Our temporary files left by earlier runs (regular files only), by path below the folder.
  std::vector<std::string> leftovers;
};

// Looks through the open folder `root` without following any link.
PointScan ScanPoint(int root);

// Removes the files `leftovers` (paths below the open folder `root`, as ScanPoint gives
// them), each only while it is still a regular file of one of our temporary names.
void RemoveLeftovers(int root, const std::vector<std::string>& leftovers);

// The path the open file or folder `fd` has now, as the system knows it; empty when unknown.
std::string PathOfOpen(int fd);

}  // namespace ps::host
