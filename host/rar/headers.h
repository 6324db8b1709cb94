#pragma once
// Our own reader of the block structure of RAR archives: RAR 1.5-4.x (marker
// "Rar!\x1A\x07\x00") and RAR 5 ("Rar!\x1A\x07\x01\x00"). It checks every header's CRC and
// gives each file entry with all its header fields; the data of an entry is left to the
// decoders (decoders.h). Only headers are read here: listing an archive seeks past data.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/rar/crypto.h"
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
  // RAR 5: the compression algorithm's version (0 for RAR 5.0) and the dictionary size as
  // a power of two (128 KiB << dictionaryShift).
  unsigned algorithm5 = 0;
  unsigned dictionaryShift = 0;
  bool directory = false;
  bool encrypted = false;
  bool solid = false;
  bool splitBefore = false;
  bool splitAfter = false;
  std::string name;  // UTF-8, separators as stored ('\' or '/')
  LinkKind link = LinkKind::None;
  std::string linkTarget;       // UTF-8 (RAR 5 redirection records)
  std::uint64_t fileIndex = 0;  // 0-based position among the archive's file entries

  // RAR 1.5-4.x: the 8-byte salt of an encrypted entry (AES, from RAR 2.9 on).
  bool hasSalt = false;
  std::array<std::uint8_t, kRar29SaltSize> salt{};
  // The header as read (decrypted when the headers are encrypted), and how many of its
  // first bytes its CRC covers; a plain copy of the archive is made from these.
  std::string rawHeader;
  std::size_t crcSpan = 0;

  // RAR 5 encryption record of an encrypted entry.
  struct Crypt5 {
    unsigned log2Count = 0;
    std::array<std::uint8_t, kRar5SaltSize> salt{};
    Bytes16 iv{};
    bool hasCheck = false;
    std::array<std::uint8_t, 12> check{};  // 8 check bytes and 4 of their hash
    bool tweaked = false;                  // stored checksums converted with the hash key
  } crypt5;
  // RAR 5 BLAKE2sp hash of the data, kept instead of (or besides) the CRC32.
  bool hasBlake2 = false;
  Bytes32 blake2{};
};

// Keys for encrypted headers, derived from the password given to the archive.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual bool HasPassword() const = 0;
  virtual Rar29Key Rar29(const std::uint8_t* salt8) = 0;
  virtual Rar5Keys Rar5(const std::uint8_t* salt16, unsigned log2Count) = 0;
};

struct Block5Info {
  std::uint64_t type = 0;
  std::uint64_t flags = 0;
  std::uint64_t extraSize = 0;
  std::uint64_t dataSize = 0;
  std::size_t bodyStart = 0;  // first byte after the common fields
  std::size_t end = 0;        // end of the header in the buffer
  std::uint64_t next = 0;     // file offset of the next header
};

class HeaderReader {
 public:
  enum class OpenStatus { Ok, CannotOpen, NotRar, BrokenMainHeader };
  // NeedPassword: the headers are encrypted and no password was given (the reader stays
  // where it was: give one and read again). BadPassword: the password does not open the
  // headers (RAR 5 check value, or the first encrypted header does not check out).
  enum class Next { Entry, End, Broken, NeedPassword, BadPassword };

  // Opens the archive: one that begins with its marker block, or a self-extracting one (a
  // program with the archive after it).
  OpenStatus Open(const std::string& path);
  // The next file entry. Broken: a header is damaged (CRC, sizes) or the archive ends in
  // the middle of one; the reader stays broken after that.
  Next ReadNext(Entry& entry);
  // Where keys for encrypted headers come from; not owned, must outlive the reader.
  void SetKeySource(KeySource* keys) { keys_ = keys; }

  Format format() const { return format_; }
  bool solid() const { return solid_; }
  bool headersEncrypted() const { return headersEncrypted_; }
  const PosixFile& file() const { return file_; }
  // Where the archive's marker block starts: 0, or past the program of a self-extracting
  // archive. Offsets of entries are offsets in the file.
  std::uint64_t archiveStart() const { return start_; }

 private:
  Next ReadNext4(Entry& entry);
  Next ReadNext5(Entry& entry);
  // Opens the archive whose marker block starts at `at`.
  OpenStatus OpenAt(std::uint64_t at);
  OpenStatus OpenMain4();
  // Whether the CRC of a RAR 2.x sub-block, which covers its header `h` and its `dataSize`
  // bytes of data at `dataOffset`, is `crc`.
  bool SubBlockCrcMatches(const std::vector<unsigned char>& h, std::uint64_t dataOffset,
                          std::uint64_t dataSize, std::uint16_t crc) const;
  OpenStatus OpenMain5();
  // Reads the RAR 5 header block at pos_ (decrypting it when the headers are encrypted).
  Next LoadBlock5(std::vector<unsigned char>& buf, Block5Info& b);

  PosixFile file_;
  std::uint64_t size_ = 0;
  std::uint64_t start_ = 0;
  std::uint64_t pos_ = 0;
  Format format_ = Format::Rar4;
  bool solid_ = false;
  bool broken_ = false;
  bool ended_ = false;
  std::uint64_t files_ = 0;
  KeySource* keys_ = nullptr;
  bool headersEncrypted_ = false;
  bool headerDecrypted_ = false;  // one encrypted header checked out: the password is right
  // RAR 5 encrypted headers: the archive's salt and rounds, and the keys once derived.
  Entry::Crypt5 headerCrypt5_;
  bool haveHeaderKey5_ = false;
  Bytes32 headerKey5_{};
};

}  // namespace ps::host::rar
