#include "host/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ps::host {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1A';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `fileName` is already trimmed; the query is trimmed here.
bool SameName(std::string_view fileName, std::string_view query) {
  query = Trim(query);
  if (fileName.size() != query.size()) return false;
  for (std::size_t i = 0; i < query.size(); ++i) {
    if (AsciiLower(fileName[i]) != AsciiLower(query[i])) return false;
  }
  return true;
}

enum class Kind { Blank, Header, Key, Other };

struct Line {
  std::size_t begin = 0;  // first byte of the line
  std::size_t end = 0;    // first byte of its line end (or the end of the file)
  std::size_t next = 0;   // first byte after its line end
  Kind kind = Kind::Other;
  std::string_view name;   // header or key name, trimmed
  std::string_view value;  // key value, trimmed
};

void Classify(std::string_view content, Line& line) {
  const std::string_view t = Trim(content);
  if (t.empty()) {
    line.kind = Kind::Blank;
    return;
  }
  if (t.front() == '[') {
    const auto close = t.rfind(']');
    if (close != std::string_view::npos && close > 0) {
      line.kind = Kind::Header;
      line.name = Trim(t.substr(1, close - 1));
      return;
    }
  }
  if (t.front() == ';') {
    line.kind = Kind::Other;  // a comment
    return;
  }
  const auto eq = t.find('=');
  if (eq == std::string_view::npos) {
    line.kind = Kind::Other;
    return;
  }
  line.kind = Kind::Key;
  line.name = Trim(t.substr(0, eq));
  line.value = Trim(t.substr(eq + 1));
}

std::vector<Line> SplitLines(const std::string& bytes) {
  std::vector<Line> lines;
  const std::string_view all(bytes);
  std::size_t i = 0;
  while (i < all.size()) {
    Line line;
    line.begin = i;
    line.end = i;
    while (line.end < all.size() && all[line.end] != '\r' && all[line.end] != '\n') ++line.end;
    line.next = line.end;
    if (line.next < all.size()) {
      const bool crlf = all[line.next] == '\r' && line.next + 1 < all.size() && all[line.next + 1] == '\n';
      line.next += crlf ? 2 : 1;
    }
    Classify(all.substr(line.begin, line.end - line.begin), line);
    lines.push_back(line);
    i = line.next;
  }
  return lines;
}

// Where a key is, or would go.
struct Place {
  int header = -1;        // the first header of the section
  int key = -1;           // the first line of the key in that section
  int lastNonBlank = -1;  // the section's last non-blank line (the header at least)
};

Place Find(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  Place p;
  const int count = static_cast<int>(lines.size());
  for (int i = 0; i < count; ++i) {
    if (lines[static_cast<std::size_t>(i)].kind == Kind::Header &&
        SameName(lines[static_cast<std::size_t>(i)].name, section)) {
      p.header = i;
      break;
    }
  }
  if (p.header < 0) return p;
  p.lastNonBlank = p.header;
  for (int i = p.header + 1; i < count; ++i) {
    const Line& line = lines[static_cast<std::size_t>(i)];
    if (line.kind == Kind::Header) break;
    if (line.kind != Kind::Blank) p.lastNonBlank = i;
    if (p.key < 0 && line.kind == Kind::Key && SameName(line.name, key)) p.key = i;
  }
  return p;
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

// A value as it may be written: without the bytes that would end its line (or, for the
// C functions of Windows, the string).
std::string CleanValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  }
  return out;
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads a regular file whole. Returns 0 or the system's error number (EISDIR for
// anything that is not a regular file). Devices and pipes are never read, so that a
// chosen "/dev/zero" cannot make a read endless.
int ReadRegularFile(const std::string& path, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  const FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EISDIR;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      out.clear();
      return e;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  return 0;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string ProfileText::ReadString(std::string_view section, std::string_view key,
                                    std::string_view def) const {
  const auto lines = SplitLines(bytes_);
  const Place p = Find(lines, section, key);
  if (p.key < 0) return std::string(def);
  std::string_view value = Unquote(lines[static_cast<std::size_t>(p.key)].value);
  if (value.size() > kProfileValueMax) value = value.substr(0, kProfileValueMax);
  return std::string(value);
}

void ProfileText::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string entry = std::string(Trim(key)) + "=" + CleanValue(value);
  const auto lines = SplitLines(bytes_);
  const Place p = Find(lines, section, key);
  if (p.key >= 0) {
    const Line& line = lines[static_cast<std::size_t>(p.key)];
    bytes_.replace(line.begin, line.end - line.begin, entry);
  } else if (p.header >= 0) {
    const Line& last = lines[static_cast<std::size_t>(p.lastNonBlank)];
    if (last.next == last.end) {
      bytes_.insert(last.end, "\r\n" + entry + "\r\n");  // the file's last line had no line end
    } else {
      bytes_.insert(last.next, entry + "\r\n");
    }
  } else {
    if (!bytes_.empty() && bytes_.back() != '\n' && bytes_.back() != '\r') bytes_ += "\r\n";
    bytes_ += "[" + std::string(Trim(section)) + "]\r\n" + entry + "\r\n";
  }
}

ProfileReader::ProfileReader(const std::string& path) {
  std::string bytes;
  if (ReadRegularFile(path, bytes) == 0) text_ = ProfileText(std::move(bytes));
}

ProfileWriter::ProfileWriter(std::string path) : path_(std::move(path)) {
  std::string bytes;
  const int e = ReadRegularFile(path_, bytes);
  if (e == 0) {
    text_ = ProfileText(std::move(bytes));
  } else if (e != ENOENT) {
    loadError_ = e;  // it exists but cannot be read: never replace what we could not see
  }
}

bool ProfileWriter::Store() {
  error_ = loadError_;
  if (error_ != 0) return false;
  if (path_.empty()) {
    error_ = ENOENT;
    return false;
  }

  // Replace the file a symbolic link leads to, not the link.
  std::string target = path_;
  struct stat lst {};
  if (::lstat(path_.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path_.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) {
      error_ = errno;
      return false;
    }
    target = resolved.get();
  }

  struct stat st {};
  const bool existed = ::stat(target.c_str(), &st) == 0;
  if (existed) {
    if (!S_ISREG(st.st_mode)) {
      error_ = EISDIR;
      return false;
    }
    // A file without any write permission is read-only, for the owner and root alike.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0) {
      error_ = EACCES;
      return false;
    }
  } else if (errno != ENOENT) {
    error_ = errno;
    return false;
  }

  const auto slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = (dir.empty() ? std::string() : dir) + "/." + base.substr(0, 32) + ".XXXXXX";
  // mkostemp creates the file with mode 0600 whatever the umask is.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  bool ok = true;
  {
    const FdCloser closer{fd};
    if (existed) {
      ok = ::fchmod(fd, st.st_mode & 07777) == 0;
      if (ok && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Keep the new owner: only root may give a file away.
      }
    }
    ok = ok && WriteAll(fd, text_.Bytes()) && ::fsync(fd) == 0;
    if (!ok) error_ = errno;
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    error_ = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    if (error_ == 0) error_ = EIO;
    return false;
  }
  const int dirFd = ::open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

std::string GetProfileString(const std::string& path, std::string_view section, std::string_view key,
                             std::string_view def) {
  return ProfileReader(path).ReadString(section, key, def);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
  ProfileWriter writer(path);
  writer.WriteString(section, key, value);
  return writer.Store();
}

}  // namespace ps::host
