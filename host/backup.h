#pragma once
// Keeping files aside before an installation replaces or edits them. Each installation over
// a folder that already holds files has a backup folder of its own inside the installation
// folder, <installation>/.pointsmith-backup/<date>_<time>; a kept file lies there under its
// path relative to the installation folder, with the mode (and, where possible, the owner
// and modification time) it had, so that a file only its owner could read stays so.
//
// A file is kept by a hard link when it has no other name (the installation then renames
// its new content over the old name, and the old content lives on under the backup name
// alone), else by a copy: a file with other names could still change through them. A copy
// is written under a temporary name, put on the disk and only then given its name, so that
// a run killed meanwhile never leaves a part of a file that looks kept. Every kept entry's
// size and checksum go into the backup's record, which a restore checks. A symbolic link is
// kept as the link itself, never followed. The backup folders are made readable by their
// owner only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/rar/posix_file.h"

namespace ps::host {

// The folder inside an installation folder that holds its backups. The package never holds
// a file of this name.
inline constexpr std::string_view kBackupFolderName = ".pointsmith-backup";

// A new backup folder name for an installation into `installFolder` starting now:
// <installFolder>/.pointsmith-backup/YYYY-MM-DD_HH-MM-SS (local time), with "-2", "-3", ...
// added when that name is taken. Nothing is created.
std::string NewBackupFolderPath(const std::string& installFolder);

// True when `folder` exists and holds at least one entry (or cannot be listed).
bool FolderHasEntries(const std::string& folder);

// The names in the open folder `dir`, sorted (without "." and ".."); empty when it cannot
// be read.
std::vector<std::string> FolderNames(int dir);

// The size and CRC-32 of a file's bytes (or of a symbolic link's target).
struct EntrySum {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool operator==(const EntrySum&) const = default;
};

// Copies the regular file `name` of the open folder `dir` to the new file `newName` of the
// open folder `newDir` (which must not exist yet), byte for byte, with its permission bits,
// its modification time and, where the system allows, its owner. A symbolic link is not
// followed: it is copied as a link. False (errno set) on failure, leaving no new file.
// `sum`, when given, receives the size and checksum of what was copied; with `sync` the
// copy is on the disk before the call returns.
bool CopyEntryAt(int dir, const std::string& name, int newDir, const std::string& newName,
                 EntrySum* sum = nullptr, bool sync = false);

// The record of a backup folder: the file <backup>.sums beside it, one line per kept
// entry, "SIZE CRC32 PATH" (PATH below the backup folder). Written as each entry is kept,
// after the entry is complete on the disk. `present` tells whether the backup has a record
// at all (backups made before records were kept have none).
std::map<std::string, EntrySum> ReadBackupRecord(const std::string& backupFolder, bool& present);

// Opens (O_DIRECTORY, not following a link at any step) the folder `relativeFolder` ("A/B",
// or "" for `root` itself) below the open folder `root`, creating what is missing with
// `mode`. Not valid (errno set) on failure.
rar::UniqueFd OpenFoldersBelow(int root, std::string_view relativeFolder, unsigned mode);
// The same without creating anything: a missing folder is a failure (ENOENT).
rar::UniqueFd OpenFolderBelow(int root, std::string_view relativeFolder);

class BackupFolder {
 public:
  // Nothing is created until the first file is kept.
  explicit BackupFolder(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  enum class Kept {
    Yes,      // kept now
    Nothing,  // no file of that name (or a special file, which has no content to keep)
    Already,  // a file of that relative path was kept earlier in this backup: that one stays
    Failed,   // could not be kept (errno tells why)
  };

  // Keeps the entry `name` of the open folder `dir` as <backup>/<relativePath>, making the
  // folders on the way. `relativePath` is '/'-separated, without empty, "." or ".." parts.
  Kept Keep(int dir, const std::string& name, const std::string& relativePath);
  // The same for the file at `path`.
  Kept KeepPath(const std::string& path, const std::string& relativePath);

  // Removes the kept copy of `relativePath` when the file `current` is the same as it was:
  // the same kind (file or link), permission bits and bytes (or link target). Nothing of
  // it is lost then. True when the copy was removed.
  bool DropIfUnchanged(const std::string& current, const std::string& relativePath);
  // Removes the folders of the backup that are left empty, the backup folder itself and
  // the backups' folder above it included.
  void RemoveEmptyFolders() const;

  // The number of files kept through this object.
  std::size_t Count() const { return count_; }

 private:
  // Notes `relativePath` with `sum` in the backup's record; false (errno set) when it
  // cannot.
  bool Record(const std::string& relativePath, const EntrySum& sum) const;

  std::string path_;
  std::size_t count_ = 0;
  unsigned temporaries_ = 0;  // temporary names used so far
};

}  // namespace ps::host
