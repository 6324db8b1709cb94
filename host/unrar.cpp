// The five archive operations on our own RAR reader: headers are read and checked by
// rar::HeaderReader, entry data comes from the decoder that suits the format
// (rar/decoders.h) and is written by rar::Destination (rar/output.h).
#include "host/unrar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/rar/crc32.h"
#include "host/rar/decoders.h"
#include "host/rar/dostime.h"
#include "host/rar/headers.h"
#include "host/rar/names.h"
#include "host/rar/output.h"

namespace ps::host::unrar {

struct ArchiveHandle {
  std::string arcName;
  bool extractMode = false;
  rar::HeaderReader reader;
  rar::Entry entry;
  bool haveEntry = false;
  bool processed = false;
  std::string password;  // kept for the entries after it; decryption is not available yet
  std::vector<char> buffer;
  std::unique_ptr<rar::UnarrDecoder> unarr;
  std::unique_ptr<rar::LibarchiveDecoder> libarchive;
  // Where entries are written, kept across entries: what its folders hold is cached.
  rar::Destination destination;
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

// Why the current entry's data cannot be produced, or ERAR_SUCCESS when it can.
int CannotUnpack(const ArchiveHandle& h) {
  const rar::Entry& e = h.entry;
  if (e.encrypted) return ERAR_MISSING_PASSWORD;
  // Volumes are not joined: a part of an entry that continues from another volume is of no
  // use alone, and one that goes on in the next volume cannot be finished.
  if (e.splitBefore) return ERAR_BAD_ARCHIVE;
  if (e.splitAfter) return ERAR_EOPEN;
  if (h.reader.format() == rar::Format::Rar4 && IsCompressed(e)) {
    // RAR 1.5 compression is read by neither library.
    if (e.unpVer < 20 || e.method < 0x31 || e.method > 0x35) return ERAR_UNKNOWN_FORMAT;
  }
  return ERAR_SUCCESS;
}

// Produces the current entry's data into `sink` and checks its size and CRC.
int Unpack(ArchiveHandle& h, const rar::Sink& sink) {
  if (const int r = CannotUnpack(h); r != ERAR_SUCCESS) return r;
  const rar::Entry& e = h.entry;
  if (e.link == rar::LinkKind::Symlink) {
    return sink(e.linkTarget.data(), e.linkTarget.size()) ? ERAR_SUCCESS : ERAR_EWRITE;
  }
  std::uint32_t crc = 0;
  std::uint64_t count = 0;
  const rar::Sink counting = [&](const char* data, std::size_t size) {
    crc = rar::Crc32(crc, data, size);
    count += size;
    return sink(data, size);
  };
  int r = ERAR_SUCCESS;
  if (h.reader.format() == rar::Format::Rar5) {
    if (!h.libarchive) h.libarchive = std::make_unique<rar::LibarchiveDecoder>(h.reader.file());
    r = h.libarchive->Decode(e, h.buffer, counting);
  } else if (!IsCompressed(e)) {
    r = rar::DecodeStored(h.reader.file(), e, h.buffer, counting);
  } else {
    if (!h.unarr) h.unarr = std::make_unique<rar::UnarrDecoder>(h.reader.file());
    r = h.unarr->Decode(e, h.buffer, counting);
  }
  if (r != ERAR_SUCCESS) return r;
  if ((e.unpSizeKnown && count != e.unpSize) || (e.hasCrc && crc != e.crc)) return ERAR_BAD_DATA;
  return ERAR_SUCCESS;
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

int CopyExisting(const rar::Destination& dest, const rar::Entry& e, std::vector<char>& buffer,
                 rar::OutputFile& out) {
  rar::UniqueFd source;
  // The entry it repeats must have been unpacked already, below the same destination.
  if (dest.OpenExisting(rar::SafeComponents(e.linkTarget), source) != ERAR_SUCCESS) return ERAR_ECREATE;
  buffer.resize(rar::kChunk);
  for (;;) {
    const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
    if (n == 0) return ERAR_SUCCESS;
    if (n < 0) return ERAR_EREAD;
    if (!out.Write(buffer.data(), static_cast<std::size_t>(n))) return ERAR_EWRITE;
  }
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
  if (r != ERAR_SUCCESS) return r;
  if (e.directory) return components.empty() ? ERAR_SUCCESS : dest.MakeDirectory(components);
  if (const int why = CannotUnpack(h); why != ERAR_SUCCESS) return why;  // before anything is created

  // Permissions of regular files made on Unix are kept (the owner can always read and
  // write: the configuration steps edit the unpacked files); DOS and Windows attributes
  // are not. A Unix symbolic link becomes a small file that holds its target: links are
  // never created, so nothing unpacked can point outside the installation directory.
  const bool unixFile = e.hostOs == rar::kHostUnix && (e.attr & 0170000U) == 0100000U;
  const mode_t mode = unixFile ? static_cast<mode_t>((e.attr & 0777U) | 0600U) : 0666;
  rar::OutputFile out;
  if (r = dest.CreateFile(components, mode, out); r != ERAR_SUCCESS) return r;
  if (e.link == rar::LinkKind::HardLink || e.link == rar::LinkKind::FileCopy) {
    r = CopyExisting(dest, e, h.buffer, out);
  } else {
    r = Unpack(h, [&out](const char* data, std::size_t size) { return out.Write(data, size); });
  }
  if (r != ERAR_SUCCESS) return r;
  const bool hasTime = e.hasUnixTime || e.dosTime != 0;
  return out.Commit(hasTime, e.hasUnixTime ? e.unixTime : rar::UnixTimeFromDos(e.dosTime));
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
      case Status::EncryptedHeaders:
        // Even the entry names need the password, which cannot be given before opening.
        data->OpenResult = ERAR_MISSING_PASSWORD;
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
    }
  } catch (const std::bad_alloc&) {
    return ERAR_NO_MEMORY;
  }
  return ERAR_UNKNOWN;
}

int RARProcessFile(HANDLE handle, int operation, const char* destPath, const char* destName) {
  if (handle == nullptr || !handle->haveEntry || handle->processed) return ERAR_UNKNOWN;
  handle->processed = true;
  try {
    if (!handle->extractMode || operation == RAR_SKIP) return Skip(*handle);
    if (operation == RAR_TEST) return Unpack(*handle, [](const char*, std::size_t) { return true; });
    if (operation == RAR_EXTRACT) return Extract(*handle, destPath, destName);
  } catch (const std::bad_alloc&) {
    return ERAR_NO_MEMORY;
  }
  return ERAR_UNKNOWN;
}

void RARSetPassword(HANDLE handle, const char* password) {
  if (handle != nullptr) handle->password = password != nullptr ? password : "";
}

}  // namespace ps::host::unrar
