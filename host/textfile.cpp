#include "host/textfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ps::host {

namespace {
constexpr int kCtrlZ = 0x1A;

// The stream over an open descriptor; the descriptor is closed when that fails.
FilePtr StreamOver(int fd, const char* mode) {
  if (fd < 0) return nullptr;
  FilePtr f(::fdopen(fd, mode));
  if (!f) {
    const int e = errno;
    ::close(fd);
    errno = e;
  }
  return f;
}
}  // namespace

FilePtr OpenForReading(const std::string& path, Links links) {
  if (links == Links::Follow) return FilePtr(std::fopen(path.c_str(), "rb"));
  return StreamOver(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC), "rb");
}

bool TextReader::Open(const std::string& path, Links links) {
  file_ = OpenForReading(path, links);
  ended_ = false;
  ctrlZ_ = false;
  ctrlZGiven_ = false;
  pending_ = EOF;
  return file_ != nullptr;
}

int TextReader::NextByte() {
  if (ended_ || !file_) return EOF;
  int c = pending_;
  pending_ = EOF;
  if (c == EOF) c = std::fgetc(file_.get());
  if (c == EOF || c == kCtrlZ) {
    ended_ = true;
    ctrlZ_ = c == kCtrlZ;
    return EOF;
  }
  if (c == '\r') {
    const int next = std::fgetc(file_.get());
    if (next == '\n') return '\n';
    pending_ = next;  // a lone CR stays; the byte after it is read next time
  }
  return c;
}

bool TextReader::ReadPiece(std::string& piece) {
  piece.clear();
  while (piece.size() < kTextPieceMax) {
    const int c = NextByte();
    if (c == EOF) break;
    piece += static_cast<char>(c);
    if (c == '\n') break;
  }
  return !piece.empty();
}

bool TextReader::ReadRawRest(std::string& chunk) {
  chunk.clear();
  if (!file_ || !ctrlZ_) return false;
  // The Ctrl-Z itself has been read from the stream (directly, or as the byte read ahead
  // after a CR); the stream stands right after it.
  if (!ctrlZGiven_) {
    ctrlZGiven_ = true;
    chunk += static_cast<char>(kCtrlZ);
  }
  char buf[8192];
  const std::size_t n = std::fread(buf, 1, sizeof buf, file_.get());
  chunk.append(buf, n);
  return !chunk.empty();
}

bool TextReader::Failed() const { return file_ && std::ferror(file_.get()) != 0; }

bool TextWriter::Open(const std::string& path, TextMode mode, Links links) {
  failed_ = false;
  const char* streamMode = mode == TextMode::Append ? "ab" : "wb";
  if (links == Links::Follow) {
    file_.reset(std::fopen(path.c_str(), streamMode));
    return file_ != nullptr;
  }
  const int flags =
      O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (mode == TextMode::Append ? O_APPEND : O_TRUNC);
  return Adopt(::open(path.c_str(), flags, 0600), streamMode);
}

bool TextWriter::CreateNew(const std::string& path) {
  failed_ = false;
  return Adopt(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600), "wb");
}

bool TextWriter::Adopt(int fd, const char* mode) {
  file_ = StreamOver(fd, mode);
  return file_ != nullptr;
}

int TextWriter::Descriptor() const { return file_ ? ::fileno(file_.get()) : -1; }

bool TextWriter::Write(std::string_view text) {
  if (!file_) return false;
  std::string out;
  out.reserve(text.size() + 16);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return WriteRaw(out);
}

bool TextWriter::WriteRaw(std::string_view bytes) {
  if (!file_) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
    failed_ = true;
  }
  return !failed_;
}

bool TextWriter::Sync() {
  if (!file_) return false;
  if (std::fflush(file_.get()) != 0 || ::fsync(::fileno(file_.get())) != 0) failed_ = true;
  return !failed_;
}

bool TextWriter::Close() {
  if (!file_) return !failed_;
  const bool ok = std::fclose(file_.release()) == 0 && !failed_;
  return ok;
}

bool ReadBinaryFile(const std::string& path, std::string& content) {
  content.clear();
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  char buf[8192];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) content.append(buf, n);
  return std::ferror(f.get()) == 0;
}

bool WriteBinaryFile(const std::string& path, std::string_view content) {
  FilePtr f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  if (!content.empty() && std::fwrite(content.data(), 1, content.size(), f.get()) != content.size())
    return false;
  return std::fclose(f.release()) == 0;
}

}  // namespace ps::host
