#include "install/restore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "host/backup.h"
#include "host/point_folder.h"

namespace ps::install {

using host::rar::UniqueFd;
namespace fs = std::filesystem;

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// The backup folder open as `fd`, as the system names it now (`given` when unknown).
std::string PathOfBackup(int fd, const std::string& given) {
  const std::string path = host::PathOfOpen(fd);
  return path.empty() ? given : path;
}

class Restorer {
 public:
  // `record`: what the backup recorded of each kept entry (host/backup.h); none for a
  // backup made before records were kept.
  Restorer(int installRoot, RestoreResult& result, const std::map<std::string, host::EntrySum>* record)
      : installRoot_(installRoot), result_(result), record_(record) {}

  // Puts back everything below the backup folder `dir`, found at `relative` ("" or "A/B").
  void Folder(int dir, const std::string& relative) {
    for (const std::string& name : host::FolderNames(dir)) {
      const std::string path = relative.empty() ? name : relative + "/" + name;
      struct stat st {};
      if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        result_.files.push_back({path, false, ErrorText(errno)});
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        UniqueFd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.valid()) {
          result_.files.push_back({path, false, ErrorText(errno)});
          continue;
        }
        Folder(sub.get(), path);
      } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
        File(dir, name, relative, path);
      }
    }
  }

 private:
  // Copies the kept file beside its place under a temporary name and renames it over
  // whatever has its name now: the place never holds a half-written file.
  void File(int dir, const std::string& name, const std::string& relativeFolder, const std::string& path) {
    const UniqueFd target = host::OpenFoldersBelow(installRoot_, relativeFolder, 0777);
    if (!target.valid()) {
      result_.files.push_back({path, false, ErrorText(errno)});
      return;
    }
    std::string temp;
    bool copied = false;
    host::EntrySum sum;
    for (int attempt = 0; attempt < 16 && !copied; ++attempt) {
      temp = std::string(host::kRestoreTempPrefix) + std::to_string(random_());
      copied = host::CopyEntryAt(dir, name, target.get(), temp, &sum, true);
      if (!copied && errno != EEXIST) break;
    }
    if (!copied) {
      result_.files.push_back({path, false, ErrorText(errno)});
      return;
    }
    // What the backup holds must be what it recorded when the file was kept: a part of a
    // file, or one changed since, does not go back.
    if (record_ != nullptr) {
      const auto recorded = record_->find(path);
      std::string why;
      if (recorded == record_->end()) {
        why = "the backup holds no record of it (it was not kept completely)";
      } else if (recorded->second.size != sum.size) {
        why = "it has " + std::to_string(sum.size) + " bytes, the backup recorded " +
              std::to_string(recorded->second.size);
      } else if (recorded->second.crc != sum.crc) {
        why = "its checksum differs from the one the backup recorded";
      }
      if (!why.empty()) {
        ::unlinkat(target.get(), temp.c_str(), 0);
        result_.files.push_back({path, false, why});
        return;
      }
    }
    if (::renameat(target.get(), temp.c_str(), target.get(), name.c_str()) != 0) {
      const int error = errno;
      ::unlinkat(target.get(), temp.c_str(), 0);
      result_.files.push_back({path, false, ErrorText(error)});
      return;
    }
    result_.files.push_back({path, true, {}});
  }

  int installRoot_;
  RestoreResult& result_;
  const std::map<std::string, host::EntrySum>* record_;
  std::mt19937_64 random_{std::random_device{}()};
};

}  // namespace

bool RestoreResult::Ok() const {
  return error.empty() && std::all_of(files.begin(), files.end(), [](const RestoredFile& f) { return f.ok; });
}

std::string InstallFolderOfBackup(const std::string& backupFolder) {
  std::error_code ec;
  fs::path path = fs::absolute(backupFolder, ec).lexically_normal();
  if (ec) return {};
  if (!path.has_filename()) path = path.parent_path();  // a trailing separator
  const fs::path backups = path.parent_path();
  if (backups.filename() != std::string(host::kBackupFolderName)) return {};
  return backups.parent_path().string();
}

