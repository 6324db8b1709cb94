#pragma once
// A forward-only stream of bytes: the packed data of one entry as the decoders read it,
// plain or on its way through a cipher. Nothing here holds a whole entry.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/rar/posix_file.h"

namespace ps::host::rar {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes into `data`: the number read, 0 at the end of the stream, -1
  // when the underlying file cannot be read (or ends before the stream says it should).
  virtual std::ptrdiff_t Read(void* data, std::size_t size) = 0;
};

// `size` bytes of a file from `offset` on.
class FileRange final : public ByteSource {
 public:
  FileRange(const PosixFile& file, std::uint64_t offset, std::uint64_t size)
      : file_(file), offset_(offset), left_(size) {}
  std::ptrdiff_t Read(void* data, std::size_t size) override;
  std::uint64_t left() const { return left_; }

 private:
  const PosixFile& file_;
  std::uint64_t offset_;
  std::uint64_t left_;
};

// Another source on its way through a block cipher: the inner stream is read in whole
// 16-byte blocks (encrypted data is padded to them) and handed out decrypted.
class DecryptingSource final : public ByteSource {
 public:
  using Decrypt = std::function<void(std::uint8_t* data, std::size_t size)>;
  DecryptingSource(ByteSource& inner, Decrypt decrypt) : inner_(inner), decrypt_(std::move(decrypt)) {}
  std::ptrdiff_t Read(void* data, std::size_t size) override;

 private:
  ByteSource& inner_;
  Decrypt decrypt_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;  // plain bytes not handed out yet: buffer_[begin_, end_)
  std::size_t end_ = 0;
  std::size_t partial_ = 0;  // bytes of an incomplete block after end_
};

}  // namespace ps::host::rar
