#pragma once
// A private folder for the program's own temporary files: made new and empty under the
// system's temporary folder, open to its owner only, and removed with everything in it
// when it goes out of scope, whichever way that happens.
#include <memory>
#include <string>
#include <string_view>

namespace ps::host {

class PrivateTempDir {
 public:
  // A new folder "<prefix>XXXXXX" (mkdtemp) in $TMPDIR when that names an absolute folder,
  // else in /tmp; mode 0700. nullptr when none can be made.
  static std::unique_ptr<PrivateTempDir> Create(std::string_view prefix);

  // Removes the folder and what it holds; symbolic links in it are removed, never followed.
  ~PrivateTempDir();
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;

  const std::string& Path() const { return path_; }

  // For folders whose prefix ends in the creating process's id and a '-' ("name-1234-"):
  // removes the folders "<prefix-without-id><pid>-XXXXXX" of this user that processes no
  // longer running left in the temporary folder (killed before they could clean up).
  // `stem` is the prefix without the id ("name-").
  static void RemoveAbandoned(std::string_view stem);

 private:
  explicit PrivateTempDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace ps::host
