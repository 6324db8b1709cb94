#pragma once
// Putting back what an installation kept: every file of a backup folder
// (<installation>/.pointsmith-backup/<date>_<time>, see host/backup.h) goes back to its place
// in the installation folder, byte for byte, with the mode (and modification time) it had;
// a kept symbolic link comes back as the link. Folders that went missing are made again.
// Nothing else changes: no file that is not in the backup is removed or touched, and the
// backup stays as it is, so it can be restored again.
#include <string>
#include <vector>

namespace ps::install {

struct RestoredFile {
  std::string path;  // below the installation folder, '/'-separated
  bool ok = false;
  std::string error;  // why it could not be put back (UTF-8), when !ok
};

struct RestoreResult {
  std::string installFolder;
  // Why the backup folder cannot be restored at all (UTF-8); empty when it was walked.
  std::string error;
  std::vector<RestoredFile> files;  // in path order

  // The backup was walked and every file in it was put back.
  bool Ok() const;
};

// The installation folder that `backupFolder` belongs to: the folder two levels up, when the
// folder above it is the backups' folder (host::kBackupFolderName). Empty when it is not.
std::string InstallFolderOfBackup(const std::string& backupFolder);

RestoreResult RestoreBackup(const std::string& backupFolder);

// The backup folders of an installation folder, oldest first (their names sort by time).
std::vector<std::string> ListBackups(const std::string& installFolder);

}  // namespace ps::install
