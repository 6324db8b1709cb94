#pragma once
// The data of archive entries:
// - stored RAR 1.5-4.x entries: read here straight from the archive (through the cipher
//   when encrypted);
// - compressed RAR 1.5-4.x entries, plain or encrypted, solid or not: our own decoders
//   Unpack15, Unpack20 and Unpack29 (unpack15.h, unpack20.h, unpack29.h), which read the
//   packed data as a stream, decrypted on the way when it is encrypted;
// - RAR 5 entries (stored or compressed, solid or not): libarchive, through a plain view
//   of the archive when it is encrypted (plain_stream5.h).
// Every decoder streams the entry in pieces to a sink; nothing is held whole in memory.
// The caller checks the CRC and size of what arrives. Results are the archive library's
// result codes (host/unrar.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/rar/headers.h"
#include "host/rar/plain_stream5.h"
#include "host/rar/source.h"

struct archive;
struct archive_entry;

namespace ps::host::rar {

// Receives the entry's data; false when it cannot take it (a write failed).
using Sink = std::function<bool(const char* data, std::size_t size)>;

inline constexpr std::size_t kChunk = 256 * 1024;

// Stored (method 0x30) RAR 1.5-4.x data: the packed bytes are the file (the first
// entry.unpSize of them when the data is encrypted and so padded).
int DecodeStored(ByteSource& packed, const Entry& entry, std::vector<char>& buffer, const Sink& sink);

// RAR 5 data through libarchive, which walks the archive alongside our header reader: its
// n-th entry is our n-th file entry.
class LibarchiveDecoder {
 public:
  // `start`: where the archive's marker block is in the file (past the program of a
  // self-extracting archive).
  LibarchiveDecoder(const PosixFile& file, std::uint64_t start) : file_(file), start_(start) {}
  // Reads the archive as `plain` gives it instead (encrypted archives); not owned.
  LibarchiveDecoder(const PosixFile& file, PlainStream5& plain) : file_(file), plain_(&plain) {}
  ~LibarchiveDecoder();
  LibarchiveDecoder(const LibarchiveDecoder&) = delete;
  LibarchiveDecoder& operator=(const LibarchiveDecoder&) = delete;

  int Decode(const Entry& entry, std::vector<char>& buffer, const Sink& sink);

 private:
  const PosixFile& file_;
  std::uint64_t start_ = 0;
  PlainStream5* plain_ = nullptr;
  std::vector<char> plainBuffer_;
  archive* archive_ = nullptr;
  archive_entry* entry_ = nullptr;
  std::int64_t index_ = -1;  // index of libarchive's current entry
  bool failed_ = false;
  bool consumed_ = false;  // the current entry's data was read
};

}  // namespace ps::host::rar
