#include "config/tconfig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "host/codepage.h"
#include "host/textfile.h"
#include "install/installation.h"
#include "install/report.h"

namespace ps::config {

namespace {

// Keyword characters are the bytes 33 to 127; blanks, control characters and the bytes
// from 128 up (the Cyrillic letters of CP866 among them) separate words.
bool IsKeywordChar(unsigned char c) { return c >= 33 && c <= 127; }

// The keyword of one piece of a file: the first run of keyword characters before the
// first ';' (the rest of the line is a comment). Empty when there is none.
std::string_view LineKeyword(std::string_view piece) {
  if (const auto semicolon = piece.find(';'); semicolon != std::string_view::npos) {
    piece = piece.substr(0, semicolon);
  }
  std::size_t begin = 0;
  while (begin < piece.size() && !IsKeywordChar(static_cast<unsigned char>(piece[begin]))) ++begin;
  std::size_t end = begin;
  while (end < piece.size() && IsKeywordChar(static_cast<unsigned char>(piece[end]))) ++end;
  return piece.substr(begin, end - begin);
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// The folder a path lies in ("." for a bare name, "/" for a name in the root).
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The temporary copy of a Save: a new file beside the edited one, so that moving it into
// place is a rename on one file system. It is removed unless it was moved.
class TempCopy {
 public:
  explicit TempCopy(const std::string& folder) {
    // Only a name that is free is taken: an earlier copy, a folder or a link of that name
    // is left alone, and the next name is tried.
    constexpr int kNames = 1000;
    for (int n = 0; n < kNames; ++n) {
      std::string path = folder + "/" + TConfig::kTempName;
      if (n > 0) path += "." + std::to_string(n);
      if (out_.CreateNew(path)) {
        path_ = std::move(path);
        return;
      }
      error_ = errno;
      if (error_ != EEXIST) return;
    }
  }
  ~TempCopy() {
    out_.Close();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempCopy(const TempCopy&) = delete;
  TempCopy& operator=(const TempCopy&) = delete;

  bool Ok() const { return !path_.empty(); }
  // Why the copy could not be made (the system's error number).
  int Error() const { return error_; }
  host::TextWriter& Out() { return out_; }

  // Gives the copy the permission bits `mode` and, where the system allows, the owner of
  // the file it replaces, then writes it to the disk and closes it.
  bool Finish(const struct stat& old, mode_t mode) {
    const int fd = out_.Descriptor();
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only root may give a file away: the copy stays this user's, as a file the user
      // rewrote would be.
    }
    bool ok = ::fchmod(fd, mode) == 0 && out_.Sync();
    if (!ok) error_ = errno;
    if (!out_.Close() && ok) {
      error_ = errno;
      ok = false;
    }
    return ok;
  }

  // Renames the copy over `target`; it is then no longer removed.
  bool MoveTo(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      error_ = errno;
      return false;
    }
    path_.clear();
    return true;
  }

 private:
  std::string path_;
  host::TextWriter out_;
  int error_ = 0;
};

}  // namespace

TConfig::TConfig(std::string fileName, Access access) : fileName_(std::move(fileName)), access_(access) {}

TConfig::~TConfig() { Clear(); }

void TConfig::SetFileName(std::string fileName, Access access) {
  fileName_ = std::move(fileName);
  access_ = access;
  InsertMode = false;
  Clear();
}

void TConfig::Clear() { changes_.clear(); }

bool TConfig::Failed(int error, std::string reason) const {
  if (log_ != nullptr) log_->FileFailed(fileName_, error, std::move(reason));
  return false;
}

void TConfig::SortChanges() {
  std::stable_sort(changes_.begin(), changes_.end(),
                   [](const ch_list& a, const ch_list& b) { return a.Line < b.Line; });
}

bool TConfig::AddChange(std::int32_t line, std::string_view text) {
  if (line < 1) return Failed(0, host::A("неверный номер строки ") + std::to_string(line));
  if (text.size() > kMaxChangeBytes) {
    return Failed(0, host::A("новая строка длиннее ") + std::to_string(kMaxChangeBytes) + host::A(" байт"));
  }
  for (const auto& change : changes_) {
    // The earlier change would be lost.
    if (change.Line == line)
      return Failed(0, host::A("строка ") + std::to_string(line) + host::A(" уже изменена"));
  }
  try {
    changes_.push_back(ch_list{line, host::AnsiToOem(text)});
  } catch (const std::bad_alloc&) {
    return Failed(ENOMEM);
  }
  return true;
}

bool TConfig::AddLine(std::int32_t line, std::string_view text) {
  if (!text.empty() && text.back() == '\n') return AddChange(line, text);
  std::string withEnd(text);
  withEnd += '\n';
  return AddChange(line, withEnd);
}

bool TConfig::SetValue(std::string_view keyword, std::string_view value) {
  if (keyword.empty()) return false;
  host::TextReader in;
  if (!in.Open(fileName_)) return Failed(errno);
  std::string piece;
  std::int64_t lineNo = 0;
  while (in.ReadPiece(piece)) {
    ++lineNo;
    const std::string_view found = LineKeyword(piece);
    if (!EqualsIgnoringAsciiCase(found, keyword)) continue;
    in.Close();
    if (lineNo > kAppendLine) return Failed(EFBIG);
    // The new line starts in the first column with the keyword as the file spells it; the
    // old indentation, value and comment are not carried over.
    std::string text(found);
    text += "   ";
    text += value;
    if (value.empty() || value.back() != '\n') text += '\n';
    return AddChange(static_cast<std::int32_t>(lineNo), text);
  }
  if (in.Failed()) return Failed(EIO);
  return Failed(0, host::A("нет строки с ключевым словом ") + std::string(keyword));
}

void TConfig::LineWritten(const std::string&, std::uint16_t, std::int32_t, const std::string&) {}

bool TConfig::Save() {
  SortChanges();
  // Only a plain file is rewritten: a missing name or a directory stays as it is, and no
  // file is created.
  struct stat old {};
  if (fileName_.empty()) return false;
  if (::stat(fileName_.c_str(), &old) != 0) return Failed(errno);
  if (S_ISDIR(old.st_mode)) return Failed(EISDIR);
  if (!S_ISREG(old.st_mode)) return Failed(0, host::A("не обычный файл"));

  // The old file stays untouched until the new content is complete beside it.
  host::TextReader in;
  if (!in.Open(fileName_)) return Failed(errno);
  TempCopy copy(FolderOf(fileName_));
  if (!copy.Ok()) return Failed(copy.Error());
  host::TextWriter& out = copy.Out();

  bool writeOk = true;
  int writeError = 0;
  auto wrote = [&](bool ok) {
    if (!ok && writeOk) writeError = errno;
    writeOk = ok && writeOk;
  };
  char lastWritten = '\n';
  auto put = [&](std::string_view text) {
    if (text.empty()) return;
    wrote(out.Write(text));
    lastWritten = text.back();
  };

  const std::int32_t pendingAtStart = Count();
  std::uint16_t written = 0;
  auto cursor = changes_.cbegin();
  std::string piece;
  std::int64_t lineNo = 0;  // wide enough that no line number repeats
  while (in.ReadPiece(piece)) {
    ++lineNo;
    if (cursor != changes_.cend() && cursor->Line == lineNo) {
      put(cursor->Text);
      ++cursor;
      if (InsertMode) put(piece);
      ++written;
      LineWritten(fileName_, written, pendingAtStart, piece);
    } else {
      put(piece);
    }
  }
  // Changes numbered beyond the last line follow it, each starting on a line of its own:
  // when the old last line has no line end, one is supplied so that the new text does not
  // run on from it.
  if (cursor != changes_.cend() && lastWritten != '\n') put("\n");
  for (; cursor != changes_.cend(); ++cursor) {
    put(cursor->Text);
    ++written;
    LineWritten(fileName_, written, pendingAtStart, std::string());
  }
  // What followed a Ctrl-Z was never the editor's to see: it goes back as it was.
  std::string rest;
  while (in.ReadRawRest(rest)) wrote(out.WriteRaw(rest));
  if (in.Failed()) return Failed(EIO);
  in.Close();

  const mode_t mode = access_ == Access::OwnerOnly ? (old.st_mode & S_IRWXU) : (old.st_mode & 07777);
  if (!writeOk) return Failed(writeError != 0 ? writeError : EIO);
  if (!copy.Finish(old, mode)) return Failed(copy.Error() != 0 ? copy.Error() : EIO);
  // A file of the point that the package did not just write is kept before its first edit.
  if (installation_ != nullptr && !installation_->KeepBeforeEdit(fileName_))
    return Failed(errno != 0 ? errno : EIO);
  if (!copy.MoveTo(fileName_)) return Failed(copy.Error() != 0 ? copy.Error() : EIO);
  Clear();
  return true;
}

void FormatArg::AppendTo(std::string& out) const {
  if (const auto* text = std::get_if<std::string_view>(&value_)) {
    out += *text;
  } else if (const auto* c = std::get_if<char>(&value_)) {
    out += *c;
  } else {
    out += std::to_string(std::get<int>(value_));
  }
}

std::string FormatText(std::string_view pattern, std::initializer_list<FormatArg> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%' || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    const char directive = pattern[i + 1];
    if (directive == '%') {
      out += '%';
      ++i;
    } else if (directive == 's' || directive == 'c' || directive == 'd' || directive == 'u') {
      if (next != args.end()) (next++)->AppendTo(out);
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace ps::config
