#include "host/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "host/codepage.h"
#include "host/rar/posix_file.h"

namespace ps::host {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// UTF-16LE units (an even number of bytes) as UTF-8. An unpaired surrogate becomes the
// three-byte form of its own value, so that Utf16LeFromUtf8 gives the same units back.
std::string Utf8FromUtf16Le(std::string_view units) {
  const auto unit = [units](std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(units[i]) |
                                 (static_cast<unsigned char>(units[i + 1]) << 8));
  };
  std::string out;
  out.reserve(units.size() * 3 / 2);
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < units.size()) {
      const char16_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(out, c);
  }
  return out;
}

// UTF-8 (as Utf8FromUtf16Le makes it, or converted from Windows-1251) as UTF-16LE units.
std::string Utf16LeFromUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  const auto append = [&out](char32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = NextCodePoint(text, i);
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c >= 0x10000) {
      append(0xD800 + ((c - 0x10000) >> 10));
      append(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      append(c);
    }
  }
  return out;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1A';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Names are matched in lower case, ASCII letters only.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

struct LineSpan {
  std::size_t begin = 0;  // first byte of the line
  std::size_t end = 0;    // first byte of its line end (or the end of the file)
  std::size_t next = 0;   // first byte after its line end
  bool HasLineEnd() const { return next != end; }
};

// The line that begins at `pos`.
LineSpan LineAt(std::string_view all, std::size_t pos) {
  LineSpan line{pos, pos, pos};
  while (line.end < all.size() && all[line.end] != '\r' && all[line.end] != '\n') ++line.end;
  line.next = line.end;
  if (line.next < all.size()) {
    const bool crlf = all[line.next] == '\r' && line.next + 1 < all.size() && all[line.next + 1] == '\n';
    line.next += crlf ? 2 : 1;
  }
  return line;
}

// The name of a section header line, trimmed; none when the line is no header.
std::optional<std::string_view> HeaderName(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  const auto close = t.rfind(']');
  if (close == std::string_view::npos || close == 0) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

// Where the value lies in the text after a key's '=': blanks at both ends left out, up to
// a NUL, inside one pair of equal quotes around the whole of it.
std::pair<std::size_t, std::size_t> ValueRange(std::string_view afterEq) {
  std::size_t begin = 0;
  std::size_t end = afterEq.size();
  while (begin < end && IsBlank(afterEq[begin])) ++begin;
  while (end > begin && IsBlank(afterEq[end - 1])) --end;
  const auto nul = afterEq.find('\0', begin);
  if (nul < end) end = nul;
  if (end - begin >= 2 && (afterEq[begin] == '"' || afterEq[begin] == '\'') &&
      afterEq[end - 1] == afterEq[begin]) {
    ++begin;
    --end;
  }
  return {begin, end};
}

// A value as it may be written: without the bytes that would end its line, and up to a
// NUL, where the C string of the Windows functions ends.
std::string CleanValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '\0') break;
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

// Whether the lines a write may add ("[section]", "key=value") give back its names when
// the file is read again.
bool NamesReadBack(std::string_view section, std::string_view key) {
  const std::string_view s = Trim(section);
  const std::string_view k = Trim(key);
  return s.find_first_of("\r\n") == std::string_view::npos &&
         k.find_first_of("\r\n=") == std::string_view::npos &&
         (k.empty() || (k.front() != ';' && k.front() != '['));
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
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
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

bool WriteAllAt(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

struct ReplaceResult {
  int error = 0;
  bool folderRefused = false;  // the temporary file could not be made or renamed
};

// Writes `bytes` to a temporary file beside `target` and renames it over `target`. `old`
// is the file being replaced (its mode and owner go to the new one), or null.
ReplaceResult ReplaceFile(const std::string& target, std::string_view bytes, const struct stat* old,
                          const ProfileWriter::TempFileMaker& makeTempFile) {
  const auto slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = dir + "/." + base.substr(0, 32) + ".XXXXXX";
  // mkostemp creates the file with mode 0600 whatever the umask is.
  const int fd = makeTempFile ? makeTempFile(temp) : ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return {errno != 0 ? errno : EIO, true};

  ReplaceResult result;
  {
    const FdCloser closer{fd};
    bool ok = true;
    if (old != nullptr) {
      ok = ::fchmod(fd, old->st_mode & 07777) == 0;
      if (ok && ::fchown(fd, old->st_uid, old->st_gid) != 0) {
        // Keep the new owner: only root may give a file away.
      }
    }
    ok = ok && rar::WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (!ok) result.error = errno != 0 ? errno : EIO;
  }
  if (result.error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) {
    result = {errno, true};
  }
  if (result.error != 0) {
    ::unlink(temp.c_str());
    return result;
  }
  const int dirFd = ::open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return result;
}

// Rewrites an existing file through itself, so that its folder is not needed: the new
// bytes over the old ones, then the file cut to their length. It keeps its inode, mode,
// owner and links. When that fails, the old bytes are written back; they fit, since the
// file was never cut below its old length before the new bytes were all written.
int RewriteInPlace(const std::string& target, std::string_view bytes, std::string_view old) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  const FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EISDIR;
  if (WriteAllAt(fd, bytes, 0) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
      ::fsync(fd) == 0) {
    return 0;
  }
  const int e = errno != 0 ? errno : EIO;
  if (WriteAllAt(fd, old, 0)) {
    if (::ftruncate(fd, static_cast<off_t>(old.size())) == 0) ::fsync(fd);
  }
  return e;
}

}  // namespace

