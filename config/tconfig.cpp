#include "config/tconfig.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "host/codepage.h"
#include "host/paths.h"
#include "host/textfile.h"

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

// Copies a file in pieces; false (and no `to` left behind) when anything fails.
bool CopyFileBytes(const std::string& from, const std::string& to) {
  host::FilePtr in(std::fopen(from.c_str(), "rb"));
  if (!in) return false;
  host::FilePtr out(std::fopen(to.c_str(), "wb"));
  if (!out) return false;
  char buf[8192];
  bool ok = true;
  std::size_t n = 0;
  while (ok && (n = std::fread(buf, 1, sizeof buf, in.get())) > 0) {
    ok = std::fwrite(buf, 1, n, out.get()) == n;
  }
  ok = ok && std::ferror(in.get()) == 0;
  ok = (std::fclose(out.release()) == 0) && ok;
  if (!ok) std::remove(to.c_str());
  return ok;
}

// Moves a file as the Windows move does: a rename, or across file systems a copy followed
// by the deletion of the original. False when the file could not be moved; the original is
// then still where it was.
bool MoveFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  if (!CopyFileBytes(from, to)) return false;
  if (std::remove(from.c_str()) != 0) {
    std::remove(to.c_str());
    return false;
  }
  return true;
}

}  // namespace

TConfig::TConfig(std::string fileName) : fileName_(std::move(fileName)) {}

TConfig::~TConfig() { Clear(); }

void TConfig::SetFileName(std::string fileName) {
  fileName_ = std::move(fileName);
  InsertMode = false;
  Clear();
}

void TConfig::Clear() { changes_.clear(); }

void TConfig::SortChanges() {
  std::stable_sort(changes_.begin(), changes_.end(),
                   [](const ch_list& a, const ch_list& b) { return a.Line < b.Line; });
}

bool TConfig::AddChange(std::int32_t line, std::string_view text) {
  if (line < 1 || text.size() > kMaxChangeBytes) return false;
  for (const auto& change : changes_) {
    if (change.Line == line) return false;  // the earlier change would be lost
  }
  try {
    changes_.push_back(ch_list{line, host::AnsiToOem(text)});
  } catch (const std::bad_alloc&) {
    return false;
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
  if (!in.Open(fileName_)) return false;
  std::string piece;
  std::int64_t lineNo = 0;
  while (in.ReadPiece(piece)) {
    ++lineNo;
    const std::string_view found = LineKeyword(piece);
    if (!EqualsIgnoringAsciiCase(found, keyword)) continue;
    in.Close();
    if (lineNo > kAppendLine) return false;
    // The new line starts in the first column with the keyword as the file spells it; the
    // old indentation, value and comment are not carried over.
    std::string text(found);
    text += "   ";
    text += value;
    if (value.empty() || value.back() != '\n') text += '\n';
    return AddChange(static_cast<std::int32_t>(lineNo), text);
  }
  return false;
}

void TConfig::LineWritten(const std::string&, std::uint16_t, std::int32_t, const std::string&) {}

bool TConfig::Save() {
  SortChanges();
  // Only a plain file is rewritten: a missing name or a directory stays as it is, and no
  // file is created.
  if (!host::IsRegularFile(fileName_)) return false;

  // The old content moves to the temporary copy; from here on every failure puts it back,
  // so that a failed Save loses nothing.
  std::remove(kTempName);  // a copy left over from an earlier run
  if (!MoveFile(fileName_, kTempName)) return false;
  auto restore = [this] {
    std::remove(fileName_.c_str());
    MoveFile(kTempName, fileName_);
  };

  host::TextReader in;
  if (!in.Open(kTempName)) {
    MoveFile(kTempName, fileName_);
    return false;
  }
  host::TextWriter out;
  if (!out.Open(fileName_, host::TextMode::Truncate)) {
    in.Close();
    restore();
    return false;
  }

  bool writeOk = true;
  char lastWritten = '\n';
  auto put = [&](std::string_view text) {
    if (text.empty()) return;
    writeOk = out.Write(text) && writeOk;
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

  in.Close();
  if (!out.Close() || !writeOk) {
    restore();
    return false;
  }
  std::remove(kTempName);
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
