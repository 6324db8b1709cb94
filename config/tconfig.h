#pragma once
// TConfig edits one plain-text configuration file of a packaged DOS program in place,
// without knowing its syntax. Changes are queued, each one complete new text for one line
// of the file as it is on disk; Save then streams the file once into a temporary copy
// beside it (EDITED.$$$ in the file's own folder), applying them, and renames the copy over
// the file. The current directory plays no part.
//
// Like a DOS program, the editor sees a file's text up to its first Ctrl-Z byte; the bytes
// from the Ctrl-Z on are not its to change and are kept, unchanged, at the end of the file.
//
// Texts handed in are Windows-1251 and are converted to the DOS code page (CP866) when
// queued; lines taken over from the old file are copied byte for byte. Texts are always
// literal: a '%' in a value is written as a '%'. The program's own patterns with %s, %c or
// %d are expanded beforehand with FormatText.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ps::install {
class InstallationLog;
class Installation;
}  // namespace ps::install

namespace ps::config {

// One pending change: the 1-based line of the file on disk that it applies to, and the
// complete text (CP866) that goes into the file, normally ending in one line feed.
struct ch_list {
  std::int32_t Line = 0;
  std::string Text;
};

class TConfig {
 public:
  // A line number beyond every real line: the change is appended after the last line.
  static constexpr std::int32_t kAppendLine = 2147483647;
  // The longest text of one change, line feed included: files are read in pieces of at
  // most this many bytes, so a longer line would no longer count as one line.
  static constexpr std::size_t kMaxChangeBytes = 511;
  // The temporary copy, in the folder of the file being edited. It is always a new file
  // (never a link or an earlier one): when the name is taken, ".1", ".2", ... is added.
  static constexpr const char* kTempName = "EDITED.$$$";

  // Who may read the file once it is saved.
  enum class Access {
    Keep,       // as before: a saved file keeps its permission bits (and owner where possible)
    OwnerOnly,  // the file receives passwords: group and others lose every permission
  };

  explicit TConfig(std::string fileName = {}, Access access = Access::Keep);
  virtual ~TConfig();
  TConfig(const TConfig&) = delete;
  TConfig& operator=(const TConfig&) = delete;

  // False: a change replaces its line. True: the change's text goes before its line, which
  // follows unchanged. SetFileName resets it; Save leaves it as it is.
  bool InsertMode = false;

  // Every failure from now on is also reported to `log` (none: not reported), naming the
  // file and the system's error number or the editor's own reason. Kept by SetFileName.
  void ReportTo(install::InstallationLog* log) { log_ = log; }

  const std::string& FileName() const { return fileName_; }
  Access FileAccess() const { return access_; }
  // Targets another file: InsertMode becomes false and pending changes are discarded.
  void SetFileName(std::string fileName, Access access = Access::Keep);

  // Queues `text` (Windows-1251, converted to CP866 here) for `line`, in queue order; adds
  // no line feed. False, with nothing queued, when the line number is below 1, when a
  // change for that line is already pending, or when the text is longer than
  // kMaxChangeBytes.
  bool AddChange(std::int32_t line, std::string_view text);
  // As AddChange, with a line feed added when `text` does not end in one.
  bool AddLine(std::int32_t line, std::string_view text);
  // Finds the first line of the file whose keyword is `keyword` (see the .cpp) and queues
  // for it the keyword as the file spells it, three blanks, `value` and a line feed if
  // `value` lacks one. The file on disk is searched, not the pending changes. False, with
  // nothing queued, when the file cannot be read, no line has the keyword, or the new line
  // would be too long.
  bool SetValue(std::string_view keyword, std::string_view value);

  // Rewrites the file applying the pending changes in line order, then empties the queue.
  // The file keeps its permission bits (see Access) and, where the system allows, its
  // owner. False when the file is missing or is no plain file, cannot be read, or its new
  // content cannot be written or moved into place; the file then keeps its old content,
  // no temporary copy is left, and the queue stays as it was.
  bool Save();

  // The installation whose files this editor edits (not owned; none by default): before
  // Save replaces a file, the installation may keep the old one (Installation::
  // KeepBeforeEdit); when it cannot, Save fails and the file stays as it was. Stays across
  // SetFileName.
  void SetInstallation(install::Installation* installation) { installation_ = installation; }

  // Discards every pending change.
  void Clear();
  // Orders the pending changes by ascending line.
  void SortChanges();

  std::int32_t Count() const { return static_cast<std::int32_t>(changes_.size()); }
  // The pending changes, in queue order (line order after SortChanges).
  const std::vector<ch_list>& Changes() const { return changes_; }

 protected:
  // Called by Save after writing each change: `index` counts the changes written in this
  // Save from 1, `count` is the number pending when Save began, `sourceLine` the piece of
  // the old file read in the same pass (empty for changes written after the last line).
  virtual void LineWritten(const std::string& fileName, std::uint16_t index, std::int32_t count,
                           const std::string& sourceLine);

 private:
  // Reports a failure with the file being edited: `error` is the system's error number, or
  // 0 and `reason` (Windows-1251) when the reason is the editor's own. Returns false.
  bool Failed(int error, std::string reason = {}) const;

  std::string fileName_;
  Access access_ = Access::Keep;
  std::vector<ch_list> changes_;
  install::InstallationLog* log_ = nullptr;
  install::Installation* installation_ = nullptr;
};

// One argument of FormatText: a text, a single character or a whole number. The
// constructors are implicit so that a call reads FormatText("%s,%c", {addr, '"'}).
class FormatArg {
 public:
  FormatArg(std::string_view text) : value_(text) {}
  FormatArg(const std::string& text) : value_(std::string_view(text)) {}
  FormatArg(const char* text) : value_(std::string_view(text)) {}
  FormatArg(char c) : value_(c) {}
  FormatArg(int n) : value_(n) {}
  void AppendTo(std::string& out) const;

 private:
  std::variant<std::string_view, char, int> value_;
};

// Expands the program's own patterns: each %s, %c, %d or %u takes the next argument and
// writes it as it is (a text, a character, a decimal number); %% writes one '%'. Any other
// '%' is copied, a directive without an argument left writes nothing. The arguments are
// never read as patterns themselves.
std::string FormatText(std::string_view pattern, std::initializer_list<FormatArg> args);

}  // namespace ps::config