// --- the parsed file -------------------------------------------------------------------

ProfileText::ProfileText(std::string bytes) : bytes_(std::move(bytes)) {
  if (std::string_view(bytes_).starts_with(kUtf8Bom)) {
    encoding_ = Encoding::Utf8;
    bodyStart_ = kUtf8Bom.size();
  } else if (std::string_view(bytes_).starts_with(kUtf16LeBom)) {
    // Parsed as UTF-8; Bytes() turns the text back into UTF-16LE.
    encoding_ = Encoding::Utf16Le;
    std::string_view units = std::string_view(bytes_).substr(kUtf16LeBom.size());
    if (units.size() % 2 != 0) {
      strayByte_ = units.back();
      units.remove_suffix(1);
    }
    std::string text = Utf8FromUtf16Le(units);
    given_ = std::move(bytes_);
    bytes_ = std::move(text);
  }
  // One pass over the lines finds the sections; their keys wait until they are needed.
  const std::string_view all(bytes_);
  std::optional<std::size_t> open;  // the section whose lines are running
  for (std::size_t pos = bodyStart_; pos < all.size();) {
    const LineSpan line = LineAt(all, pos);
    if (const auto name = HeaderName(all.substr(line.begin, line.end - line.begin))) {
      if (open) sections_[*open].bodyEnd = line.begin;
      open.reset();
      if (sectionIndex_.try_emplace(Lower(*name), sections_.size()).second) {
        Section section;
        section.bodyBegin = line.next;
        section.anchor = line.next;
        section.anchorNeedsLineEnd = !line.HasLineEnd();
        sections_.push_back(std::move(section));
        open = sections_.size() - 1;
      }
    }
    pos = line.next;
  }
  if (open) sections_[*open].bodyEnd = all.size();
}

std::string ProfileText::Encode(std::string_view ansi) const {
  return encoding_ == Encoding::Ansi ? std::string(ansi) : AnsiToUtf8(ansi);
}

void ProfileText::Index(Section& section) {
  const std::string_view all(bytes_);
  for (std::size_t pos = section.bodyBegin; pos < section.bodyEnd;) {
    const LineSpan line = LineAt(all, pos);
    const std::string_view t = Trim(all.substr(line.begin, line.end - line.begin));
    if (!t.empty()) {
      section.anchor = line.next;
      section.anchorNeedsLineEnd = !line.HasLineEnd();
      const auto eq = t.front() == ';' ? std::string_view::npos : t.find('=');
      if (eq != std::string_view::npos) {
        Key key;
        key.afterEq = static_cast<std::size_t>(t.data() - all.data()) + eq + 1;
        key.lineEnd = line.end;
        section.keys.try_emplace(Lower(Trim(t.substr(0, eq))), std::move(key));
      }
    }
    pos = line.next;
  }
  section.indexed = true;
}

ProfileText::Section* ProfileText::FindSection(std::string_view name) {
  const auto it = sectionIndex_.find(Lower(Encode(Trim(name))));
  if (it == sectionIndex_.end()) return nullptr;
  Section& section = sections_[it->second];
  if (!section.indexed) Index(section);
  return &section;
}

std::string_view ProfileText::AfterEq(const Section& section, const Key& key) const {
  if (key.isAdded) return section.added[key.added].afterEq;
  if (key.rewritten) return *key.rewritten;
  return std::string_view(bytes_).substr(key.afterEq, key.lineEnd - key.afterEq);
}

std::string ProfileText::ReadString(std::string_view section, std::string_view key, std::string_view def) {
  const Section* s = FindSection(section);
  if (s == nullptr) return std::string(def);
  const auto it = s->keys.find(Lower(Encode(Trim(key))));
  if (it == s->keys.end()) return std::string(def);
  const std::string_view text = AfterEq(*s, it->second);
  const auto [begin, end] = ValueRange(text);
  const std::string_view raw = text.substr(begin, end - begin);
  std::string value = encoding_ == Encoding::Ansi ? std::string(raw) : Utf8ToAnsi(raw);
  if (value.size() > kProfileValueMax) value.resize(kProfileValueMax);
  return value;
}

