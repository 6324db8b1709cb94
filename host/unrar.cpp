// The five archive operations on our own RAR reader: headers are read and checked by
// rar::HeaderReader, entry data comes from the decoder that suits the format
// (rar/decoders.h) and is written by rar::Destination (rar/output.h).
#include "host/unrar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/codepage.h"

#include "host/rar/crc32.h"
#include "host/rar/crypt20.h"
#include "host/rar/decoders.h"
#include "host/rar/dostime.h"
#include "host/rar/headers.h"
#include "host/rar/keys.h"
#include "host/rar/names.h"
#include "host/rar/output.h"
#include "host/rar/plain_stream5.h"
#include "host/rar/source.h"
#include "host/rar/unpack15.h"
#include "host/rar/unpack20.h"
#include "host/rar/unpack29.h"

namespace ps::host::unrar {

struct ArchiveHandle {
  std::string arcName;
  bool extractMode = false;
  // Keys first: the readers and decoders below use them and go before them.
  rar::KeyCache keys;
  // The password for the entries after it, as UTF-8: the AES ciphers take it in Unicode,
  // the DOS packers' ciphers in the OEM code page (DosPassword).
  std::string password;
  bool saltsScanned = false;
  std::vector<rar::KeyRequest> salts;     // of every encrypted entry, in archive order
  std::string prefetched;                 // the password whose keys were started ahead
  std::set<std::string> provenPasswords;  // opened an entry whose checksum matched
  // The RAR 2.0 cipher as the password last used left it before its first block: its key
  // schedule is dear, and every entry starts from the same one.
  std::optional<std::pair<std::string, rar::Rar20Cipher>> cipher20;
  rar::HeaderReader reader;
  rar::Entry entry;
  bool haveEntry = false;
  bool processed = false;
  std::vector<char> buffer;
  // Our decoders of RAR 1.5, 2.0 and 2.9-4.x compression, made when first needed. Each
  // reads an entry's packed data as a stream, decrypted on the way when it is encrypted,
  // and in a solid archive goes on from the entry before.
  std::unique_ptr<rar::Unpack15> unpack15;
  std::unique_ptr<rar::Unpack20> unpack20;
  std::unique_ptr<rar::Unpack29> unpack29;
  std::unique_ptr<rar::PlainStream5> plain5;
  std::unique_ptr<rar::LibarchiveDecoder> libarchive;
  // Where entries are written, kept across entries: what its folders hold is cached.
  rar::Destination destination;
  RARPlacedFileProc onPlaced = nullptr;  // RARSetBackupFolder
  void* placedUser = nullptr;
  // Why the last entry failed to be written (RARGetFailure).
  rar::Failure failure;
  unsigned failureReason = RAR_REASON_NONE;
};

namespace {

constexpr unsigned kFlagSplitBefore = 0x01;
constexpr unsigned kFlagSplitAfter = 0x02;
constexpr unsigned kFlagSolid = 0x10;
constexpr unsigned kFlagDirectory = 0x20;

// Copies text into a fixed field, cut to fit with its terminator; a cut never splits a
// UTF-8 character of a UTF-8 text.
template <std::size_t N>
void CopyField(char (&field)[N], std::string text) {
  if (text.size() > N - 1) {
    const bool utf8 = rar::IsUtf8(text);
    std::size_t cut = N - 1;
    while (utf8 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) --cut;
    text.resize(cut);
  }
  std::memcpy(field, text.c_str(), text.size() + 1);
}

bool IsCompressed(const rar::Entry& e) { return e.method != rar::kMethodStore; }

std::string SelfPath(const rar::PosixFile& file) { return "/proc/self/fd/" + std::to_string(file.fd()); }

// Whether a RAR 5 dictionary of 128 KiB << shift may be handed to the decoder, which
// allocates it whole: RAR 5.0 packers write at most 1 GiB, and no more than half of this
// machine's memory is given to it.
bool DictionaryFits(unsigned shift) {
  constexpr unsigned kMaxShift = 13;  // 1 GiB
  if (shift > kMaxShift) return false;
  const std::uint64_t size = std::uint64_t{128 * 1024} << shift;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return true;
  return size <= static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
}

// Why the current entry's data cannot be produced, or ERAR_SUCCESS when it can.
int CannotUnpack(const ArchiveHandle& h) {
  const rar::Entry& e = h.entry;
  // Volumes are not joined: a part of an entry that continues from another volume is of no
  // use alone, and one that goes on in the next volume cannot be finished.
  if (e.splitBefore) return ERAR_BAD_ARCHIVE;
  if (e.splitAfter) return ERAR_EOPEN;
  if (h.reader.format() == rar::Format::Rar4 && IsCompressed(e)) {
    // Compression versions 15, 20, 26, 29 and 36: what RAR 1.5 to 4.x wrote.
    if (e.method < 0x31 || e.method > 0x35 || e.unpVer > 36) return ERAR_UNKNOWN_FORMAT;
  }
  if (h.reader.format() == rar::Format::Rar5 && IsCompressed(e) && !e.directory) {
    if (e.algorithm5 != 0) return ERAR_UNKNOWN_FORMAT;  // only RAR 5.0 compression is known
    if (!DictionaryFits(e.dictionaryShift)) return ERAR_LARGE_DICT;
  }
  if (e.encrypted && !h.keys.HasPassword()) return ERAR_MISSING_PASSWORD;
  // RAR 1.3 had a cipher of its own, which this reader does not have.
  if (e.encrypted && h.reader.format() == rar::Format::Rar4 && e.unpVer < 15) return ERAR_UNKNOWN_ENCRYPTION;
  if (e.encrypted && h.reader.format() == rar::Format::Rar5 && e.crypt5.log2Count > rar::kRar5MaxLog2Count) {
    return ERAR_BAD_DATA;
  }
  return ERAR_SUCCESS;
}

// The DOS packers (RAR 1.5 and 2.0 ciphers) hashed the password as typed there, in the OEM
// code page: a UTF-8 password goes the way a Windows wizard's text went, through
// Windows-1251 to CP866.
std::string DosPassword(const std::string& utf8) { return AnsiToOem(Utf8ToAnsi(utf8)); }

// The packed data of a RAR 1.5-4.x entry as the decoders read it: decrypted on the way
// when the entry is encrypted.
class Packed4 {
 public:
  Packed4(ArchiveHandle& h, const rar::Entry& e) : range_(h.reader.file(), e.dataOffset, e.packSize) {
    if (!e.encrypted) return;
    if (e.unpVer >= 29) {
      const rar::Rar29Key key = h.keys.Rar29(e.hasSalt ? e.salt.data() : nullptr);
      decrypt_.emplace(range_,
                       [cbc = rar::AesCbc(key.key.data(), key.key.size(), key.iv.data(), false)](
                           std::uint8_t* data, std::size_t size) mutable { cbc.Process(data, size); });
    } else if (e.unpVer >= 20) {
      if (!h.cipher20 || h.cipher20->first != h.password) {
        h.cipher20.emplace(h.password, rar::Rar20Cipher(DosPassword(h.password)));
      }
      decrypt_.emplace(range_, [cipher = h.cipher20->second](std::uint8_t* data, std::size_t size) mutable {
        cipher.Decrypt(data, size);
      });
    } else {
      // A stream cipher: the data is not padded.
      decrypt_.emplace(
          range_,
          [cipher = rar::Rar15Cipher(DosPassword(h.password))](std::uint8_t* data, std::size_t size) mutable {
            cipher.Decrypt(data, size);
          },
          1);
    }
  }
  rar::ByteSource& source() { return decrypt_ ? static_cast<rar::ByteSource&>(*decrypt_) : range_; }

