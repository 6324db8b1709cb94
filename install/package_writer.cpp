#include "install/package_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "host/codepage.h"
#include "host/rar/crc32.h"
#include "host/rar/crypto.h"
#include "host/rar/dostime.h"
#include "host/rar/names.h"
#include "host/rar/posix_file.h"
#include "host/tempdir.h"
#include "install/unarc.h"

namespace ps::install {
namespace {

using host::rar::UniqueFd;

constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFULL;           // PACK_SIZE and UNP_SIZE are 32 bits
constexpr std::uint64_t kMaxEncryptedFileSize = 0xFFFFFFF0ULL;  // padded to 16 bytes, PACK_SIZE still fits
constexpr std::size_t kFileHeaderFixed = 32;
constexpr std::size_t kMaxHeader = 0xFFFF;
constexpr unsigned kLongBlock = 0x8000;
constexpr unsigned kEncrypted = 0x0004;
constexpr unsigned kSalt = 0x0400;
constexpr unsigned kUnicode = 0x0200;
constexpr unsigned kDirectory = 0x00E0;
constexpr unsigned kAttrFolder = 0x10;
constexpr unsigned kAttrArchive = 0x20;

struct Item {
  std::string path;      // on disk
  std::string relative;  // below the packed folder, '/' separated
  bool folder = false;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
};

// The salt of one encrypted entry and the key and IV derived from it.
struct EntryKey {
  std::array<std::uint8_t, host::rar::kRar29SaltSize> salt{};
  host::rar::Rar29Key key;
};

// AES-CBC works on whole blocks; the last one of an entry is padded with zeros.
constexpr std::size_t kAesBlock = 16;
std::uint64_t Padded(std::uint64_t size) { return (size + kAesBlock - 1) / kAesBlock * kAesBlock; }

std::string Describe(const std::string& what, const std::string& path) {
  return what + ": " + path + (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : std::string());
}

struct Walker {
  dev_t skipDev = 0;
  ino_t skipIno = 0;
  bool haveSkip = false;
  bool encrypting = false;
  std::vector<Item> items;
  std::string error;