void ProfileText::Reparse() {
  std::optional<std::string> given = std::move(given_);
  if (!given) given = bytes_;
  *this = ProfileText(Bytes());
  given_ = std::move(given);
}

void ProfileText::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Apply(section, key, value);
  // Lines that read back as other names (or as none) leave the file saying something else
  // than the write did: what it now says counts, as with a file written and read again.
  if (!NamesReadBack(section, key)) Reparse();
}

void ProfileText::Apply(std::string_view section, std::string_view key, std::string_view value) {
  std::string clean = Encode(CleanValue(value));
  Section* s = FindSection(section);
  if (s == nullptr) {
    const std::string name = Encode(Trim(section));
    sectionIndex_.emplace(Lower(name), sections_.size());
    Section added;
    added.header = "[" + name + "]";
    added.isNew = true;
    added.indexed = true;
    sections_.push_back(std::move(added));
    s = &sections_.back();
  }
  const std::string name = Encode(Trim(key));
  const auto [it, inserted] = s->keys.try_emplace(Lower(name));
  Key& k = it->second;
  if (inserted) {
    k.isAdded = true;
    k.added = s->added.size();
    s->added.push_back({name, std::move(clean)});
    return;
  }
  // Only the value's own bytes change: what stands before and after them stays.
  const std::string_view text = AfterEq(*s, k);
  const auto [begin, end] = ValueRange(text);
  // A Unicode file's value that reads as what is written now stays as it is: a value saved
  // unchanged keeps the characters Windows-1251 cannot hold ("Ωmega" reads as "?mega").
  if (encoding_ != Encoding::Ansi && Utf8ToAnsi(text.substr(begin, end - begin)) == CleanValue(value)) return;
  std::string next;
  next.reserve(text.size() - (end - begin) + clean.size());
  next.append(text.substr(0, begin)).append(clean).append(text.substr(end));
  if (k.isAdded) {
    s->added[k.added].afterEq = std::move(next);
  } else {
    k.rewritten = std::move(next);
  }
}

std::string ProfileText::Bytes() const {
  // The changes to the file's own lines, in the order of the file: a key's text after its
  // '=' replaced, and a section's added keys after its last non-blank line.
  struct Edit {
    std::size_t at = 0, end = 0;
    const std::string* text = nullptr;  // a replacement of [at, end)
    const Section* section = nullptr;   // or the added keys of this section, at `at`
  };
  std::vector<Edit> edits;
  for (const Section& s : sections_) {
    if (s.isNew) continue;
    for (const auto& [name, k] : s.keys) {
      if (!k.isAdded && k.rewritten) edits.push_back({k.afterEq, k.lineEnd, &*k.rewritten, nullptr});
    }
    if (!s.added.empty()) edits.push_back({s.anchor, s.anchor, nullptr, &s});
  }
  // A replacement that ends where keys are added comes first: the keys follow its line.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    return a.at != b.at ? a.at < b.at : (a.text != nullptr && b.text == nullptr);
  });

  const auto appendKeys = [](std::string& out, const Section& s) {
    for (const AddedKey& k : s.added) out.append(k.name).append("=").append(k.afterEq).append("\r\n");
  };
  std::string out;
  out.reserve(bytes_.size() + 64 * edits.size());
  std::size_t pos = 0;
  for (const Edit& e : edits) {
    out.append(bytes_, pos, e.at - pos);
    if (e.text != nullptr) {
      out.append(*e.text);
      pos = e.end;
    } else {
      if (e.section->anchorNeedsLineEnd) out.append("\r\n");
      appendKeys(out, *e.section);
      pos = e.at;
    }
  }
  out.append(bytes_, pos);

  // New sections at the end, after a line end.
  for (const Section& s : sections_) {
    if (!s.isNew) continue;
    if (out.size() > bodyStart_ && out.back() != '\n' && out.back() != '\r') out.append("\r\n");
    out.append(s.header).append("\r\n");
    appendKeys(out, s);
  }
  if (encoding_ != Encoding::Utf16Le) return out;
  std::string units(kUtf16LeBom);
  units += Utf16LeFromUtf8(out);
  if (strayByte_) units += *strayByte_;
  return units;
}

// --- files -----------------------------------------------------------------------------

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

  const std::string bytes = text_.Bytes();
  const ReplaceResult replaced = ReplaceFile(target, bytes, existed ? &st : nullptr, makeTempFile_);
  if (replaced.error == 0) return true;
  // A folder that takes no new file (or no rename) still lets a writable file be rewritten.
  error_ = existed && replaced.folderRefused ? RewriteInPlace(target, bytes, text_.OriginalBytes())
                                             : replaced.error;
  return error_ == 0;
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