 private:
  rar::FileRange range_;
  std::optional<rar::DecryptingSource> decrypt_;
};

// Decodes a compressed RAR 1.5-4.x entry, plain or encrypted, with the decoder of its
// version.
int DecodeCompressed4(ArchiveHandle& h, const rar::Entry& e, const rar::Sink& sink) {
  Packed4 packed(h, e);
  if (e.unpVer < 20) {
    if (!h.unpack15) h.unpack15 = std::make_unique<rar::Unpack15>();
    return h.unpack15->Decode(packed.source(), e.unpSize, e.solid, sink);
  }
  if (e.unpVer < 29) {
    if (!h.unpack20) h.unpack20 = std::make_unique<rar::Unpack20>();
    return h.unpack20->Decode(packed.source(), e.unpSize, e.solid, sink);
  }
  if (!h.unpack29) h.unpack29 = std::make_unique<rar::Unpack29>();
  return h.unpack29->Decode(packed.source(), e.unpSize, e.solid, sink);
}

int DecodeRar5(ArchiveHandle& h, const rar::Sink& sink) {
  const rar::Entry& e = h.entry;
  if ((e.encrypted || h.reader.headersEncrypted()) && !h.plain5) {
    // From here on libarchive reads the archive as a plain one; it walks it again from the
    // start to this entry.
    h.libarchive.reset();
    h.plain5 = std::make_unique<rar::PlainStream5>(h.reader.file(), h.keys);
    h.libarchive = std::make_unique<rar::LibarchiveDecoder>(h.reader.file(), *h.plain5);
  }
  if (!h.libarchive) {
    h.libarchive = std::make_unique<rar::LibarchiveDecoder>(h.reader.file(), h.reader.archiveStart());
  }
  return h.libarchive->Decode(e, h.buffer, sink);
}

// For an encrypted RAR 5 entry with a check value: whether the password is the right one,
// known before any data is read.
bool Rar5PasswordFits(ArchiveHandle& h) {
  const rar::Entry& e = h.entry;
  if (!e.encrypted || h.reader.format() != rar::Format::Rar5 || !e.crypt5.hasCheck) return true;
  if (!rar::Rar5CheckRecordIntact(e.crypt5.check.data())) return true;  // nothing to go by
  const rar::Rar5Keys k = h.keys.Rar5(e.crypt5.salt.data(), e.crypt5.log2Count);
  return std::memcmp(k.check.data(), e.crypt5.check.data(), k.check.size()) == 0;
}

// Produces the current entry's data into `sink` and checks its size and checksums.
int Unpack(ArchiveHandle& h, const rar::Sink& sink) {
  if (const int r = CannotUnpack(h); r != ERAR_SUCCESS) return r;
  const rar::Entry& e = h.entry;
  if (e.link == rar::LinkKind::Symlink) {
    return sink(e.linkTarget.data(), e.linkTarget.size()) ? ERAR_SUCCESS : ERAR_EWRITE;
  }
  if (!Rar5PasswordFits(h)) return ERAR_BAD_PASSWORD;
  std::uint32_t crc = 0;
  std::uint64_t count = 0;
  std::optional<rar::Blake2sp> blake;
  if (e.hasBlake2) blake.emplace();
  const rar::Sink counting = [&](const char* data, std::size_t size) {
    crc = rar::Crc32(crc, data, size);
    if (blake) blake->Update(data, size);
    count += size;
    return sink(data, size);
  };
  int r = ERAR_SUCCESS;
  if (h.reader.format() == rar::Format::Rar5) {
    r = DecodeRar5(h, counting);
  } else if (!IsCompressed(e)) {
    Packed4 packed(h, e);
    r = rar::DecodeStored(packed.source(), e, h.buffer, counting);
  } else {
    r = DecodeCompressed4(h, e, counting);
  }
  if (r == ERAR_SUCCESS) {
    bool fits = !e.unpSizeKnown || count == e.unpSize;
    if (e.hasCrc) {
      const bool tweak = e.encrypted && e.crypt5.tweaked && h.reader.format() == rar::Format::Rar5;
      const std::uint32_t expected =
          tweak ? rar::TweakCrc32(crc, h.keys.Rar5(e.crypt5.salt.data(), e.crypt5.log2Count).hashKey) : crc;
      fits = fits && expected == e.crc;
    }
    if (blake) {
      rar::Bytes32 digest = blake->Final();
      if (e.encrypted && e.crypt5.tweaked) {
        digest = rar::TweakBlake2sp(digest, h.keys.Rar5(e.crypt5.salt.data(), e.crypt5.log2Count).hashKey);
      }
      fits = fits && digest == e.blake2;
    }
    if (!fits) r = ERAR_BAD_DATA;
  }
  if (e.encrypted && h.reader.format() == rar::Format::Rar4) {
    // Without a check value a wrong password shows only as data that does not check out;
    // once the password has opened another entry of the archive, it is damage instead.
    if (r == ERAR_SUCCESS) {
      h.provenPasswords.insert(h.keys.password());
    } else if (r == ERAR_BAD_DATA && h.provenPasswords.count(h.keys.password()) == 0) {
      r = ERAR_MISSING_PASSWORD;
    }
  }
  return r;
}

int Skip(ArchiveHandle& h) {
  // In a solid RAR 1.5-4.x archive the next entry is decoded on from this one, so while
  // extracting, a skipped compressed entry is decoded into nothing (libarchive does the
  // same by itself for RAR 5).
  const rar::Entry& e = h.entry;
  if (h.extractMode && h.reader.format() == rar::Format::Rar4 && h.reader.solid() && !e.directory &&
      IsCompressed(e) && CannotUnpack(h) == ERAR_SUCCESS) {
    return Unpack(h, [](const char*, std::size_t) { return true; });
  }
  return ERAR_SUCCESS;
}

// The salts of every encrypted entry, read once from the headers (cheap next to one key),
// so that their keys can be derived ahead.
void ScanSalts(ArchiveHandle& h) {
  h.saltsScanned = true;
  // Encrypted RAR 1.5-4.x headers each need a key of their own before the next can be
  // found: nothing to gain by reading them ahead. RAR 5 has one key for all headers.
  if (h.reader.headersEncrypted() && h.reader.format() == rar::Format::Rar4) return;
  rar::HeaderReader scan;
  scan.SetKeySource(&h.keys);
  if (scan.Open(SelfPath(h.reader.file())) != rar::HeaderReader::OpenStatus::Ok) return;
  rar::Entry e;
  std::set<std::string> seen;
  while (scan.ReadNext(e) == rar::HeaderReader::Next::Entry) {
    if (!e.encrypted || e.directory) continue;
    rar::KeyRequest request;
    if (scan.format() == rar::Format::Rar5) {
      if (e.crypt5.log2Count > rar::kRar5MaxLog2Count) continue;
      request.rar5 = true;
      request.salt.assign(e.crypt5.salt.begin(), e.crypt5.salt.end());
      request.log2Count = e.crypt5.log2Count;
    } else {
      if (e.unpVer < 29) continue;
      if (e.hasSalt) request.salt.assign(e.salt.begin(), e.salt.end());
    }
    const std::string id(request.salt.begin(), request.salt.end());
    if (seen.insert(id + std::to_string(request.log2Count)).second) h.salts.push_back(std::move(request));
  }
}

// Copies an entry that repeats an earlier one from `source`, opened beforehand.
int CopyExisting(int source, std::vector<char>& buffer, rar::OutputFile& out) {
  buffer.resize(rar::kChunk);
  for (;;) {
    const ssize_t n = ::read(source, buffer.data(), buffer.size());
    if (n == 0) return ERAR_SUCCESS;
    if (n < 0) return ERAR_EREAD;
    if (!out.Write(buffer.data(), static_cast<std::size_t>(n))) return ERAR_EWRITE;
  }
}

// The backups' folder of an installation (host/backup.h), in any letter case.
bool IsBackupsFolderName(std::string_view name) {
  const std::string_view backups = host::kBackupFolderName;
  if (name.size() != backups.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c) != backups[i]) return false;
  }
  return true;
}