  bool Walk(const std::string& path, const std::string& relative) {
    errno = 0;
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) {
      error = Describe("cannot read the folder", path);
      return false;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string full = path + "/" + name;
      const std::string rel = relative.empty() ? name : relative + "/" + name;
      errno = 0;
      if (!host::rar::IsUtf8(name)) {
        error = "file name is not UTF-8 text: " + full;
        return false;
      }
      if (name.find('\\') != std::string::npos) {
        error = "file name holds a backslash, which the archive uses as its folder separator: " + full;
        return false;
      }
      struct stat st {};
      if (::lstat(full.c_str(), &st) != 0) {
        error = Describe("cannot read", full);
        return false;
      }
      Item item{full, rel, S_ISDIR(st.st_mode), static_cast<std::uint64_t>(st.st_size), st.st_mtime};
      if (S_ISDIR(st.st_mode)) {
        items.push_back(item);
        if (!Walk(full, rel)) return false;
      } else if (S_ISREG(st.st_mode)) {
        if (haveSkip && st.st_dev == skipDev && st.st_ino == skipIno) continue;  // the archive itself
        if (item.size > kMaxFileSize) {
          errno = 0;
          error = "file is 4 GiB or larger, more than the archive format can hold: " + full;
          return false;
        }
        if (encrypting && item.size > kMaxEncryptedFileSize) {
          errno = 0;
          error =
              "file is too large to be encrypted: padded to whole cipher blocks it would reach 4 GiB, "
              "more than the archive format can hold: " +
              full;
          return false;
        }
        items.push_back(item);
      } else {
        errno = 0;
        error = std::string(S_ISLNK(st.st_mode) ? "symbolic links cannot be packed" : "not a regular file") +
                ": " + full;
        return false;
      }
    }
    return true;
  }
};

void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Fills in HEAD_CRC: the low 16 bits of the CRC32 of the header from HEAD_TYPE on.
void SealHeader(std::string& header) {
  const std::uint32_t crc = host::rar::Crc32(0, header.data() + 2, header.size() - 2);
  header[0] = static_cast<char>(crc & 0xFF);
  header[1] = static_cast<char>((crc >> 8) & 0xFF);
}

std::string Block(unsigned type, unsigned flags, std::string_view body) {
  std::string h(2, '\0');
  h += static_cast<char>(type);
  Put16(h, flags);
  Put16(h, static_cast<unsigned>(7 + body.size()));
  h += body;
  SealHeader(h);
  return h;
}

// `key`: the entry's salt and key when it is encrypted, else nullptr.
bool FileHeader(const Item& item, std::uint32_t crc, const EntryKey* key, std::string& header,
                std::string& error) {
  std::string name = item.relative;
  std::replace(name.begin(), name.end(), '/', '\\');
  bool unicode = false;
  const std::string field = host::rar::EncodeRar4Name(name, unicode);
  const std::size_t saltSize = key != nullptr ? key->salt.size() : 0;
  if (kFileHeaderFixed + field.size() + saltSize > kMaxHeader) {
    error = "file name too long for the archive format: " + item.path;
    return false;
  }
  std::string body;
  const auto size = static_cast<std::uint32_t>(item.folder ? 0 : item.size);
  Put32(body, key != nullptr ? static_cast<std::uint32_t>(Padded(size)) : size);  // PACK_SIZE
  Put32(body, size);                                                              // UNP_SIZE
  body += '\0';                                                                   // HOST_OS: MS-DOS
  Put32(body, crc);
  Put32(body, host::rar::DosTimeFromUnix(item.mtime));
  // Version needed: RAR 2.0 for stored entries, RAR 2.9 for its AES.
  body += static_cast<char>(key != nullptr ? 29 : 20);
  body += static_cast<char>(0x30);  // stored
  Put16(body, static_cast<unsigned>(field.size()));
  Put32(body, item.folder ? kAttrFolder : kAttrArchive);
  body += field;
  unsigned flags = kLongBlock | (unicode ? kUnicode : 0U) | (item.folder ? kDirectory : 0U);
  if (key != nullptr) {
    body.append(reinterpret_cast<const char*>(key->salt.data()), key->salt.size());
    flags |= kEncrypted | kSalt;
  }
  header = Block(0x74, flags, body);
  return true;
}

class ArchiveFile {
 public:
  ~ArchiveFile() {
    if (fd_.valid()) {
      fd_.Reset();
      ::unlink(temp_.c_str());
    }
  }
  bool Create(const std::string& path, std::string& error) {
    final_ = path;
    std::random_device random;
    for (int attempt = 0; attempt < 16 && !fd_.valid(); ++attempt) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, ".%08x.tmp", random());
      temp_ = path + suffix;
      fd_.Reset(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (!fd_.valid() && errno != EEXIST) break;
    }
    if (!fd_.valid()) error = Describe("cannot create the archive", path);
    return fd_.valid();
  }
  std::uint64_t Offset() const { return offset_; }
  bool Write(std::string_view bytes) {
    if (!host::rar::WriteAll(fd_.get(), bytes)) return false;
    offset_ += bytes.size();
    return true;
  }
  bool WriteAt(std::uint64_t offset, std::string_view bytes) {
    return ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(bytes.size());
  }
  bool Finish(std::string& error) {
    errno = 0;
    if (::fsync(fd_.get()) != 0 || ::close(fd_.Release()) != 0) {
      error = Describe("cannot write the archive", final_);
      ::unlink(temp_.c_str());
      return false;
    }
    if (::rename(temp_.c_str(), final_.c_str()) != 0) {
      error = Describe("cannot put the archive in place", final_);
      ::unlink(temp_.c_str());
      return false;
    }
    return true;
  }

