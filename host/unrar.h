#pragma once
// The archive library's interface as the installation worker uses it: five operations,
// two records and the result codes of the UnRAR library's published API. Our own
// implementation: RAR 1.5-4.x archives are read and decoded by our own reader and decoders,
// RAR 5 data is decoded by libarchive.
#include <cstdint>

namespace ps::host::unrar {

inline constexpr int ERAR_SUCCESS = 0;
inline constexpr int ERAR_END_ARCHIVE = 10;
inline constexpr int ERAR_NO_MEMORY = 11;
inline constexpr int ERAR_BAD_DATA = 12;
inline constexpr int ERAR_BAD_ARCHIVE = 13;
inline constexpr int ERAR_UNKNOWN_FORMAT = 14;
inline constexpr int ERAR_EOPEN = 15;
inline constexpr int ERAR_ECREATE = 16;
inline constexpr int ERAR_ECLOSE = 17;
inline constexpr int ERAR_EREAD = 18;
inline constexpr int ERAR_EWRITE = 19;
inline constexpr int ERAR_SMALL_BUF = 20;
inline constexpr int ERAR_UNKNOWN = 21;
inline constexpr int ERAR_MISSING_PASSWORD = 22;
inline constexpr int ERAR_BAD_PASSWORD = 24;
inline constexpr int ERAR_LARGE_DICT = 25;
// Not in the vendor's list: an entry encrypted with a cipher this reader does not have.
inline constexpr int ERAR_UNKNOWN_ENCRYPTION = 40;

inline constexpr int RAR_OM_LIST = 0;
inline constexpr int RAR_OM_EXTRACT = 1;

inline constexpr int RAR_SKIP = 0;
inline constexpr int RAR_TEST = 1;
inline constexpr int RAR_EXTRACT = 2;

inline constexpr unsigned RHDF_ENCRYPTED = 0x04;

struct RAROpenArchiveData {
  const char* ArcName = nullptr;
  unsigned int OpenMode = 0;
  unsigned int OpenResult = 0;
  char* CmtBuf = nullptr;
  unsigned int CmtBufSize = 0;
  unsigned int CmtSize = 0;
  unsigned int CmtState = 0;
};

struct RARHeaderData {
  char ArcName[260] = {};
  char FileName[260] = {};  // the entry name as stored (Windows-1251 bytes), NUL-terminated
  unsigned int Flags = 0;
  unsigned int PackSize = 0;
  unsigned int UnpSize = 0;
  unsigned int HostOS = 0;
  unsigned int FileCRC = 0;
  unsigned int FileTime = 0;
  unsigned int UnpVer = 0;
  unsigned int Method = 0;
  unsigned int FileAttr = 0;
  char* CmtBuf = nullptr;
  unsigned int CmtBufSize = 0;
  unsigned int CmtSize = 0;
  unsigned int CmtState = 0;
};

// An open archive; opaque to callers.
struct ArchiveHandle;
using HANDLE = ArchiveHandle*;

// Opens the archive named by data.ArcName; the result is in data.OpenResult: 0, ERAR_EOPEN
// (cannot be opened), ERAR_BAD_ARCHIVE (no RAR archive), ERAR_BAD_DATA (broken archive
// header), ERAR_MISSING_PASSWORD (headers encrypted). The handle is nullptr when the open
// failed. Archive comments are not read (CmtState 0).
HANDLE RAROpenArchive(RAROpenArchiveData* data);
int RARCloseArchive(HANDLE handle);
// 0: `header` describes the next entry; ERAR_END_ARCHIVE: no more; ERAR_BAD_DATA: broken.
int RARReadHeader(HANDLE handle, RARHeaderData* header);
// RAR_SKIP moves past the entry; RAR_EXTRACT writes it below destPath (with the path
// stored in the archive; destName unused when null). Never writes outside destPath.
// A missing destPath is created. A failed entry writes nothing and leaves an existing file
// as it was; the next entry can still be read. Results besides 0: ERAR_BAD_DATA (data CRC
// or size wrong, data cut short), ERAR_MISSING_PASSWORD (encrypted entry: not decrypted),
// ERAR_UNKNOWN_FORMAT (a compression this reader does not have), ERAR_LARGE_DICT (a RAR 5
// dictionary larger than the format allows or than this machine's memory),
// ERAR_BAD_PASSWORD (RAR 5 check value: wrong password), ERAR_UNKNOWN_ENCRYPTION, ERAR_EOPEN /
// ERAR_BAD_ARCHIVE (entry continued in another volume / from another one), ERAR_ECREATE, ERAR_EWRITE,
// ERAR_ECLOSE. In RAR_OM_LIST mode every operation skips.
int RARProcessFile(HANDLE handle, int operation, const char* destPath, const char* destName);
// The password (Windows-1251 text, as the vendor's library takes it in the ANSI code page)
// applies to the entries processed after it.
void RARSetPassword(HANDLE handle, const char* password);

// --- An extension of ours, not part of the vendor's interface -------------------------------

// RARSetPassword with the password as UTF-8, so that it can hold any character: the RAR 2.9
// and RAR 5 ciphers take it in Unicode (UTF-16LE and UTF-8); only the RAR 1.5 and 2.0
// ciphers of the DOS packers take it in a code page (through Windows-1251 to CP866, '?'
// for what they cannot hold).
void RARSetPasswordUtf8(HANDLE handle, const char* utf8Password);

// Called after RAR_EXTRACT has put a file in place: its path below the destination
// directory as the file system spells it ("T-MAIL/T-MAIL.CTL", UTF-8), and whether the file
// it replaced was kept in the backup folder (1) or not (0: there was none; 2: it held the
// same bytes). Runs on the thread that called RARProcessFile.
using RARPlacedFileProc = void (*)(void* user, const char* relativePath, int kept);

// From now on RAR_EXTRACT keeps an existing file that an entry replaces with different
// content: before the new file takes its name, the old one is moved (linked, or copied when
// it has other names or the file systems differ) to `folder` under its path below the
// destination directory, keeping its mode; a symbolic link is kept as the link. A file with
// the entry's content is replaced without keeping. `folder` and the folders below it are
// made (owner only) when the first file is kept; it should lie on the destination's file
// system, e.g. inside the destination. A file that cannot be kept is not replaced: the entry
// fails with ERAR_ECREATE and the old file stays. A null or empty `folder` keeps nothing.
// `onPlaced` (may be null) is told of every file put in place from now on, with `user`.
// ERAR_SUCCESS, or ERAR_UNKNOWN without a handle.
int RARSetBackupFolder(HANDLE handle, const char* folder, RARPlacedFileProc onPlaced, void* user);

// Why the last RARProcessFile failed, when the file system or the entry's name is the
// reason: the system's error number and the file or folder it concerns (absolute, UTF-8 as
// the file system spells it; the destination folder itself when that could not be made,
// the backup folder when a replaced file could not be kept there), or our own reason.
inline constexpr unsigned RAR_REASON_NONE = 0;
inline constexpr unsigned RAR_REASON_NO_NAME = 1;  // the entry's name leaves no file name
struct RARFailureData {
  int SystemError = 0;  // errno; 0 when the system reported none
  unsigned Reason = RAR_REASON_NONE;
  char Path[4096] = {};  // empty when no file or folder is concerned
};
// ERAR_SUCCESS with `data` filled in (all zero after an entry that went through, or failed
// for another reason: bad data, a wrong password, ...), or ERAR_UNKNOWN without a handle.
int RARGetFailure(HANDLE handle, RARFailureData* data);

}  // namespace ps::host::unrar
