#include "host/paths.h"

#include "host/codepage.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace ps::host {
namespace {

// The entry of `dir` whose name equals `name` regardless of ASCII case; an exact match
// wins over others; `name` itself when nothing matches.
std::string MatchEntry(const std::string& dir, const std::string& name) {
  // These are returned without reading the folder. An empty component, from a doubled separator,
  // adds nothing.
  if (name.empty() || name == "." || name == "..") return name;
  const std::string where = dir.empty() ? std::string(".") : dir;
  DIR* d = ::opendir(where.c_str());
  if (d == nullptr) return name;
  std::string found;
  while (const dirent* e = ::readdir(d)) {
    // An exact match stops the scan at once. Otherwise the first case-insensitive match in readdir
    // order is kept, and scanning goes on in case an exact match follows.
    if (name == e->d_name) {
      found = name;
      break;
    }
    if (found.empty() && ::strcasecmp(name.c_str(), e->d_name) == 0) found = e->d_name;
  }
  ::closedir(d);
  return found.empty() ? name : found;
}

}  // namespace

// Components are resolved one at a time when their separator or the end is reached, so each lookup
// happens in the folder already built. The tail is appended straight after installDir, so any
// separator between them must end installDir. Example: "/opt/p/" with "bin\X.EXE" looks up "bin"
// in /opt/p, then "X.EXE" in /opt/p/bin.
std::string PackagePath(const std::string& installDir, std::string_view tail) {
  std::string result = installDir;
  std::string component;
  auto flush = [&](bool separatorFollows) {
    // `result` so far is the folder in which `component` is looked up.
    std::string folder = result;
    // One trailing '/' is dropped for the lookup, but a result that is just "/" still names the
    // root.
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (folder.empty() && !result.empty()) folder = "/";
    // An empty folder means the current folder to MatchEntry.
    result += MatchEntry(folder.empty() ? std::string() : folder, component);
    if (separatorFollows) result += '/';
    component.clear();
  };
  std::size_t i = 0;
  // Leading separators of the tail are copied as they are.
  while (i < tail.size() && (tail[i] == '\\' || tail[i] == '/')) {
    result += '/';
    ++i;
  }
  for (; i < tail.size(); ++i) {
    const char c = tail[i];
    if (c == '\\' || c == '/') {
      flush(true);
    } else {
      component += c;
    }
  }
  // A tail that ends in a separator leaves no component, so nothing more is added.
  if (!component.empty()) flush(false);
  return result;
}

std::string FsPath(std::string_view ansiText) { return AnsiToUtf8(ansiText); }
std::string TextFromFsPath(std::string_view fsPath) { return Utf8ToAnsi(fsPath); }

// The whole path is accepted only if converting it to Windows-1251 and back gives the same bytes.
// Otherwise only the part below the home folder must convert. Example: with home "/home/a", the
// path "/home/a/x/y" becomes "C:\x\y" when its leading part does not convert.
std::optional<std::string> AnswerTextFromFsPath(std::string_view fsPath, std::string_view homeDir) {
  const auto held = [](std::string_view path) -> std::optional<std::string> {
    std::string text = TextFromFsPath(path);
    if (FsPath(text) != path) return std::nullopt;
    return text;
  };
  if (auto text = held(fsPath)) return text;
  while (homeDir.size() > 1 && homeDir.back() == '/') homeDir.remove_suffix(1);
  // Trailing slashes of the home folder are dropped first, but a lone "/" is kept.
  if (homeDir.empty() || !fsPath.starts_with(homeDir)) return std::nullopt;
  std::string_view rest = fsPath.substr(homeDir.size());
  if (!rest.empty() && rest.front() != '/' && homeDir != "/")
    return std::nullopt;  // "/home/ab" is not in "/home/a"
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  // The slashes after the home part were skipped, so the text starts right after "C:\".
  auto text = held(rest);
  if (!text) return std::nullopt;
  std::replace(text->begin(), text->end(), '/', '\\');
  return "C:\\" + *text;
}

