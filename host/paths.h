#pragma once
// Paths of the package's files. The package was made for DOS and Windows volumes, where
// letter case does not matter: every access to a file below the installation directory
// goes through PackagePath, which finds each component of the tail without regard to
// ASCII letter case.
#include <optional>
#include <string>
#include <string_view>

namespace ps::host {

// The installation directory text followed directly by a fixed tail written with
// backslashes ("\T-MAIL\T-MAIL.CTL"). Backslashes become '/', nothing is added or removed
// between the two, and each component of the tail is matched against the existing entries
// of its folder regardless of ASCII case; where nothing matches, the spelling as given is
// used (a file that does not exist yet).
std::string PackagePath(const std::string& installDir, std::string_view tail);

// Paths typed in the window are Windows-1251 text like every answer; the file system spells
// names in UTF-8. FsPath gives the name to open, TextFromFsPath the text to show.
std::string FsPath(std::string_view ansiText);
std::string TextFromFsPath(std::string_view fsPath);

// The Windows-1251 text that names the file system's path `fsPath` in an answer, so that
// the installation reaches that very folder (InstallFolder(FsPath(text)) is `fsPath`):
// - TextFromFsPath(fsPath) when FsPath gives `fsPath` back from it, as for every name
//   Windows-1251 can hold;
// - otherwise, for a path in the home folder `homeDir`, the drive path of what follows the
//   home folder ("C:\fido-point"; "C:\" for the home folder itself), when that part can be
//   held.
// None when neither names the path: the text would lead to another folder ("/home/h??").
std::optional<std::string> AnswerTextFromFsPath(std::string_view fsPath, std::string_view homeDir);
// The same against the user's home folder (HomeDir).
std::optional<std::string> AnswerTextFromFsPath(std::string_view fsPath);

// The directory of the running executable, with a trailing '/'.
std::string ProgramDir();

// The user's home folder: $HOME when set, else the home folder of the password database's
// entry for this user (empty when there is none).
std::string HomeDir();

// The Windows directory: $WINDIR when set, else the user's home folder (HomeDir). A
// variable set to an empty value counts as not set, as it cannot be otherwise on Windows.
std::string WindowsDir();

// True for a path written the Windows way, with a drive letter: "C:\KIT", "d:/fido", "C:".
bool IsWindowsDrivePath(std::string_view path);

// The folder an installation goes to, as the file system names it, for the installation
// directory `fsText` (already in the file system's spelling):
// - an absolute path is taken as it is;
// - a Windows path with a drive letter (a settings file made on Windows) is a folder under
//   the home folder: the path without its drive, backslashes as '/' ("C:\KIT" is
//   <home>/KIT, "D:\FIDO\POINT" is <home>/FIDO/POINT, "C:\" the home folder itself);
// - "~" and a path that starts with "~/" are in the home folder, as in the shell (not
//   "~user");
// - any other path is relative to `currentDir`.
// An empty text stays empty, and so does a relative one when `currentDir` is unknown (empty).
std::string InstallFolder(std::string_view fsText, const std::string& currentDir, const std::string& homeDir);
// The same against the process's current directory and the user's home folder.
std::string InstallFolder(std::string_view fsText);

// True when `path` names an existing regular file (not a directory).
bool IsRegularFile(const std::string& path);

// The process's current directory, with no trailing '/' (except for the root).
std::string CurrentDir();
bool SetCurrentDir(const std::string& dir);

}  // namespace ps::host
