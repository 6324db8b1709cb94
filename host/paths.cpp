#include "host/paths.h"

#include "host/codepage.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cstdlib>
#include <vector>

namespace ps::host {
namespace {

// The entry of `dir` whose name equals `name` regardless of ASCII case; an exact match
// wins over others; `name` itself when nothing matches.
std::string MatchEntry(const std::string& dir, const std::string& name) {
  if (name.empty() || name == "." || name == "..") return name;
  const std::string where = dir.empty() ? std::string(".") : dir;
  DIR* d = ::opendir(where.c_str());
  if (d == nullptr) return name;
  std::string found;
  while (const dirent* e = ::readdir(d)) {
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

std::string PackagePath(const std::string& installDir, std::string_view tail) {
  std::string result = installDir;
  std::string component;
  auto flush = [&](bool separatorFollows) {
    // `result` so far is the folder in which `component` is looked up.
    std::string folder = result;
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (folder.empty() && !result.empty()) folder = "/";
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
  if (!component.empty()) flush(false);
  return result;
}

std::string FsPath(std::string_view ansiText) { return AnsiToUtf8(ansiText); }
std::string TextFromFsPath(std::string_view fsPath) { return Utf8ToAnsi(fsPath); }

std::string ProgramDir() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string path(buf.data(), static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WindowsDir() {
  // Windows has no empty environment variables: an empty value counts as not set.
  if (const char* w = std::getenv("WINDIR"); w != nullptr && *w != '\0') return w;
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return h;
  return {};
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string CurrentDir() {
  std::vector<char> buf(4096);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return {};
  return buf.data();
}

bool SetCurrentDir(const std::string& dir) { return !dir.empty() && ::chdir(dir.c_str()) == 0; }

}  // namespace ps::host
