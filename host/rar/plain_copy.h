#pragma once
// A plain copy of entries of a RAR 1.5-4.x archive, for a decoder that reads archives only
// from a file (libunarr): each entry's header without its encryption flag and salt, and
// its data as it comes from a byte source (decrypted). The copy lives in an unnamed
// temporary file, readable by this process only and gone when the copy is, whatever
// happens to the process.
#include <cstdint>

#include "host/rar/headers.h"
#include "host/rar/posix_file.h"
#include "host/rar/source.h"

namespace ps::host::rar {

class PlainCopy4 {
 public:
  // Starts the copy afresh with the marker and a main header. ERAR_SUCCESS, or
  // ERAR_ECREATE when no temporary file can be made, ERAR_EWRITE when it cannot be written.
  int Reset(bool solid);
  // Appends `entry`, its data read from `data` (exactly entry.packSize bytes). `offset` is
  // where the entry's header lies in the copy.
  int Append(const Entry& entry, ByteSource& data, std::uint64_t& offset);
  const PosixFile& file() const { return file_; }

 private:
  bool Write(const void* data, std::size_t size);
  PosixFile file_;
  std::uint64_t size_ = 0;
};

}  // namespace ps::host::rar