std::optional<std::string> AnswerTextFromFsPath(std::string_view fsPath) {
  return AnswerTextFromFsPath(fsPath, HomeDir());
}

std::string ProgramDir() {
  std::vector<char> buf(4096);
  // readlink adds no terminator, so n alone gives the length.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string path(buf.data(), static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  // The result keeps its trailing '/' so that a file name can be appended. It is empty when the
  // link cannot be read.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string HomeDir() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return h;
  // No $HOME (a service, a cron job, "env -i"): the password database knows the folder.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may report no fixed limit, so a 16384-byte buffer is used.
  if (size <= 0) size = 16384;
  std::vector<char> buf(static_cast<std::size_t>(size));
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int e = ::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found);
    // ERANGE means the buffer was too small, so it doubles, up to 1 MiB. Past that the error ends
    // the loop with an empty result.
    if (e == ERANGE && buf.size() < (std::size_t{1} << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (e != 0 || found == nullptr || found->pw_dir == nullptr) return {};
    return found->pw_dir;
  }
}

std::string WindowsDir() {
  // Windows has no empty environment variables: an empty value counts as not set.
  if (const char* w = std::getenv("WINDIR"); w != nullptr && *w != '\0') return w;
  // An unset or empty WINDIR falls back to the home folder.
  return HomeDir();
}

bool IsWindowsDrivePath(std::string_view path) {
  // Accepts "C:", "c:\..." and "C:/...", but not "C:name".
  if (path.size() < 2 || path[1] != ':') return false;
  const char drive = path[0];
  if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'))) return false;
  return path.size() == 2 || path[2] == '\\' || path[2] == '/';
}

// An absolute Linux path is kept as typed. A drive path goes below the home folder, or below the
// current folder when home is unknown, and its drive letter is ignored. Example: "D:\pnt\" with
// home "/home/a" gives rest "pnt" and so "/home/a/pnt".
std::string InstallFolder(std::string_view fsText, const std::string& currentDir,
                          const std::string& homeDir) {
  auto under = [](const std::string& base, std::string_view rest) {
    if (base.empty()) return std::string(rest);
    if (rest.empty()) return base;
    return base.back() == '/' ? base + std::string(rest) : base + "/" + std::string(rest);
  };
  if (fsText.empty() || fsText.front() == '/') return std::string(fsText);
  if (IsWindowsDrivePath(fsText)) {
    // The path below the drive's root, with its separators as '/', none doubled, none at
    // either end.
    std::string rest;
    for (const char c : fsText.substr(2)) {
      const bool separator = c == '\\' || c == '/';
      if (separator) {
        if (!rest.empty() && rest.back() != '/') rest += '/';
      } else {
        rest += c;
      }
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    return under(homeDir.empty() ? currentDir : homeDir, rest);
  }
  // For "~" alone, substr(1) is empty, so the home folder itself is returned. "~/x" gives home
  // plus "/x".
  if (!homeDir.empty() && (fsText == "~" || fsText.starts_with("~/"))) {
    // The home folder as the shell writes it.
    return under(homeDir, fsText.substr(fsText.size() > 1 ? 2 : 1));
  }
  // With no current folder known, a relative path stays relative.
  if (currentDir.empty()) return std::string(fsText);
  return under(currentDir, fsText);
}

std::string InstallFolder(std::string_view fsText) {
  // The folder lookups are skipped when they cannot change the result.
  if (fsText.empty() || fsText.front() == '/') return std::string(fsText);
  return InstallFolder(fsText, CurrentDir(), HomeDir());
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string CurrentDir() {
  std::vector<char> buf(4096);
  // A path longer than the buffer makes getcwd fail, which gives an empty result.
  if (::getcwd(buf.data(), buf.size()) == nullptr) return {};
  return buf.data();
}

// An empty folder is refused rather than passed to chdir.
bool SetCurrentDir(const std::string& dir) { return !dir.empty() && ::chdir(dir.c_str()) == 0; }

}  // namespace ps::host