int Extract(ArchiveHandle& h, const char* destPath, const char* destName) {
  const rar::Entry& e = h.entry;
  std::vector<std::string> components;
  rar::Destination& dest = h.destination;
  int r = ERAR_SUCCESS;
  if (destName != nullptr && *destName != '\0') {
    // An explicit file name chosen by the caller.
    const std::string path(destName);
    const auto slash = path.rfind('/');
    r = dest.Open(slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash));
    components.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
  } else {
    r = dest.Open(destPath != nullptr ? destPath : "");
    components = rar::SafeComponents(e.name);
  }
  if (r != ERAR_SUCCESS) {
    h.failure = dest.LastFailure();
    return r;
  }
  // The backups' folder is the installation's own: an entry there could plant a "backup"
  // that a restore would then put in place. Refused like an entry that cannot be created.
  if (!components.empty() && IsBackupsFolderName(components.front())) return ERAR_ECREATE;
  if (e.directory) {
    if (components.empty()) return ERAR_SUCCESS;
    if (r = dest.MakeDirectory(components); r != ERAR_SUCCESS) h.failure = dest.LastFailure();
    return r;
  }
  if (const int why = CannotUnpack(h); why != ERAR_SUCCESS) return why;  // before anything is created
  if (!Rar5PasswordFits(h)) return ERAR_BAD_PASSWORD;

  // Permissions of regular files made on Unix are kept (the owner can always read and
  // write: the configuration steps edit the unpacked files); DOS and Windows attributes
  // are not. A Unix symbolic link becomes a small file that holds its target: links are
  // never created, so nothing unpacked can point outside the installation directory.
  const bool unixFile = e.hostOs == rar::kHostUnix && (e.attr & 0170000U) == 0100000U;
  const mode_t mode = unixFile ? static_cast<mode_t>((e.attr & 0777U) | 0600U) : 0666;
  // The entry a copy repeats must have been unpacked already, below the same destination;
  // it is opened before anything is created, so a source that cannot be read leaves nothing.
  rar::UniqueFd source;
  const bool copy = e.link == rar::LinkKind::HardLink || e.link == rar::LinkKind::FileCopy;
  if (copy && dest.OpenExisting(rar::SafeComponents(e.linkTarget), source) != ERAR_SUCCESS) {
    h.failure = dest.LastFailure();
    return ERAR_ECREATE;
  }
  if (components.empty()) {
    h.failureReason = RAR_REASON_NO_NAME;
    return ERAR_ECREATE;
  }
  rar::OutputFile out;
  if (r = dest.CreateFile(components, mode, out); r != ERAR_SUCCESS) {
    h.failure = dest.LastFailure();
    return r;
  }
  if (copy) {
    r = CopyExisting(source.get(), h.buffer, out);
  } else {
    r = Unpack(h, [&out](const char* data, std::size_t size) { return out.Write(data, size); });
  }
  if (r != ERAR_SUCCESS) {
    h.failure = out.LastFailure();
    return r;
  }
  const bool hasTime = e.hasUnixTime || e.dosTime != 0;
  r = out.Commit(hasTime, e.hasUnixTime ? e.unixTime : rar::UnixTimeFromDos(e.dosTime));
  if (r != ERAR_SUCCESS) h.failure = out.LastFailure();
  if (r == ERAR_SUCCESS && h.onPlaced != nullptr) {
    h.onPlaced(h.placedUser, out.RelativePath().c_str(), out.KeptOld() ? 1 : (out.ReplacedSame() ? 2 : 0));
  }
  return r;
}

