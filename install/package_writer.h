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
//
// With a password every file entry is encrypted the RAR 2.9 way: its own random 8-byte salt
// (kept in the header after the name), key and IV from the password and that salt, the
// stored data AES-128-CBC encrypted and zero-padded to whole 16-byte blocks. PACK_SIZE is the
// padded size; UNP_SIZE and FILE_CRC are those of the plain data; "version needed" is 29.
// The key derivations, deliberately slow, run on all cores before the first entry is
// written; each file then passes through the cipher in chunks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ps::install {

struct PackageStats {
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;  // file data
};

// Who made the package: the letter to the package's author goes to this sysop. Kept in the
// package as the file kAuthorFile at its top (a profile file in Windows-1251:
// [Author] Name=..., Addr=...), which the letters read after unpacking.
struct PackageAuthor {
  std::string name;     // UTF-8
  std::string address;  // a FidoNet address, zone:net/node[.point]
};
inline constexpr std::string_view kAuthorFile = "AUTHOR.INI";

struct PackageOptions {
  // Encrypts every file entry under this password (UTF-8); folders carry no data.
  std::optional<std::string> password;
  // Writes kAuthorFile at the top of the package, in place of one the folder may hold.
  std::optional<PackageAuthor> author;
};

// The password of an encrypted package, as UTF-8: the value of the package password
// variable (install/unarc.h) when it is set and not empty, else the default one.
std::string PackagePasswordFromEnvironment();

// Writes the content of `dir` (not the folder itself) to `archivePath`, replacing it only
// when the whole archive was written. Refused, with the reason in `error`: files of 4 GiB
// or more, symbolic links and other special files, names that are not UTF-8 or that hold a
// backslash. The archive itself is left out when it lies inside `dir`.
bool WritePackage(const std::string& dir, const std::string& archivePath, const PackageOptions& options,
                  std::string& error, PackageStats* stats = nullptr);
// The same without encryption.
bool WritePackage(const std::string& dir, const std::string& archivePath, std::string& error,
                  PackageStats* stats = nullptr);

}  // namespace ps::install
