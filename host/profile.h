#pragma once
// Profile files (KIT.INI) read and written with the rules of the Windows profile functions:
//
// - A line ends at CR LF, at LF or at a lone CR.
// - A section begins with a line "[name]"; the name is what lies between the '[' and the
//   last ']' of the line, blanks around it ignored; text after that ']' is ignored. A line
//   "[name" without ']' is no header.
// - A key line is "name=value": the name is the text before the first '=', the value the
//   text after it. A line without '=' is no key; a line that begins with ';' is a comment.
// - Section and key names match without regard to ASCII letter case, blanks around them
//   ignored (in the file and in the query). Only the first of two equal sections is
//   searched, and in it the first of two equal keys wins.
// - A value loses blanks, tabs, CR, LF, VT, FF and Ctrl-Z at both ends, then one pair of
//   equal quotes around the whole of it ("..." or '...'), and is returned up to 2047 bytes.
//   "key=" gives an empty value, not the default.
// - Writing replaces the one line of an existing key, adds a missing key after the last
//   non-blank line of its section, and adds a missing section at the end of the file
//   (after a line end, when the file lacks one). New lines end in CR LF; every other byte
//   of the file stays as it was. A CR, LF or NUL in a value is dropped, so that a value can
//   never start a line of its own.
//
// Text is taken byte for byte (Windows-1251 in KIT.INI); no code page conversion happens.
#include <string>
#include <string_view>

namespace ps::host {

// The longest value a read returns: a 2048-byte buffer less its terminator.
inline constexpr std::size_t kProfileValueMax = 2047;

// The bytes of one profile file in memory, read and edited with the rules above.
class ProfileText {
 public:
  ProfileText() = default;
  explicit ProfileText(std::string bytes) : bytes_(std::move(bytes)) {}

  const std::string& Bytes() const { return bytes_; }

  // The value of `key` in `section`, or `def` when the section or the key is missing.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // Sets `key` in `section` to `value`.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

 private:
  std::string bytes_;
};

// Reads a profile file once. A missing or unreadable file, and anything that is not a
// regular file, reads as an empty file: every key then gives its default.
class ProfileReader {
 public:
  explicit ProfileReader(const std::string& path);
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    return text_.ReadString(section, key, def);
  }

 private:
  ProfileText text_;
};

// Collects writes to one profile file and stores them in one go. The file is read when
// the writer is made; Store() gives the same file as making each write on its own.
//
// Store() never truncates the old file: the new content goes to a temporary file in the
// same folder, which then replaces the old one. A symbolic link is followed and stays a
// link. A file that existed keeps its permission bits (and its owner where possible); a
// new file is readable and writable by its owner only, since it holds passwords.
class ProfileWriter {
 public:
  explicit ProfileWriter(std::string path);
  const std::string& Path() const { return path_; }

  void WriteString(std::string_view section, std::string_view key, std::string_view value) {
    text_.WriteString(section, key, value);
  }
  // False when the file could not be written: its folder is missing or not writable, the
  // file exists but cannot be read, is not a regular file, has no write permission at
  // all (read-only) or is not writable for this user. The old file is then unchanged.
  bool Store();
  // The system's error number of the last failed Store(), 0 when there was none.
  int Error() const { return error_; }

 private:
  std::string path_;
  ProfileText text_;
  int loadError_ = 0;  // the file exists but could not be read
  int error_ = 0;
};

// One key read from, or written to, a file, as the Windows profile functions do it.
std::string GetProfileString(const std::string& path, std::string_view section, std::string_view key,
                             std::string_view def);
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace ps::host