void FillHeader(const ArchiveHandle& h, RARHeaderData& hd) {
  char* const cmtBuf = hd.CmtBuf;
  const unsigned cmtBufSize = hd.CmtBufSize;
  hd = RARHeaderData{};
  hd.CmtBuf = cmtBuf;
  hd.CmtBufSize = cmtBufSize;
  const rar::Entry& e = h.entry;
  CopyField(hd.ArcName, h.arcName);
  CopyField(hd.FileName, rar::DisplayName(e.name, sizeof hd.FileName - 1));
  hd.Flags = (e.splitBefore ? kFlagSplitBefore : 0) | (e.splitAfter ? kFlagSplitAfter : 0) |
             (e.encrypted ? RHDF_ENCRYPTED : 0) | (e.solid ? kFlagSolid : 0) |
             (e.directory ? kFlagDirectory : 0);
  hd.PackSize = static_cast<unsigned>(e.packSize);
  hd.UnpSize = static_cast<unsigned>(e.unpSize);
  hd.HostOS = e.hostOs;
  hd.FileCRC = e.crc;
  hd.FileTime = e.dosTime;
  hd.UnpVer = e.unpVer;
  hd.Method = e.method;
  hd.FileAttr = e.attr;
}

}  // namespace

HANDLE RAROpenArchive(RAROpenArchiveData* data) {
  if (data == nullptr) return nullptr;
  data->CmtSize = 0;
  data->CmtState = 0;  // archive comments are not read
  try {
    auto h = std::make_unique<ArchiveHandle>();
    h->arcName = data->ArcName != nullptr ? data->ArcName : "";
    h->extractMode = data->OpenMode == RAR_OM_EXTRACT;
    if (h->arcName.empty()) {
      data->OpenResult = ERAR_EOPEN;
      return nullptr;
    }
    using Status = rar::HeaderReader::OpenStatus;
    h->reader.SetKeySource(&h->keys);
    switch (h->reader.Open(h->arcName)) {
      case Status::Ok:
        data->OpenResult = ERAR_SUCCESS;
        return h.release();  // owned by the caller until RARCloseArchive
      case Status::CannotOpen:
        data->OpenResult = ERAR_EOPEN;
        break;
      case Status::NotRar:
        data->OpenResult = ERAR_BAD_ARCHIVE;
        break;
      case Status::BrokenMainHeader:
        data->OpenResult = ERAR_BAD_DATA;
        break;
    }
  } catch (const std::bad_alloc&) {
    data->OpenResult = ERAR_NO_MEMORY;
  }
  return nullptr;
}

