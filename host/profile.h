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
// - A value loses blanks, tabs, CR, LF, VT, FF and Ctrl-Z at both ends, ends at a NUL
//   byte (the Windows functions hand it over as a C string), then loses one pair of equal
//   quotes around the whole of it ("..." or '...'), and is returned up to 2047 bytes.
//   "key=" gives an empty value, not the default.
// - Writing an existing key replaces just the bytes of its value: the key's spelling, the
//   blanks and quotes around the value and whatever follows a NUL stay. A missing key is
//   added after the last non-blank line of its section, a missing section at the end of
//   the file (after a line end, when the file lacks one). New lines end in CR LF; every
//   other byte of the file stays as it was. A CR or LF in a value is dropped and a NUL
//   ends it, so that a value can never start a line of its own.
//
// Text is Windows-1251 in memory. A file is taken byte for byte as Windows-1251, unless it
// begins with a byte-order mark that Windows reads as Unicode:
// - EF BB BF: the file is UTF-8;
// - FF FE: the file is UTF-16 little-endian (surrogate pairs included).
// Values read from such a file are converted to Windows-1251 (a character that code page
// cannot hold becomes '?'), names and values written to it are converted to the file's
// encoding, and the mark stays. A value written back as it reads keeps its bytes, so that
// the characters Windows-1251 lacks survive a save. In a UTF-16 file an unpaired surrogate
// is kept as it is (it reads as '?'), and a last byte that completes no 16-bit unit is no
// text: it is not read and stays the file's last byte. The big-endian mark FE FF is no
// Unicode mark to the Windows profile functions: such a file is Windows-1251 like any other.
//
// The file is parsed once; the keys of a section are indexed when the section is first
// looked at, and writes are kept beside the parsed file until the new bytes are asked
// for. Reading and writing are therefore linear in the size of the file. A write whose
// lines would not give its names back when read (a line end in a name, a key name with '='
// or beginning with ';' or '[') has the file parsed again from its new bytes, so that the
// reads and writes after it see what the file then says.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ps::host {

// The longest value a read returns: a 2048-byte buffer less its terminator.
inline constexpr std::size_t kProfileValueMax = 2047;

// One profile file in memory, read and edited with the rules above.
class ProfileText {
 public:
  ProfileText() = default;
  explicit ProfileText(std::string bytes);

  // The file as it was given.
  const std::string& OriginalBytes() const { return given_ ? *given_ : bytes_; }
  // The file with every write made so far: the same bytes as making each write on its
  // own, one after the other.
  std::string Bytes() const;
  // How the file's text is held: byte for byte as Windows-1251, or as Unicode after the
  // UTF-8 or the UTF-16LE byte-order mark.
  enum class Encoding { Ansi, Utf8, Utf16Le };
  Encoding FileEncoding() const { return encoding_; }

  // The value of `key` in `section`, or `def` when the section or the key is missing. The
  // first read in a section indexes that section's keys.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def);
  // Sets `key` in `section` to `value`.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

 private:
  // A key of a section: a line of the file, or a line added by a write.
  struct Key {
    std::size_t afterEq = 0;               // file line: the first byte after its '='
    std::size_t lineEnd = 0;               // file line: where its line end begins
    std::optional<std::string> rewritten;  // file line: what now follows the '='
    std::size_t added = 0;                 // added line: its index in Section::added
    bool isAdded = false;
  };
  struct AddedKey {
    std::string name;     // as written: the query's name, in the file's encoding
    std::string afterEq;  // what follows the '='
  };
  struct Section {
    std::string header;               // a new section: its header line
    std::size_t bodyBegin = 0;        // file section: its lines after the header ...
    std::size_t bodyEnd = 0;          // ... up to the next header
    std::size_t anchor = 0;           // where added keys go: after the last non-blank line
    bool anchorNeedsLineEnd = false;  // that line is the file's last and lacks a line end
    bool isNew = false;
    bool indexed = false;
    std::unordered_map<std::string, Key> keys;  // by name in lower case; the first wins
    std::vector<AddedKey> added;
  };

  // The file's encoding of a name or value given as Windows-1251 (trimmed for names).
  std::string Encode(std::string_view ansi) const;
  Section* FindSection(std::string_view section);
  void Index(Section& section);
  // WriteString without parsing again: the write kept beside the parsed file.
  void Apply(std::string_view section, std::string_view key, std::string_view value);
  // Parses Bytes() again in place of the file as it was given.
  void Reparse();
  std::string_view AfterEq(const Section& section, const Key& key) const;

  // The file as last parsed; a UTF-16 file's text after its mark as UTF-8 (an unpaired
  // surrogate as the three bytes of its value), so that every encoding is parsed alike.
  std::string bytes_;
  // The file as it was given, when bytes_ is not that: a UTF-16 file, or one parsed again.
  std::optional<std::string> given_;
  Encoding encoding_ = Encoding::Ansi;
  std::size_t bodyStart_ = 0;      // in bytes_: after the byte-order mark
  std::optional<char> strayByte_;  // a UTF-16 file's odd last byte
  std::vector<Section> sections_;  // the first of each name in file order, then new ones
  std::unordered_map<std::string, std::size_t> sectionIndex_;  // by name in lower case
};

// Reads a profile file once. A missing or unreadable file, and anything that is not a
// regular file, reads as an empty file: every key then gives its default.
class ProfileReader {
 public:
  explicit ProfileReader(const std::string& path);
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) {
    return text_.ReadString(section, key, def);
  }

 private:
  ProfileText text_;
};

// Collects writes to one profile file and stores them in one go. The file is read when
// the writer is made; Store() gives the same file as making each write on its own.
//
// Store() never truncates the old file where it can avoid it: the new content goes to a
// temporary file in the same folder, which then replaces the old one. Where that folder
// does not let the temporary file be made or renamed (a folder the user may not write), an
// existing writable file is rewritten in place instead, and put back as it was when that
// fails. A symbolic link is followed and stays a link. A file that existed keeps its
// permission bits (and its owner where possible); a new file is readable and writable by
// its owner only, since it holds passwords.
class ProfileWriter {
 public:
  explicit ProfileWriter(std::string path);
  const std::string& Path() const { return path_; }

  void WriteString(std::string_view section, std::string_view key, std::string_view value) {
    text_.WriteString(section, key, value);
  }
  // False when the file could not be written: its folder is missing, or is not writable
  // and the file does not exist yet; the file exists but cannot be read, is not a regular
  // file, has no write permission at all (read-only) or is not writable for this user. The
  // old file is then unchanged.
  bool Store();
  // The system's error number of the last failed Store(), 0 when there was none.
  int Error() const { return error_; }

  // Makes the temporary file of the replacing store from a mkostemp() template beside the
  // file, and returns its descriptor (the name filled in) or -1 with errno set. mkostemp()
  // unless replaced: tests put in one that fails as it does in a folder the user may not
  // write, to reach the rewrite in place.
  using TempFileMaker = std::function<int(std::string& nameTemplate)>;
  void SetTempFileMaker(TempFileMaker maker) { makeTempFile_ = std::move(maker); }

 private:
  std::string path_;
  ProfileText text_;
  TempFileMaker makeTempFile_;
  int loadError_ = 0;  // the file exists but could not be read
  int error_ = 0;
};

// One key read from, or written to, a file, as the Windows profile functions do it.
std::string GetProfileString(const std::string& path, std::string_view section, std::string_view key,
                             std::string_view def);
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace ps::host
