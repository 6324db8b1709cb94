#pragma once
// Text files with the DOS text-mode rules that the packaged programs' files were written
// with: a read turns CR LF into LF (a lone CR stays), stops at a Ctrl-Z byte, and returns
// at most 511 bytes at a time, the way fgets with a 512-byte buffer does; a write turns
// every LF into CR LF.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace ps::host {

struct FileCloser {
  void operator()(std::FILE* f) const noexcept {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The longest piece one read returns: a 512-byte buffer less its terminator.
inline constexpr std::size_t kTextPieceMax = 511;

// What an open does with a symbolic link at the file's own name: follow it, or refuse to
// open (for the program's own files, which are never links).
enum class Links { Follow, Refuse };

// Opens a file for binary reading; nullptr when it cannot be opened.
FilePtr OpenForReading(const std::string& path, Links links = Links::Follow);

class TextReader {
 public:
  // False when the file cannot be opened for reading.
  bool Open(const std::string& path, Links links = Links::Follow);
  bool IsOpen() const { return file_ != nullptr; }
  // Reads the next piece: up to and including the next LF, or kTextPieceMax bytes, or
  // what is left before the end of the data. False (and `piece` empty) at the end.
  bool ReadPiece(std::string& piece);
  // True once the data has ended at a Ctrl-Z byte rather than at the end of the file.
  bool EndedAtCtrlZ() const { return ctrlZ_; }
  // After the data ended at a Ctrl-Z: the file's bytes from that Ctrl-Z on, untranslated,
  // a chunk at a time. False (and `chunk` empty) when nothing is left; also false with
  // `chunk` empty when the file could not be read (see Failed).
  bool ReadRawRest(std::string& chunk);
  // True when reading the file failed (an I/O error rather than its end).
  bool Failed() const;
  void Close() { file_.reset(); }

 private:
  int NextByte();  // next translated byte, or EOF
  FilePtr file_;
  bool ended_ = false;
  bool ctrlZ_ = false;       // the data ended at a Ctrl-Z
  bool ctrlZGiven_ = false;  // ReadRawRest has handed out that Ctrl-Z
  int pending_ = EOF;        // a byte read ahead after a CR
};

enum class TextMode { Truncate, Append };

class TextWriter {
 public:
  // Creates (Truncate) or opens for appending (Append, created if missing). With
  // Links::Refuse a symbolic link at `path` is not opened, and a file made here is
  // readable and writable by its owner only.
  bool Open(const std::string& path, TextMode mode, Links links = Links::Follow);
  // Creates a file that does not exist yet (O_CREAT | O_EXCL | O_NOFOLLOW), readable and
  // writable by its owner only. False when it cannot be made; errno is EEXIST when the
  // name is taken (by a file, a folder or a link, which is never followed).
  bool CreateNew(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  // The file descriptor of the open file (-1 when none), to set its mode or owner.
  int Descriptor() const;
  // Writes the text with every LF stored as CR LF. False when the write failed.
  bool Write(std::string_view text);
  // Writes the bytes as they are. False when the write failed.
  bool WriteRaw(std::string_view bytes);
  // Flushes what was written to the disk. False when that failed.
  bool Sync();
  // Flushes and closes; false when data could not be written.
  bool Close();

 private:
  bool Adopt(int fd, const char* mode);
  FilePtr file_;
  bool failed_ = false;
};

// Whole-file helpers for binary content (byte for byte).
bool ReadBinaryFile(const std::string& path, std::string& content);
bool WriteBinaryFile(const std::string& path, std::string_view content);

}  // namespace ps::host
