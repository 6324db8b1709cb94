#include "host/rar/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ps::host::rar {

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool PosixFile::Open(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  fd_ = std::move(fd);
  window_.clear();
  return true;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool PosixFile::Size(std::uint64_t& size) const {
  struct stat st {};
  if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0 || st.st_size < 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

std::ptrdiff_t PosixFile::ReadSome(std::uint64_t offset, char* buffer, std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_.get(), buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(done);
}

bool PosixFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
  constexpr std::size_t kWindow = 8192;
  constexpr std::size_t kSmall = kWindow / 2;  // larger reads go straight to the buffer
  auto* out = static_cast<char*>(buffer);
  if (size > kSmall) return ReadSome(offset, out, size) == static_cast<std::ptrdiff_t>(size);
  const bool inWindow = offset >= windowOffset_ && offset - windowOffset_ + size <= window_.size();
  if (!inWindow) {
    window_.resize(kWindow);
    const std::ptrdiff_t n = ReadSome(offset, window_.data(), kWindow);
    window_.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    windowOffset_ = offset;
    if (window_.size() < size) return false;
  }
  std::memcpy(out, window_.data() + (offset - windowOffset_), size);
  return true;
}

}  // namespace ps::host::rar
