#pragma once
// Our own reader of the block structure of RAR archives: RAR 1.5-4.x (marker
// "Rar!\x1A\x07\x00") and RAR 5 ("Rar!\x1A\x07\x01\x00"). It checks every header's CRC and
// gives each file entry with all its header fields; the data of an entry is left to the
// decoders (decoders.h). Only headers are read here: listing an archive seeks past data.
#include <cstdint>
#include <string>

#include "host/rar/posix_file.h"

namespace ps::host::rar {

enum class Format { Rar4, Rar5 };

// Host systems as the RAR 1.5-4.x header numbers them (RAR 5 values are mapped to these).
inline constexpr unsigned kHostMsDos = 0;
inline constexpr unsigned kHostWin32 = 2;
inline constexpr unsigned kHostUnix = 3;

inline constexpr unsigned kMethodStore = 0x30;

// What a link entry stands for (RAR 5 redirection records; RAR 1.5-4.x Unix symlinks keep
// their target as the entry's data and are plain entries here).
enum class LinkKind { None, Symlink, HardLink, FileCopy };

struct Entry {
  std::uint64_t headerOffset = 0;  // where the entry's header block starts
  std::uint64_t dataOffset = 0;    // where its packed data starts
  std::uint64_t packSize = 0;
  std::uint64_t unpSize = 0;
  bool unpSizeKnown = true;
  std::uint32_t crc = 0;
  bool hasCrc = true;
  std::uint32_t dosTime = 0;  // modification time, DOS format, local time
  std::int64_t unixTime = 0;  // modification time, seconds since 1970 (UTC) when hasUnixTime
  bool hasUnixTime = false;
  std::uint32_t attr = 0;
  unsigned hostOs = 0;
  unsigned unpVer = 0;  // version needed to extract (RAR 5: 50 or 70)
  unsigned method = 0;  // 0x30 stored .. 0x35 best
  bool directory = false;
  bool encrypted = false;
  bool solid = false;
  bool splitBefore = false;
  bool splitAfter = false;
  std::string name;  // UTF-8, separators as stored ('\' or '/')
  LinkKind link = LinkKind::None;
  std::string linkTarget;       // UTF-8 (RAR 5 redirection records)
  std::uint64_t fileIndex = 0;  // 0-based position among the archive's file entries
};

class HeaderReader {
 public:
  enum class OpenStatus { Ok, CannotOpen, NotRar, BrokenMainHeader, EncryptedHeaders };
  enum class Next { Entry, End, Broken };

  OpenStatus Open(const std::string& path);
  // The next file entry. Broken: a header is damaged (CRC, sizes) or the archive ends in
  // the middle of one; the reader stays broken after that.
  Next ReadNext(Entry& entry);

  Format format() const { return format_; }
  bool solid() const { return solid_; }
  const PosixFile& file() const { return file_; }

 private:
  Next ReadNext4(Entry& entry);
  Next ReadNext5(Entry& entry);
  OpenStatus OpenMain4();
  OpenStatus OpenMain5();

  PosixFile file_;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
  Format format_ = Format::Rar4;
  bool solid_ = false;
  bool broken_ = false;
  bool ended_ = false;
  std::uint64_t files_ = 0;
};

}  // namespace ps::host::rar