 private:
  UniqueFd fd_;
  std::string temp_;
  std::string final_;
  std::uint64_t offset_ = 0;
};

// Writes one file's header and data, encrypted when `key` is given; the header is written
// first with CRC 0 and filled in once the data has passed, so every file is read only once.
// `buffer` holds a whole number of cipher blocks.
bool PackFile(ArchiveFile& out, const Item& item, const EntryKey* key, std::vector<char>& buffer,
              std::string& error) {
  std::string header;
  if (!FileHeader(item, 0, key, header, error)) return false;
  const std::uint64_t headerOffset = out.Offset();
  errno = 0;
  UniqueFd in(::open(item.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) {
    error = Describe("cannot open", item.path);
    return false;
  }
  if (!out.Write(header)) {
    error = Describe("cannot write the archive", item.path);
    return false;
  }
  std::optional<host::rar::AesCbc> cipher;
  if (key != nullptr) cipher.emplace(key->key.key.data(), key->key.key.size(), key->key.iv.data(), true);
  auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.data());
  // Encrypts and writes the first `n` bytes of the buffer (whole blocks when encrypting).
  auto emit = [&](std::size_t n) {
    if (cipher) cipher->Process(bytes, n);
    return out.Write(std::string_view(buffer.data(), n));
  };
  std::uint32_t crc = 0;
  std::uint64_t total = 0;
  std::size_t held = 0;  // bytes at the start of the buffer not written yet: less than a block
  for (;;) {
    errno = 0;
    const ssize_t n = ::read(in.get(), buffer.data() + held, buffer.size() - held);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Describe("cannot read", item.path);
      return false;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > item.size) break;
    crc = host::rar::Crc32(crc, buffer.data() + held, static_cast<std::size_t>(n));
    held += static_cast<std::size_t>(n);
    const std::size_t ready = cipher ? held / kAesBlock * kAesBlock : held;
    if (!emit(ready)) {
      error = Describe("cannot write the archive", item.path);
      return false;
    }
    std::memmove(buffer.data(), buffer.data() + ready, held - ready);
    held -= ready;
  }
  if (total != item.size) {
    errno = 0;
    error = "file changed while it was being packed: " + item.path;
    return false;
  }
  if (held > 0) {
    std::memset(buffer.data() + held, 0, kAesBlock - held);
    if (!emit(kAesBlock)) {
      error = Describe("cannot write the archive", item.path);
      return false;
    }
  }
  if (!FileHeader(item, crc, key, header, error)) return false;
  if (!out.WriteAt(headerOffset, header)) {
    error = Describe("cannot write the archive", item.path);
    return false;
  }
  return true;
}

// The author file as an item of its own, written to a private temporary folder; one the
// packed folder holds at its top (in any letter case) gives way to it.
bool AddAuthorFile(const PackageAuthor& author, std::vector<Item>& items,
                   std::unique_ptr<host::PrivateTempDir>& dir, std::string& error) {
  for (const char c : author.name + author.address) {
    if (c == '\r' || c == '\n' || c == '\0') {
      error = "the author's name and address must be one line each";
      return false;
    }
  }
  dir = host::PrivateTempDir::Create("pointsmith-pack-");
  errno = 0;
  if (!dir) {
    error = Describe("cannot make a temporary folder", "");
    return false;
  }
  const std::string path = dir->Path() + "/" + std::string(kAuthorFile);
  const std::string text =
      "[Author]\r\nName=" + host::Utf8ToAnsi(author.name) + "\r\nAddr=" + author.address + "\r\n";
  {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) {
      error = Describe("cannot write", path);
      return false;
    }
  }
  auto sameName = [](const Item& i) {
    if (i.folder || i.relative.size() != kAuthorFile.size()) return false;
    for (std::size_t k = 0; k < i.relative.size(); ++k) {
      if (std::toupper(static_cast<unsigned char>(i.relative[k])) != kAuthorFile[k]) return false;
    }
    return true;
  };
  items.erase(std::remove_if(items.begin(), items.end(), sameName), items.end());
  items.push_back(Item{path, std::string(kAuthorFile), false, text.size(), ::time(nullptr)});
  return true;
}

