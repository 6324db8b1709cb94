#include "host/rar/decoders.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "host/unrar.h"

namespace ps::host::rar {

using namespace ps::host::unrar;  // the result codes
namespace {

std::string WithSlashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

}  // namespace

int DecodeStored(ByteSource& packed, const Entry& entry, std::vector<char>& buffer, const Sink& sink) {
  std::uint64_t left = entry.encrypted ? std::min(entry.unpSize, entry.packSize) : entry.packSize;
  // As large as the entry needs, up to a chunk: small entries need no large buffer.
  if (buffer.size() < kChunk && buffer.size() < left) {
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, left)));
  }
  while (left > 0) {
    const std::ptrdiff_t n =
        packed.Read(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
    if (n <= 0) return ERAR_BAD_DATA;  // the archive ends early
    if (!sink(buffer.data(), static_cast<std::size_t>(n))) return ERAR_EWRITE;
    left -= static_cast<std::uint64_t>(n);
  }
  return ERAR_SUCCESS;
}

LibarchiveDecoder::~LibarchiveDecoder() {
  if (archive_ != nullptr) archive_read_free(archive_);
}

int LibarchiveDecoder::Decode(const Entry& entry, std::vector<char>& buffer, const Sink& sink) {
  if (failed_) return ERAR_BAD_DATA;
  if (archive_ == nullptr) {
    archive_ = archive_read_new();
    if (archive_ == nullptr) return ERAR_NO_MEMORY;
    archive_read_support_format_rar5(archive_);
    int opened = ARCHIVE_FATAL;
    if (plain_ != nullptr) {
      plainBuffer_.resize(kChunk);
      archive_read_set_callback_data(archive_, this);
      archive_read_set_read_callback(archive_, [](archive*, void* self, const void** out) -> la_ssize_t {
        auto& d = *static_cast<LibarchiveDecoder*>(self);
        *out = d.plainBuffer_.data();
        return d.plain_->Read(d.plainBuffer_.data(), d.plainBuffer_.size());
      });
      archive_read_set_skip_callback(archive_, [](archive*, void* self, la_int64_t count) -> la_int64_t {
        auto& d = *static_cast<LibarchiveDecoder*>(self);
        return static_cast<la_int64_t>(d.plain_->Skip(static_cast<std::uint64_t>(count)));
      });
      opened = archive_read_open1(archive_);
    } else {
      // libarchive reads through the descriptor our reader holds (positioned reads of ours
      // do not move its offset), from the archive's marker block on.
      ::lseek(file_.fd(), static_cast<off_t>(start_), SEEK_SET);
      opened = archive_read_open_fd(archive_, file_.fd(), kChunk);
    }
    if (opened != ARCHIVE_OK) {
      failed_ = true;
      return ERAR_BAD_DATA;
    }
  }
  const auto target = static_cast<std::int64_t>(entry.fileIndex);
  while (index_ < target) {
    const int r = archive_read_next_header(archive_, &entry_);
    if (r == ARCHIVE_EOF || r < ARCHIVE_WARN) {
      failed_ = true;
      return ERAR_BAD_DATA;
    }
    ++index_;
    consumed_ = false;
  }
  if (index_ != target || consumed_) return ERAR_BAD_DATA;
  consumed_ = true;
  // Both readers must be at the same entry.
  if (const char* name = archive_entry_pathname_utf8(entry_);
      name != nullptr && WithSlashes(name) != WithSlashes(entry.name)) {
    failed_ = true;
    return ERAR_BAD_DATA;
  }
  buffer.resize(kChunk);
  for (;;) {
    const la_ssize_t n = archive_read_data(archive_, buffer.data(), buffer.size());
    if (n == 0) return ERAR_SUCCESS;
    if (n < 0) return ERAR_BAD_DATA;
    if (!sink(buffer.data(), static_cast<std::size_t>(n))) return ERAR_EWRITE;
  }
}

}  // namespace ps::host::rar
