#pragma once
// Writing entries below a destination directory, safely:
// - every step below the destination is opened with O_NOFOLLOW, so a symbolic link found
//   there (made by anyone) never leads a write elsewhere;
// - names are matched against existing entries without regard to ASCII letter case, as on
//   the DOS and Windows volumes the packages were made for (an exact match wins);
// - a file is written to a temporary file beside its target and renamed over it only when
//   all its data arrived with the right checksum: a failed entry leaves no half-written or
//   corrupt file, and an existing file stays as it was.
// Results are the archive library's result codes (host/unrar.h).
#include <sys/types.h>
#include <cstdint>
#include <string>
#include <vector>

#include "host/rar/posix_file.h"

namespace ps::host::rar {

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

 private:
  friend class Destination;
  UniqueFd dir_;
  UniqueFd fd_;
  std::string tempName_;
  std::string finalName_;
};

class Destination {
 public:
  // Opens the destination directory, creating it (with its parents) when missing. An empty
  // path means the current directory.
  int Open(const std::string& path);
  // Creates the folders `components` (each below the one before).
  int MakeDirectory(const std::vector<std::string>& components) const;
  // Creates the parent folders and a temporary file for the last component.
  int CreateFile(const std::vector<std::string>& components, mode_t mode, OutputFile& out) const;
  // Opens an existing file below the destination for reading (for entries that copy an
  // earlier one).
  int OpenExisting(const std::vector<std::string>& components, UniqueFd& out) const;

 private:
  // Opens the folder made of the first `count` components, creating what is missing when
  // `create` is set.
  int OpenFolder(const std::vector<std::string>& components, std::size_t count, bool create,
                 UniqueFd& out) const;
  UniqueFd root_;
};

}  // namespace ps::host::rar
