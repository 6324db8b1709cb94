/*
 * Holds one installation's shared state behind a single mutex: the folder, the folder a trial
 * stands for, the folder lock, a trial's fetched files and the backup bookkeeping. The worker
 * calls Begin before writing anything and End when done. PrepareBackup comes before unpacking,
 * NotePlaced records each file the package put in place, KeepBeforeEdit runs before each step's
 * edit, and DropUnchanged trims the backup at the end. FetchForStep copies a file from the source
 * folder into a trial's folder just before a step opens it.
 */
#include "install/installation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/codepage.h"
#include "host/paths.h"
#include "host/rar/posix_file.h"

namespace ps::install {

void Installation::SetFolder(std::string folder) {
  std::lock_guard l(mutex_);
  folder_ = std::move(folder);
}

std::string Installation::Folder() const {
  std::lock_guard l(mutex_);
  return folder_;
}

void Installation::SetStandsFor(std::string folder) {
  std::lock_guard l(mutex_);
  standsFor_ = std::move(folder);
}

std::string Installation::PointFolder() const {
  std::lock_guard l(mutex_);
  return standsFor_.empty() ? folder_ : standsFor_;
}

void Installation::SetFetchFrom(std::string source) {
  std::lock_guard l(mutex_);
  fetchFrom_ = std::move(source);
}

void Installation::FetchForStep(std::string_view tail) {
  std::string source, folder;
  {
    std::lock_guard l(mutex_);
    source = fetchFrom_;
    folder = folder_;
  }
  if (source.empty() || folder.empty()) return;
  struct stat st {};
  // What the package or an earlier step put in the folder is what the step edits.
  if (::lstat(host::PackagePath(folder, tail).c_str(), &st) == 0) return;
  const std::string real = host::PackagePath(source, tail);
  // Only a regular file is fetched; a missing file, a link or a folder in the source leaves the
  // trial without it and records no failure.
  if (::lstat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // The file's path below the source as the file system spells it.
  const auto start = real.find_first_not_of('/', source.size());
  if (real.compare(0, source.size(), source) != 0 || start == std::string::npos) return;
  const std::string wanted = real.substr(start);
  const auto slash = wanted.rfind('/');
  // A file at the top of the folder has no slash: parent is empty and name is the whole path.
  const std::string parent = slash == std::string::npos ? std::string() : wanted.substr(0, slash);
  const std::string name = wanted.substr(slash == std::string::npos ? 0 : slash + 1);
  using host::rar::UniqueFd;
  const UniqueFd sourceDir(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const UniqueFd folderDir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const UniqueFd from = sourceDir.valid() ? host::OpenFolderBelow(sourceDir.get(), parent) : UniqueFd();
  const UniqueFd to = folderDir.valid() ? host::OpenFoldersBelow(folderDir.get(), parent, 0700) : UniqueFd();
  if (!from.valid() || !to.valid() || !host::CopyEntryAt(from.get(), name, to.get(), name)) {
    // errno is saved before the lock is taken.
    const int error = errno;
    std::lock_guard l(mutex_);
    // Only the first failure is kept; a failed file is never added to fetched_.
    if (!fetchFailure_) fetchFailure_ = FetchProblem{wanted, error};
    return;
  }
  std::lock_guard l(mutex_);
  fetched_.push_back(wanted);
}

std::vector<std::string> Installation::FetchedFiles() const {
  std::lock_guard l(mutex_);
  return fetched_;
}

std::optional<Installation::FetchProblem> Installation::FetchFailure() const {
  std::lock_guard l(mutex_);
  return fetchFailure_;
}

std::string Installation::Begin() {
  std::lock_guard l(mutex_);
  // An empty answer would put the package into whatever the current folder is and aim the
  // configuration at files at the root of the file system.
  if (folder_.empty()) return host::A("Папка установки не указана. Установка не начата.");
  const std::string shown = host::TextFromFsPath(folder_);
  switch (lock_.Lock(folder_, true)) {
    case host::PointLock::Result::Locked:
      break;
    case host::PointLock::Result::Busy:
      return shown + host::A(
                         ": в этой папке сейчас работает другая копия программы (установка, "
                         "просмотр изменений или восстановление). Установка не начата.");
    case host::PointLock::Result::Failed:
      // A folder that cannot be made or opened can receive nothing either: the unpacking
      // and the steps go on and report every file they could not write, as always.
      return {};
  }
  // The scan works on the folder as the lock opened it.
  const host::PointScan scan = host::ScanPoint(lock_.Folder());
  if (scan.folderLink) {
    // The lock is released first, so a refused folder is not left taken.
    lock_.Release();
    // Adds a separator only when the folder does not already end in one.
    const std::string link = folder_ + (folder_.back() == '/' ? "" : "/") + *scan.folderLink;
    return host::A("В папке установки ") + host::TextFromFsPath(link) +
           host::A(" - ссылка на папку в другом месте. Установка не начата: замените ссылку самой папкой.");
  }
  // Leftovers are removed only once the folder is locked and holds no folder link.
  host::RemoveLeftovers(lock_.Folder(), scan.leftovers);
  return {};
}

void Installation::End() {
  std::lock_guard l(mutex_);
  lock_.Release();
}

std::string Installation::PrepareBackup() {
  std::lock_guard l(mutex_);
  // A trial, an empty folder name or a folder with no entries keeps nothing; reset also drops a
  // backup chosen by an earlier call.
  if (Trial() || folder_.empty() || !host::FolderHasEntries(folder_)) {
    backup_.reset();
    return {};
  }
  // Chosen once; later calls return the same path.
  if (!backup_) backup_.emplace(host::NewBackupFolderPath(folder_));
  return backup_->Path();
}

std::string Installation::BackupFolder() const {
  std::lock_guard l(mutex_);
  return backup_ ? backup_->Path() : std::string();
}

void Installation::NotePlaced(const std::string& relativePath, bool kept, bool replacedSame) {
  std::lock_guard l(mutex_);
  placed_.insert(relativePath);
  // A file replaced with equal content stays out of written_, so a step that later edits it still
  // keeps it first.
  if (!replacedSame) written_.insert(relativePath);
  if (kept) kept_.push_back(relativePath);
}

std::optional<std::string> Installation::Relative(const std::string& path) const {
  // Callers hold the mutex. Example: folder "/p/" and path "/p//A/B.CFG" give "A/B.CFG"; a path
  // equal to the prefix, or made only of slashes after it, gives nothing.
  if (folder_.empty()) return std::nullopt;
  const std::string prefix = folder_.back() == '/' ? folder_ : folder_ + "/";
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  // A folder typed with a trailing separator gives paths with two of them.
  const auto start = path.find_first_not_of('/', prefix.size());
  if (start == std::string::npos) return std::nullopt;
  return path.substr(start);
}

bool Installation::WrittenByPackage(const std::string& path) const {
  std::lock_guard l(mutex_);
  const auto relative = Relative(path);
  return relative && placed_.count(*relative) > 0;
}

bool Installation::KeepBeforeEdit(const std::string& path) {
  std::lock_guard l(mutex_);
  if (!backup_) return true;
  const auto relative = Relative(path);
  // edited_ records the first edit of a file, so later edits of the same file return true without
  // keeping it again.
  if (!relative || written_.count(*relative) > 0 || !edited_.insert(*relative).second) return true;
  switch (backup_->KeepPath(path, *relative)) {
    case host::BackupFolder::Kept::Yes:
      kept_.push_back(*relative);
      return true;
    case host::BackupFolder::Kept::Nothing:
    case host::BackupFolder::Kept::Already:
      return true;
    case host::BackupFolder::Kept::Failed:
      // Forgetting the edit lets the next attempt try to keep the file again; false tells the step
      // not to edit.
      edited_.erase(*relative);
      return false;
  }
  return false;
}

void Installation::DropUnchanged() {
  std::lock_guard l(mutex_);
  if (!backup_) return;
  // backup_ exists only when PrepareBackup found folder_ non-empty, so back() is on a non-empty
  // string.
  const std::string prefix = folder_.back() == '/' ? folder_ : folder_ + "/";
  std::vector<std::string> still;
  for (const auto& relative : kept_) {
    // A file whose kept copy is dropped leaves the summary; the rest keep their order.
    if (!backup_->DropIfUnchanged(prefix + relative, relative)) still.push_back(relative);
  }
  kept_ = std::move(still);
  backup_->RemoveEmptyFolders();
}

std::vector<std::string> Installation::KeptFiles() const {
  std::lock_guard l(mutex_);
  return kept_;
}

std::size_t Installation::KeptCount() const {
  std::lock_guard l(mutex_);
  return kept_.size();
}

}  // namespace ps::install
