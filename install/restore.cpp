#include "install/restore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "host/backup.h"

namespace ps::install {

using host::rar::UniqueFd;
namespace fs = std::filesystem;

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

class Restorer {
 public:
  Restorer(int installRoot, RestoreResult& result) : installRoot_(installRoot), result_(result) {}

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
    for (int attempt = 0; attempt < 16 && !copied; ++attempt) {
      temp = ".~ps-restore-" + std::to_string(random_());
      copied = host::CopyEntryAt(dir, name, target.get(), temp);
      if (!copied && errno != EEXIST) break;
    }
    if (!copied) {
      result_.files.push_back({path, false, ErrorText(errno)});
      return;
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
  result.installFolder = InstallFolderOfBackup(backupFolder);
  if (result.installFolder.empty()) {
    result.error = backupFolder + ": not a backup folder of an installation (expected INSTALLDIR/" +
                   std::string(host::kBackupFolderName) + "/DATE_TIME)";
    return result;
  }
  UniqueFd backup(::open(backupFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!backup.valid()) {
    result.error = backupFolder + ": " + ErrorText(errno);
    return result;
  }
  UniqueFd root(::open(result.installFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) {
    result.error = result.installFolder + ": " + ErrorText(errno);
    return result;
  }
  Restorer(root.get(), result).Folder(backup.get(), "");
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