// A fresh random salt for each of `count` entries and its key, derived on all cores.
bool DeriveKeys(const std::string& password, std::size_t count, std::vector<EntryKey>& keys,
                std::string& error) {
  keys.assign(count, EntryKey{});
  for (EntryKey& k : keys) {
    if (!host::rar::RandomBytes(k.salt.data(), k.salt.size())) {
      error = "cannot read random bytes for the salts of the encrypted entries";
      return false;
    }
  }
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const std::size_t workers = std::min<std::size_t>(cores, count);
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> pool;
  pool.reserve(workers);
  for (std::size_t w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) {
        keys[i].key = host::rar::DeriveRar29Key(password, keys[i].salt.data());
      }
    });
  }
  return true;  // the pool joins here
}

}  // namespace

std::string PackagePasswordFromEnvironment() {
  if (const char* p = std::getenv(kPackagePasswordVariable); p != nullptr && *p != '\0') return p;
  return std::string(kDefaultPackagePassword);
}

bool WritePackage(const std::string& dir, const std::string& archivePath, std::string& error,
                  PackageStats* stats) {
  return WritePackage(dir, archivePath, PackageOptions{}, error, stats);
}

bool WritePackage(const std::string& dir, const std::string& archivePath, const PackageOptions& options,
                  std::string& error, PackageStats* stats) {
  error.clear();
  struct stat st {};
  errno = 0;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = Describe("not a folder", dir);
    return false;
  }
  Walker walker;
  walker.encrypting = options.password.has_value();
  if (struct stat existing{}; ::stat(archivePath.c_str(), &existing) == 0) {
    walker.haveSkip = true;
    walker.skipDev = existing.st_dev;
    walker.skipIno = existing.st_ino;
  }
  if (!walker.Walk(dir, "")) {
    error = walker.error;
    return false;
  }
  std::unique_ptr<host::PrivateTempDir> authorDir;
  if (options.author && !AddAuthorFile(*options.author, walker.items, authorDir, error)) return false;

  std::vector<EntryKey> keys;
  if (options.password) {
    const auto files =
        std::count_if(walker.items.begin(), walker.items.end(), [](const Item& i) { return !i.folder; });
    if (!DeriveKeys(*options.password, static_cast<std::size_t>(files), keys, error)) return false;
  }

  ArchiveFile out;
  if (!out.Create(archivePath, error)) return false;
  static constexpr char kMarker[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  const std::string mainHeader = Block(0x73, 0, std::string(6, '\0'));
  if (!out.Write(std::string_view(kMarker, sizeof kMarker)) || !out.Write(mainHeader)) {
    error = Describe("cannot write the archive", archivePath);
    return false;
  }
  PackageStats counted;
  std::vector<char> buffer(256 * 1024);
  for (const Item& item : walker.items) {
    if (item.folder) {
      std::string header;
      if (!FileHeader(item, 0, nullptr, header, error)) return false;
      if (!out.Write(header)) {
        error = Describe("cannot write the archive", archivePath);
        return false;
      }
      ++counted.folders;
    } else {
      const EntryKey* key = keys.empty() ? nullptr : &keys[counted.files];
      if (!PackFile(out, item, key, buffer, error)) return false;
      ++counted.files;
      counted.bytes += item.size;
    }
  }
  if (!out.Write(Block(0x7B, 0x4000, {})) || !out.Finish(error)) {
    if (error.empty()) error = Describe("cannot write the archive", archivePath);
    return false;
  }
  if (stats != nullptr) *stats = counted;
  return true;
}

}  // namespace ps::install
