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

// The plain bytes of an encrypted stream. The inner source is read in whole blocks (16 bytes
// for the block ciphers, whose packed data is padded to them; 1 for the RAR 1.5 stream
// cipher), each batch handed to `decrypt`, which keeps the cipher's state from call to call; whatever the
// caller does not take yet stays in a small buffer. Read gives -1 when the inner source fails or ends in the
// middle of a block (after the whole blocks before that point), and keeps giving -1 after that.
class DecryptingSource final : public ByteSource {
 public:
  using BlockDecrypter = std::function<void(std::uint8_t*, std::size_t)>;
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // `blockSize` divides kBufferSize (1, 16).
  DecryptingSource(ByteSource& inner, BlockDecrypter decrypt, std::size_t blockSize = 16);
  std::ptrdiff_t Read(void* data, std::size_t size) override;

 private:
  // Reads and decrypts at least one more block; false at the end (`failed_` tells why).
  bool Refill();

  ByteSource& inner_;
  BlockDecrypter decrypt_;
  std::size_t blockSize_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;  // plain bytes ready: [begin_, plainEnd_)
  std::size_t plainEnd_ = 0;
  std::size_t rawEnd_ = 0;  // [plainEnd_, rawEnd_): read, not yet a whole block
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace ps::host::rar
