#include "install/installation.h"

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

std::string Installation::PrepareBackup() {
  std::lock_guard l(mutex_);
  if (Trial() || folder_.empty() || !host::FolderHasEntries(folder_)) {
    backup_.reset();
    return {};
  }
  if (!backup_) backup_.emplace(host::NewBackupFolderPath(folder_));
  return backup_->Path();
}

std::string Installation::BackupFolder() const {
  std::lock_guard l(mutex_);
  return backup_ ? backup_->Path() : std::string();
}

void Installation::NotePlaced(const std::string& relativePath, bool kept) {
  std::lock_guard l(mutex_);
  written_.insert(relativePath);
  if (kept) kept_.push_back(relativePath);
}

std::optional<std::string> Installation::Relative(const std::string& path) const {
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
  return relative && written_.count(*relative) > 0;
}

bool Installation::KeepBeforeEdit(const std::string& path) {
  std::lock_guard l(mutex_);
  if (!backup_) return true;
  const auto relative = Relative(path);
  if (!relative || written_.count(*relative) > 0 || !edited_.insert(*relative).second) return true;
  switch (backup_->KeepPath(path, *relative)) {
    case host::BackupFolder::Kept::Yes:
      kept_.push_back(*relative);
      return true;
    case host::BackupFolder::Kept::Nothing:
    case host::BackupFolder::Kept::Already:
      return true;
    case host::BackupFolder::Kept::Failed:
      edited_.erase(*relative);
      return false;
  }
  return false;
}

void Installation::DropUnchanged() {
  std::lock_guard l(mutex_);
  if (!backup_) return;
  const std::string prefix = folder_.back() == '/' ? folder_ : folder_ + "/";
  std::vector<std::string> still;
  for (const auto& relative : kept_) {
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
