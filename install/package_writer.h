#pragma once
// The package builder: writes a folder as a RAR archive in the RAR 2.9 (RAR 1.5-4.x) block
// format, so that a package DATA.KIT can be made without the proprietary packer.
//
// The archive holds a marker block, the main header, one file header per folder and per
// file (names in byte order, each folder right before its content, so the same tree always
// gives the same archive), and an end block. Files are stored (method 0x30) with the CRC32
// of their data; every header carries its HEAD_CRC. Host OS is MS-DOS with DOS attributes
// (0x10 folder, 0x20 file) and the DOS date and time of the modification time. Names use
// backslashes as DOS RAR writes them; a name with characters beyond ASCII is stored in CP866
// and, with the unicode flag, also in its exact form (see host/rar/names.h).
#include <cstdint>
#include <string>

namespace ps::install {

struct PackageStats {
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;  // file data
};

// Writes the content of `dir` (not the folder itself) to `archivePath`, replacing it only
// when the whole archive was written. Refused, with the reason in `error`: files of 4 GiB
// or more, symbolic links and other special files, names that are not UTF-8 or that hold a
// backslash. The archive itself is left out when it lies inside `dir`.
bool WritePackage(const std::string& dir, const std::string& archivePath, std::string& error,
                  PackageStats* stats = nullptr);

}  // namespace ps::install
