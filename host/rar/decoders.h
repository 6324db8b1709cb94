#pragma once
// The data of archive entries, each format read by the library that is strong at it:
// - stored RAR 1.5-4.x entries: read here straight from the archive;
// - compressed RAR 1.5-4.x entries (RAR 2.0 and 2.9/3.x methods, solid or not, also DOS
//   archives with old-style comments): libunarr;
// - entries compressed by RAR 1.5 itself (version needed below 2.0), which no library
//   reads: our own decoder, Unpack15 (unpack15.h);
// - RAR 5 entries (stored or compressed, solid or not): libarchive.
// Every decoder streams the entry in pieces to a sink; nothing is held whole in memory.
// The caller checks the CRC and size of what arrives (libarchive does not check stored
// RAR 1.5-4.x data, so one check for all is the simplest). Results are the archive
// library's result codes (host/unrar.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/rar/headers.h"
#include "host/rar/plain_stream5.h"
#include "host/rar/source.h"

struct archive;
struct archive_entry;
typedef struct ar_stream_s ar_stream;
typedef struct ar_archive_s ar_archive;

namespace ps::host::rar {

// Receives the entry's data; false when it cannot take it (a write failed).
using Sink = std::function<bool(const char* data, std::size_t size)>;

inline constexpr std::size_t kChunk = 256 * 1024;

// Stored (method 0x30) RAR 1.5-4.x data: the packed bytes are the file (the first
// entry.unpSize of them when the data is encrypted and so padded).
int DecodeStored(ByteSource& packed, const Entry& entry, std::vector<char>& buffer, const Sink& sink);

// Compressed RAR 1.5-4.x data through libunarr. Entries are decoded in archive order; in a
// solid archive an entry that is skipped while extracting should be decoded into a sink
// that drops the data, so that the next one can go on from it.
class UnarrDecoder {
 public:
  explicit UnarrDecoder(const PosixFile& file) : file_(file) {}
  ~UnarrDecoder();
  UnarrDecoder(const UnarrDecoder&) = delete;
  UnarrDecoder& operator=(const UnarrDecoder&) = delete;

  int Decode(const Entry& entry, std::vector<char>& buffer, const Sink& sink);

 private:
  bool Position(std::uint64_t headerOffset);
  const PosixFile& file_;
  ar_stream* stream_ = nullptr;
  ar_archive* archive_ = nullptr;
  std::int64_t current_ = -1;  // header offset of unarr's current entry
};

// RAR 5 data through libarchive, which walks the archive alongside our header reader: its
// n-th entry is our n-th file entry.
class LibarchiveDecoder {
 public:
  explicit LibarchiveDecoder(const PosixFile& file) : file_(file) {}
  // Reads the archive as `plain` gives it instead (encrypted archives); not owned.
  LibarchiveDecoder(const PosixFile& file, PlainStream5& plain) : file_(file), plain_(&plain) {}
  ~LibarchiveDecoder();
  LibarchiveDecoder(const LibarchiveDecoder&) = delete;
  LibarchiveDecoder& operator=(const LibarchiveDecoder&) = delete;

  int Decode(const Entry& entry, std::vector<char>& buffer, const Sink& sink);

 private:
  const PosixFile& file_;
  PlainStream5* plain_ = nullptr;
  std::vector<char> plainBuffer_;
  archive* archive_ = nullptr;
  archive_entry* entry_ = nullptr;
  std::int64_t index_ = -1;  // index of libarchive's current entry
  bool failed_ = false;
  bool consumed_ = false;  // the current entry's data was read
};

}  // namespace ps::host::rar