int RARCloseArchive(HANDLE handle) {
  if (handle == nullptr) return ERAR_ECLOSE;
  std::unique_ptr<ArchiveHandle> owned(handle);
  return ERAR_SUCCESS;
}

int RARReadHeader(HANDLE handle, RARHeaderData* header) {
  if (handle == nullptr || header == nullptr) return ERAR_UNKNOWN;
  try {
    if (handle->haveEntry && !handle->processed) Skip(*handle);
    handle->haveEntry = false;
    switch (handle->reader.ReadNext(handle->entry)) {
      case rar::HeaderReader::Next::Entry:
        handle->haveEntry = true;
        handle->processed = false;
        FillHeader(*handle, *header);
        return ERAR_SUCCESS;
      case rar::HeaderReader::Next::End:
        return ERAR_END_ARCHIVE;
      case rar::HeaderReader::Next::Broken:
        return ERAR_BAD_DATA;
      case rar::HeaderReader::Next::NeedPassword:
        return ERAR_MISSING_PASSWORD;
      case rar::HeaderReader::Next::BadPassword:
        return ERAR_BAD_PASSWORD;
    }
  } catch (const std::bad_alloc&) {
    return ERAR_NO_MEMORY;
  }
  return ERAR_UNKNOWN;
}

int RARProcessFile(HANDLE handle, int operation, const char* destPath, const char* destName) {
  if (handle == nullptr || !handle->haveEntry || handle->processed) return ERAR_UNKNOWN;
  handle->processed = true;
  handle->failure = rar::Failure{};
  handle->failureReason = RAR_REASON_NONE;
  try {
    if (!handle->extractMode || operation == RAR_SKIP) return Skip(*handle);
    if (operation == RAR_TEST) return Unpack(*handle, [](const char*, std::size_t) { return true; });
    if (operation == RAR_EXTRACT) return Extract(*handle, destPath, destName);
  } catch (const std::bad_alloc&) {
    return ERAR_NO_MEMORY;
  }
  return ERAR_UNKNOWN;
}

