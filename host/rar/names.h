#pragma once
// Entry names of RAR archives: how they are stored, how they become UTF-8 names on disk,
// and how they are shown to the user.
//
// RAR 1.5-4.x keeps a name as 8-bit text, in the OEM code page when the archive was made on
// DOS, OS/2 or Windows (CP866 for the Russian packages this program installs). With the
// header's unicode flag the field holds "OEM name\0encoded UTF-16" (or, from newer RAR
// versions, UTF-8 without a zero byte). RAR 5 names are UTF-8.
#include <string>
#include <string_view>
#include <vector>

namespace ps::host::rar {

// True when `bytes` is well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

// The UTF-8 name of a RAR 1.5-4.x name field. `hostOs` is the header's HOST_OS byte:
// names without the unicode flag from MS-DOS (0), OS/2 (1) and Win32 (2) are CP866; names
// from other systems are taken as UTF-8 when they are well-formed, else as CP866.
std::string DecodeRar4Name(std::string_view field, bool unicodeFlag, unsigned hostOs);

// UTF-8 text as it is when well-formed, else read as CP866 (never fails).
std::string Utf8OrOem(std::string_view bytes);

// The name field for a RAR 1.5-4.x file header: ASCII names as they are; any other name as
// its CP866 spelling, a zero byte and the encoded UTF-16 form, with `unicodeFlag` set, so
// that DOS tools see the CP866 name and newer ones the exact name.
std::string EncodeRar4Name(std::string_view utf8, bool& unicodeFlag);

// The path components below the destination directory for an entry name (UTF-8, with '\'
// or '/' as separators). Empty, "." and ".." components and a leading drive ("C:") are
// dropped, so the result never climbs out of the destination. Empty when nothing is left.
std::vector<std::string> SafeComponents(std::string_view utf8Name);

// The name shown to the user: Windows-1251 text with '\' separators, cut to at most
// `maxBytes` bytes.
std::string DisplayName(std::string_view utf8Name, std::size_t maxBytes);

}  // namespace ps::host::rar
