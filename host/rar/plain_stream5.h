#pragma once
// A RAR 5 archive as a plain one, made on the fly while it is read, for a decoder that
// cannot decrypt (libarchive): encrypted headers come decrypted, file headers lose their
// encryption record and the checksums that only the key can check (they are checked by the
// caller), and encrypted data is decrypted as it is read. Nothing is written anywhere and
// no entry is held whole: data is decrypted piece by piece at the position asked for.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/rar/headers.h"
#include "host/rar/posix_file.h"

namespace ps::host::rar {

class PlainStream5 {
 public:
  // `file`: the archive; `keys`: the password's keys (not owned, must outlive this).
  PlainStream5(const PosixFile& file, KeySource& keys);
  ~PlainStream5();
  PlainStream5(const PlainStream5&) = delete;
  PlainStream5& operator=(const PlainStream5&) = delete;

  // Up to `size` bytes from the current position; 0 at the end, -1 on a read error.
  std::ptrdiff_t Read(void* data, std::size_t size);
  // Moves forward by up to `count` bytes; how far it moved.
  std::uint64_t Skip(std::uint64_t count);

 private:
  struct Segment {
    enum class Kind { Bytes, Plain, Encrypted } kind = Kind::Bytes;
    std::uint64_t start = 0;  // position in the plain stream
    std::uint64_t size = 0;
    std::string bytes;         // Bytes
    std::uint64_t source = 0;  // Plain, Encrypted: where the data starts in the archive
    Entry::Crypt5 crypt;       // Encrypted
  };
  bool Extend();  // generates the next segments; false at the end
  void Add(Segment s);
  void AddBytes(std::string bytes);
  const Segment* Find(std::uint64_t pos);
  bool ReadDecrypted(std::uint64_t source, const Entry::Crypt5& crypt, std::uint64_t at, std::uint8_t* out,
                     std::size_t n);
  std::uint64_t CompressedSize(const Entry& e);

  const PosixFile& file_;
  KeySource& keys_;
  HeaderReader walker_;
  bool walkerOpen_ = false;
  bool started_ = false;
  bool finished_ = false;
  std::vector<Segment> segments_;
  std::uint64_t end_ = 0;  // size of what is generated so far
  std::uint64_t pos_ = 0;
  std::size_t cursor_ = 0;  // index of the segment last used
};

}  // namespace ps::host::rar
