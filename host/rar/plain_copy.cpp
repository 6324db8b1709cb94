#include "host/rar/plain_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/rar/crc32.h"
#include "host/unrar.h"

namespace ps::host::rar {

using namespace ps::host::unrar;  // the result codes
namespace {

constexpr unsigned kPassword = 0x0004;
constexpr unsigned kSalt = 0x0400;
constexpr unsigned kLarge = 0x0100;

UniqueFd AnonymousTemporaryFile() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
  if (fd.valid()) return fd;
  // File systems without unnamed files: a named one, unlinked at once.
  std::string name = dir + "/pointsmith-XXXXXX";
  fd.Reset(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.valid()) ::unlink(name.c_str());
  return fd;
}

void Put16(std::string& h, std::size_t at, unsigned v) {
  h[at] = static_cast<char>(v & 0xFF);
  h[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
unsigned Get16(const std::string& h, std::size_t at) {
  return static_cast<unsigned char>(h[at]) | static_cast<unsigned char>(h[at + 1]) << 8;
}

}  // namespace

bool PlainCopy4::Write(const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(file_.fd(), p, size, static_cast<off_t>(size_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    size_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

int PlainCopy4::Reset(bool solid) {
  if (!file_.IsOpen()) {
    UniqueFd fd = AnonymousTemporaryFile();
    if (!fd.valid()) return ERAR_ECREATE;
    file_.Adopt(std::move(fd));
  }
  if (::ftruncate(file_.fd(), 0) != 0) return ERAR_EWRITE;
  size_ = 0;
  static constexpr unsigned char kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  std::string main(13, '\0');
  main[2] = 0x73;
  Put16(main, 3, solid ? 0x0008 : 0);
  Put16(main, 5, 13);
  Put16(main, 0, Crc32(0, main.data() + 2, main.size() - 2) & 0xFFFF);
  return Write(kMarker, sizeof kMarker) && Write(main.data(), main.size()) ? ERAR_SUCCESS : ERAR_EWRITE;
}

int PlainCopy4::Append(const Entry& entry, ByteSource& data, std::uint64_t& offset) {
  std::string h = entry.rawHeader;
  if (h.size() < 32 || entry.crcSpan > h.size()) return ERAR_BAD_DATA;
  const unsigned flags = Get16(h, 3);
  std::size_t crcSpan = entry.crcSpan;
  if ((flags & kSalt) != 0) {
    const std::size_t nameEnd = ((flags & kLarge) != 0 ? 40 : 32) + Get16(h, 26);
    if (nameEnd + 8 > h.size()) return ERAR_BAD_DATA;
    h.erase(nameEnd, 8);
    if (crcSpan > nameEnd) crcSpan -= 8;
  }
  Put16(h, 3, flags & ~(kPassword | kSalt));
  Put16(h, 5, static_cast<unsigned>(h.size()));
  Put16(h, 0, Crc32(0, h.data() + 2, crcSpan - 2) & 0xFFFF);
  offset = size_;
  if (!Write(h.data(), h.size())) return ERAR_EWRITE;
  std::vector<char> buffer(64 * 1024);
  std::uint64_t left = entry.packSize;
  while (left > 0) {
    const std::ptrdiff_t n =
        data.Read(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
    if (n <= 0) return ERAR_BAD_DATA;
    if (!Write(buffer.data(), static_cast<std::size_t>(n))) return ERAR_EWRITE;
    left -= static_cast<std::uint64_t>(n);
  }
  return ERAR_SUCCESS;
}

}  // namespace ps::host::rar
