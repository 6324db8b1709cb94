/*
 * Implements TDirectoryListBox. SetDirectory normalises the path, checks that it is a folder,
 * reads the sorted sub-folder names without the lock, and then stores folder and names together
 * under one lock. SubFolder and Parent derive paths from the stored folder.
 */
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/controls.h"

namespace ps::app {

namespace fs = std::filesystem;

namespace {

// Absolute and free of "." and ".." components, without a trailing '/' except the root.
std::string Normal(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  // If the path cannot be made absolute, it is normalised as given.
  if (ec) p = fs::path(path);
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::vector<std::string> SubFolders(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // Unreadable folders are skipped, and another error ends the listing with the names gathered so
  // far.
  for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    // An entry whose type cannot be read is left out.
    if (it->is_directory(typeEc)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string TDirectoryListBox::Directory() const {
  auto l = Lock();
  return directory_;
}

bool TDirectoryListBox::SetDirectory(const std::string& path) {
  if (path.empty()) return false;
  const std::string dir = Normal(path);
  std::error_code ec;
  if (!fs::is_directory(fs::path(dir), ec)) return false;
  std::vector<std::string> folders = SubFolders(dir);
  {
    auto l = Lock();
    directory_ = dir;
    folders_ = std::move(folders);
  }
  Changed();
  return true;
}

std::vector<std::string> TDirectoryListBox::Folders() const {
  auto l = Lock();
  return folders_;
}

std::string TDirectoryListBox::SubFolder(const std::string& name) const {
  const std::string dir = Directory();
  // At the root, "/" + "etc" gives "/etc" rather than "//etc".
  return dir == "/" ? dir + name : dir + "/" + name;
}

std::string TDirectoryListBox::Parent() const {
  const std::string dir = Directory();
  if (dir.empty()) return dir;
  // For example, "/home" gives "/", and "/" gives "/" again, so the root is its own parent.
  return fs::path(dir).parent_path().string();
}

}  // namespace ps::app