namespace {

void SetPassword(ArchiveHandle& h, std::string utf8) {
  try {
    h.password = std::move(utf8);
    h.keys.SetPassword(h.password);
    if (!h.extractMode) return;
    if (!h.saltsScanned) ScanSalts(h);
    if (h.prefetched != h.password || h.prefetched.empty()) {
      h.prefetched = h.password;
      h.keys.Prefetch(h.salts);
    }
  } catch (const std::bad_alloc&) {
    // The keys are derived when they are needed instead.
  }
}

}  // namespace

void RARSetPassword(HANDLE handle, const char* password) {
  if (handle == nullptr) return;
  SetPassword(*handle, AnsiToUtf8(password != nullptr ? password : ""));
}

void RARSetPasswordUtf8(HANDLE handle, const char* utf8Password) {
  if (handle == nullptr) return;
  SetPassword(*handle, utf8Password != nullptr ? utf8Password : "");
}

int RARSetBackupFolder(HANDLE handle, const char* folder, RARPlacedFileProc onPlaced, void* user) {
  if (handle == nullptr) return ERAR_UNKNOWN;
  try {
    handle->destination.SetBackupFolder(folder != nullptr ? folder : "");
  } catch (const std::bad_alloc&) {
    return ERAR_NO_MEMORY;
  }
  handle->onPlaced = onPlaced;
  handle->placedUser = user;
  return ERAR_SUCCESS;
}

int RARGetFailure(HANDLE handle, RARFailureData* data) {
  if (handle == nullptr || data == nullptr) return ERAR_UNKNOWN;
  *data = RARFailureData{};
  data->SystemError = handle->failure.error;
  data->Reason = handle->failureReason;
  CopyField(data->Path, handle->failure.path);
  return ERAR_SUCCESS;
}

}  // namespace ps::host::unrar