RestoreResult RestoreBackup(const std::string& backupFolder) {
  RestoreResult result;
  const auto notABackup = [&] {
    result.error = backupFolder + ": not a backup folder of an installation (expected INSTALLDIR/" +
                   std::string(host::kBackupFolderName) + "/DATE_TIME)";
    return result;
  };
  if (InstallFolderOfBackup(backupFolder).empty()) return notABackup();
  UniqueFd backup(::open(backupFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!backup.valid()) {
    result.error = backupFolder + ": " + ErrorText(errno);
    return result;
  }
  // The installation folder is the one the opened backup lies in, two levels up, whatever
  // the text of its name says: a link on the way ("S/link/../.pointsmith-backup/...") leads
  // the text one way and the file system another.
  const UniqueFd backups(::openat(backup.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string backupsPath = backups.valid() ? host::PathOfOpen(backups.get()) : std::string();
  if (backupsPath.empty() || fs::path(backupsPath).filename() != std::string(host::kBackupFolderName))
    return notABackup();
  UniqueFd root(::openat(backups.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  result.installFolder = root.valid() ? host::PathOfOpen(root.get()) : std::string();
  if (result.installFolder.empty()) {
    result.installFolder = fs::path(backupsPath).parent_path().string();
    result.error = result.installFolder + ": " + ErrorText(root.valid() ? ENOENT : errno);
    return result;
  }
  // Nothing changes while another run works in the folder, nor in a folder that holds a link
  // to a folder elsewhere (the files would go there, not back to their places).
  host::PointLock lock;
  switch (lock.Lock(std::move(root))) {
    case host::PointLock::Result::Locked:
      break;
    case host::PointLock::Result::Busy:
      result.error = result.installFolder +
                     ": another run of Pointsmith (an installation, a dry run or a restore) works in this "
                     "folder now; nothing was restored";
      return result;
    case host::PointLock::Result::Failed:
      result.error = result.installFolder + ": " + ErrorText(errno);
      return result;
  }
  const host::PointScan scan = host::ScanPoint(lock.Folder());
  if (scan.folderLink) {
    result.error = result.installFolder + "/" + *scan.folderLink +
                   ": a link to a folder elsewhere; nothing was restored (replace the link with the folder "
                   "itself)";
    return result;
  }
  host::RemoveLeftovers(lock.Folder(), scan.leftovers);
  bool recorded = false;
  const auto record = host::ReadBackupRecord(PathOfBackup(backup.get(), backupFolder), recorded);
  Restorer(lock.Folder(), result, recorded ? &record : nullptr).Folder(backup.get(), "");
  return result;
}

std::vector<std::string> ListBackups(const std::string& installFolder) {
  std::vector<std::string> backups;
  const std::string folder = installFolder + "/" + std::string(host::kBackupFolderName);
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return backups;
  for (const std::string& name : host::FolderNames(dir.get())) {
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      backups.push_back(folder + "/" + name);
    }
  }
  // By time, and within one second by the number added to the later ones' names
  // ("..._10-00-00", "..._10-00-00-2", ..., "..._10-00-00-10").
  auto key = [&folder](const std::string& path) {
    const std::string name = path.substr(folder.size() + 1);
    const std::size_t stamp = std::min<std::size_t>(name.size(), 19);
    unsigned long number = 1;
    if (name.size() > 20 && name[19] == '-' &&
        name.find_first_not_of("0123456789", 20) == std::string::npos && name.size() < 30) {
      number = std::stoul(name.substr(20));
    }
    return std::make_pair(name.substr(0, stamp), number);
  };
  std::stable_sort(backups.begin(), backups.end(),
                   [&key](const std::string& a, const std::string& b) { return key(a) < key(b); });
  return backups;
}

}  // namespace ps::install
