#pragma once
// Writing entries below a destination directory, safely:
// - every step below the destination is opened with O_NOFOLLOW, so a symbolic link found
//   there (made by anyone) never leads a write elsewhere;
// - names are matched against existing entries without regard to ASCII letter case, as on
//   the DOS and Windows volumes the packages were made for (an exact match wins; what the
//   folders hold is cached across entries, see folder_names.h);
// - a file is written to a temporary file beside its target and renamed over it only when
//   all its data arrived with the right checksum: a failed entry leaves no half-written or
//   corrupt file, and an existing file stays as it was. Where the file system allows, the
//   temporary file has no name until then (O_TMPFILE) and a new file is simply linked in
//   under its name: half the folder updates of a named temporary file and a rename;
// - with a backup folder set, an existing file that a new one replaces is first kept there
//   (host/backup.h) unless its content equals the new file's.
// Results are the archive library's result codes (host/unrar.h).
#include <sys/types.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/backup.h"
#include "host/rar/folder_names.h"
#include "host/rar/posix_file.h"

namespace ps::host::rar {

// Why the last operation that failed did: the system's error number, and the file or
// folder it concerns (absolute, as the file system spells it). Error 0: no system error
// is known.
struct Failure {
  int error = 0;
  std::string path;
};

// A file being written; removed unless Commit succeeds.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Write(const char* data, std::size_t size);
  // Sets the modification time (seconds since 1970) when `hasTime`, closes the file and
  // puts it in place. ERAR_SUCCESS or a failure code.
  int Commit(bool hasTime, std::int64_t mtime);

  // After Commit: the file's path below the destination as the file system spells it
  // ("A/B/NAME"), and whether the file it replaced was kept in the backup folder.
  const std::string& RelativePath() const { return relativePath_; }
  bool KeptOld() const { return keptOld_; }
  // After Commit: whether it replaced a file with the same content (which is not kept).
  bool ReplacedSame() const { return replacedSame_; }

  // Why Write or Commit failed.
  const Failure& LastFailure() const { return failure_; }

 private:
  friend class Destination;
  // Notes errno as the reason of a failure that concerns `path`.
  void Fail(std::string path);
  // Gives the unnamed file the name `name` in dir_; false (errno set) when it cannot.
  bool LinkAs(const std::string& name) const;
  // Before the file replaces whatever has its name: keeps that in the backup folder unless
  // it holds what this file holds. False when it should be kept and could not be.
  bool KeepReplaced();

  std::shared_ptr<const UniqueFd> dir_;
  UniqueFd fd_;
  bool unnamed_ = false;  // O_TMPFILE: tempName_ is only used to replace an existing file
  std::string tempName_;
  std::string finalName_;
  std::string relativePath_;
  host::BackupFolder* backup_ = nullptr;  // the destination's; none: nothing is kept
  bool keptOld_ = false;
  std::string folderPath_;  // the absolute path of the folder it goes into
  Failure failure_;
  bool replacedSame_ = false;
};

// Kept for all entries of one pass: the destination stays open while its path names the
// same folder; the folders below it that entries went into stay open while no folder on
// their way is moved or removed, and what they hold is cached (see folder_names.h).
class Destination {
 public:
  // Call before each entry. Opens the destination directory, creating it (with its
  // parents) when missing, unless `path` still names the one already open; takes in what
  // changed in the folders below since the last entry. An empty path means the current
  // directory.
  int Open(const std::string& path);
  // Creates the folders `components` (each below the one before).
  int MakeDirectory(const std::vector<std::string>& components) const;
  // Creates the parent folders and a temporary file for the last component.
  int CreateFile(const std::vector<std::string>& components, mode_t mode, OutputFile& out) const;
  // Opens an existing file below the destination for reading (for entries that copy an
  // earlier one).
  int OpenExisting(const std::vector<std::string>& components, UniqueFd& out) const;

  // Files replaced from now on are kept in the backup folder `path` (see host/backup.h),
  // under their path below the destination; an empty path keeps nothing.
  void SetBackupFolder(const std::string& path);
  // The number of files kept so far.
  std::size_t KeptCount() const { return backup_ ? backup_->Count() : 0; }

  // Why the last failed operation of the destination failed (not those of an OutputFile).
  const Failure& LastFailure() const { return failure_; }

 private:
  struct OpenDir {
    std::shared_ptr<const UniqueFd> fd;
    dev_t device = 0;
    ino_t inode = 0;
  };

  // Opens the folder made of the first `count` components, creating what is missing when
  // `create` is set.
  // `found`, when given, receives the folder's path as found on disk ("/A/B").
  int OpenFolder(const std::vector<std::string>& components, std::size_t count, bool create, OpenDir& out,
                 std::string* found = nullptr) const;
  // The spelling under which `name` exists in `dir` (see ResolveCaseByListing); `watched`
  // is cleared when the folder's changes are not followed.
  std::string ResolveCase(const OpenDir& dir, const std::string& name, bool& exists, bool& watched) const;
  // A name for a temporary file, not to be guessed by others writing in the folder.
  std::string TempName() const;

  OpenDir root_;
  std::string rootPath_;
  // Caches: they change no file, so the operations stay const.
  mutable FolderNames names_;
  // Folders below the root reached through watched folders only, by their path as found on
  // disk ("/A/B"), while names_.foldersMoved() stays at openedAt_.
  mutable std::unordered_map<std::string, OpenDir> opened_;
  mutable std::uint64_t openedAt_ = 0;
  // Temporary file names; seeded from the system's random source when the first is needed.
  mutable std::optional<std::mt19937_64> random_;
  mutable int unnamedFiles_ = -1;  // O_TMPFILE usable: -1 not known yet
  std::unique_ptr<host::BackupFolder> backup_;
  mutable Failure failure_;
};

}  // namespace ps::host::rar
