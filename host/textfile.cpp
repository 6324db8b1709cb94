#include "host/textfile.h"

namespace ps::host {

namespace {
constexpr int kCtrlZ = 0x1A;
}

bool TextReader::Open(const std::string& path) {
  file_.reset(std::fopen(path.c_str(), "rb"));
  ended_ = false;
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

bool TextWriter::Open(const std::string& path, TextMode mode) {
  file_.reset(std::fopen(path.c_str(), mode == TextMode::Append ? "ab" : "wb"));
  failed_ = false;
  return file_ != nullptr;
}

bool TextWriter::Write(std::string_view text) {
  if (!file_) return false;
  std::string out;
  out.reserve(text.size() + 16);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  if (!out.empty() && std::fwrite(out.data(), 1, out.size(), file_.get()) != out.size()) failed_ = true;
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
