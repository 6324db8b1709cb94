#pragma once
// A read-only file descriptor with positioned reads, closed when the object goes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ps::host::rar {

// An owned file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, going on after interruptions and short writes. False on
// an error (errno tells it) or when the file takes nothing more.
bool WriteAll(int fd, std::string_view bytes);

class PosixFile {
 public:
  PosixFile() = default;
  ~PosixFile() = default;
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  bool Open(const std::string& path);
  // Takes over a descriptor opened elsewhere (for reading, or reading and writing).
  void Adopt(UniqueFd fd) { fd_ = std::move(fd); }
  bool IsOpen() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  // Size of the file; false when it cannot be determined.
  bool Size(std::uint64_t& size) const;
  // Reads exactly `size` bytes at `offset`; false on error or when the file ends first.
  // Small reads are served from a window read ahead: headers and small entries lie close
  // together, and one system call then brings several of them.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;

 private:
  // Reads what there is at `offset`, up to `size` bytes; -1 on error.
  std::ptrdiff_t ReadSome(std::uint64_t offset, char* buffer, std::size_t size) const;

  UniqueFd fd_;
  // The window: the file's bytes from windowOffset_ on (a cache; reads stay const).
  mutable std::vector<char> window_;
  mutable std::uint64_t windowOffset_ = 0;
};

}  // namespace ps::host::rar
