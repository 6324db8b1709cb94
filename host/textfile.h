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

class TextReader {
 public:
  // False when the file cannot be opened for reading.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  // Reads the next piece: up to and including the next LF, or kTextPieceMax bytes, or
  // what is left before the end of the data. False (and `piece` empty) at the end.
  bool ReadPiece(std::string& piece);
  void Close() { file_.reset(); }

 private:
  int NextByte();  // next translated byte, or EOF
  FilePtr file_;
  bool ended_ = false;
  int pending_ = EOF;  // a byte read ahead after a CR
};

enum class TextMode { Truncate, Append };

class TextWriter {
 public:
  // Creates (Truncate) or opens for appending (Append, created if missing).
  bool Open(const std::string& path, TextMode mode);
  bool IsOpen() const { return file_ != nullptr; }
  // Writes the text with every LF stored as CR LF. False when the write failed.
  bool Write(std::string_view text);
  // Flushes and closes; false when data could not be written.
  bool Close();

 private:
  FilePtr file_;
  bool failed_ = false;
};

// Whole-file helpers for binary content (byte for byte).
bool ReadBinaryFile(const std::string& path, std::string& content);
bool WriteBinaryFile(const std::string& path, std::string_view content);

}  // namespace ps::host
