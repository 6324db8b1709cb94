#include "fido/fidomsg.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include "fido/fidoaddr.h"
#include "host/codepage.h"
#include "host/tempdir.h"
#include "host/textfile.h"

namespace ps::fido {

namespace {

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Fills in the "%s" of a pattern of the program's own with the values, in order; "%%" is one
// '%'. A "%s" without a value left gives nothing; any other '%' stays as it is.
std::string Substitute(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == '%')) {
      if (pattern[i + 1] == '%') {
        out += '%';
      } else if (next != values.end()) {
        out.append(*next++);
      }
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// Copies `text` into a header field of `size` bytes: at most size - 1 bytes, then NUL bytes
// to the end of the field.
void PutField(std::string& header, std::size_t offset, std::size_t size, std::string_view text) {
  text = text.substr(0, text.find('\0'));
  const std::size_t n = std::min(text.size(), size - 1);
  std::fill_n(header.begin() + static_cast<std::ptrdiff_t>(offset), size, '\0');
  std::copy_n(text.begin(), n, header.begin() + static_cast<std::ptrdiff_t>(offset));
}

void PutWord(std::string& header, std::size_t offset, std::uint16_t value) {
  header[offset] = static_cast<char>(value & 0xFF);
  header[offset + 1] = static_cast<char>(value >> 8);
}

// One trailing '/' removed; the root "/" stays as it is.
std::string WithoutTrailingSlash(std::string_view directory) {
  if (directory.size() > 1 && directory.back() == '/') directory.remove_suffix(1);
  return std::string(directory);
}

// The number of a message file: the value of the leading digits, kept to 16 bits.
unsigned MessageNumber(std::string_view name) {
  std::uint16_t value = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') break;
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(c - '0'));
  }
  return value;
}

bool EndsWithMsg(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view ext = name.substr(name.size() - 4);
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return ext[0] == '.' && lower(ext[1]) == 'm' && lower(ext[2]) == 's' && lower(ext[3]) == 'g';
}

// Creates a new file for binary writing; fails when the file exists already.
host::FilePtr CreateNewFile(const std::string& path) {
  return host::FilePtr(std::fopen(path.c_str(), "wbx"));
}

}  // namespace

TLocalTime SystemLocalTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  ::localtime_r(&ts.tv_sec, &tm);
  TLocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hours = tm.tm_hour;
  t.minutes = tm.tm_min;
  t.seconds = tm.tm_sec;
  t.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
  return t;
}

std::uint32_t TMsgIdSerials::Issue(std::uint32_t fromClock) {
  std::uint32_t last = last_.load();
  std::uint32_t serial = 0;
  do {
    // Above the last serial issued; after the very last value of 32 bits there is nothing
    // above, and the serials start again from the clock rather than search forever.
    serial = fromClock > last || last == std::numeric_limits<std::uint32_t>::max() ? fromClock : last + 1;
  } while (!last_.compare_exchange_weak(last, serial));
  return serial;
}

TMsgIdSerials& ProcessMsgIdSerials() {
  static TMsgIdSerials serials;
  return serials;
}

TFidoMSG::TFidoMSG() : TFidoMSG(SystemLocalTime) {}

TFidoMSG::TFidoMSG(TClock clock, TMsgIdSerials& serials) : clock_(std::move(clock)), serials_(&serials) {}

TFidoMSG::~TFidoMSG() = default;

void TFidoMSG::SetBodyFile(std::string name) {
  bodyFile_ = std::move(name);
  ownBody_ = false;
}

host::Links TFidoMSG::BodyLinks() const { return ownBody_ ? host::Links::Refuse : host::Links::Follow; }

bool TFidoMSG::WriteLine(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string line(pattern);
  if (!line.empty() && line.back() == '\n') line.back() = '\r';
  const bool ends = !line.empty() && line.back() == '\r';
  std::string text = host::AnsiToOem(Substitute(line, values));
  if (!ends) text += '\r';

  if (ownBody_ && !bodyFolder_) {
    bodyFolder_ = host::PrivateTempDir::Create("pointsmith-letter-");
    if (!bodyFolder_) return false;
    bodyFile_ = bodyFolder_->Path() + "/" + kBodyName;
  }
  host::TextWriter body;
  if (!body.Open(bodyFile_, host::TextMode::Append, BodyLinks())) return false;
  // The CR that ends the line is written as it is; line feeds inside become CR LF.
  const bool written = body.Write(text);
  return body.Close() && written;
}

void TFidoMSG::ReadClock() { now_ = clock_(); }

std::string TFidoMSG::DateText() {
  ReadClock();
  const bool monthKnown = now_.month >= 1 && now_.month <= 12;
  const char* month = monthKnown ? kMonths[static_cast<std::size_t>(now_.month - 1)] : "???";
  std::array<char, 64> buf{};
  std::snprintf(buf.data(), buf.size(), "%02d %s %02d  %02d:%02d:%02d", now_.day, month, now_.year % 100,
                now_.hours, now_.minutes, now_.seconds);
  return buf.data();
}

std::uint32_t TFidoMSG::MsgIdSerial() {
  ReadClock();
  auto atLeastOne = [](int v) { return v == 0 ? 1u : static_cast<std::uint32_t>(v); };
  const std::uint32_t fromClock = atLeastOne(now_.day) * atLeastOne(now_.month) * atLeastOne(now_.year) +
                                  atLeastOne(now_.hours) + atLeastOne(now_.minutes) +
                                  atLeastOne(now_.seconds) + atLeastOne(now_.hundredths);
  return serials_->Issue(fromClock);
}

std::string TFidoMSG::NextMsgName() { return NextMsgNameIn(nullptr); }

std::string TFidoMSG::NextMsgName(std::string_view directory) {
  const std::string dir = WithoutTrailingSlash(directory);
  return NextMsgNameIn(&dir);
}

std::string TFidoMSG::NextMsgNameIn(const std::string* directory) {
  namespace fs = std::filesystem;
  // An empty directory text names the root, as "\*.msg" does on the DOS drive.
  const fs::path where =
      directory == nullptr ? fs::path(".") : fs::path(directory->empty() ? "/" : *directory);
  unsigned highest = 0;
  std::error_code ec;
  for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!EndsWithMsg(name)) continue;
    std::error_code typeEc;
    if (it->is_directory(typeEc)) continue;
    highest = std::max(highest, MessageNumber(name));
  }
  const std::string file = std::to_string(highest + 1) + ".msg";
  if (directory == nullptr) {
    msgFileName_ = file;
  } else if (!directory->empty() && directory->back() == '/') {
    msgFileName_ = *directory + file;
  } else {
    msgFileName_ = *directory + '/' + file;
  }
  return msgFileName_;
}

bool TFidoMSG::WriteMsg(std::string_view fromName, std::string_view toName, std::string_view fromAddr,
                        std::string_view toAddr, std::string_view subject, std::uint16_t attribute,
                        std::string_view tearline, std::string_view origin, std::string_view directory) {
  const std::string oemSubject = host::AnsiToOem(subject);
  const std::string oemFrom = host::AnsiToOem(fromName);
  const std::string oemTo = host::AnsiToOem(toName);
  const std::string oemTearline = host::AnsiToOem(tearline);
  const std::string oemOrigin = host::AnsiToOem(origin);
  const TFidoAddr to = StrToAddr(toAddr);
  const TFidoAddr from = StrToAddr(fromAddr);

  lastError_ = 0;
  const std::string path = NextMsgName(WithoutTrailingSlash(directory));
  host::FilePtr file = CreateNewFile(path);
  if (!file) {
    lastError_ = errno;
    return false;
  }

  std::string header(kMsgHeaderSize, '\0');
  PutField(header, kMsgFromOffset, kMsgNameSize, oemFrom);
  PutField(header, kMsgToOffset, kMsgNameSize, oemTo);
  PutField(header, kMsgSubjectOffset, kMsgSubjectSize, oemSubject);
  PutField(header, kMsgDateOffset, kMsgDateSize, DateText());
  PutWord(header, kMsgDestNodeOffset, to.node);
  PutWord(header, kMsgDestNetOffset, to.net);
  PutWord(header, kMsgOrigNodeOffset, from.node);
  PutWord(header, kMsgOrigNetOffset, from.net);
  PutWord(header, kMsgAttributeOffset, attribute);

  auto zoneNetNode = [](const TFidoAddr& a) {
    return std::to_string(a.zone) + ':' + std::to_string(a.net) + '/' + std::to_string(a.node);
  };
  // Control lines begin with the byte 01.
  const std::string kludge(1, '\x01');
  std::string text = kludge + "INTL " + zoneNetNode(to) + ' ' + zoneNetNode(from) + '\r';
  if (to.point != 0) text += kludge + "TOPT " + std::to_string(to.point) + '\r';
  if (from.point != 0) text += kludge + "FMPT " + std::to_string(from.point) + '\r';
  std::array<char, 16> serial{};
  std::snprintf(serial.data(), serial.size(), "%08lx", static_cast<unsigned long>(MsgIdSerial()));
  text +=
      kludge + "MSGID: " + zoneNetNode(from) + '.' + std::to_string(from.point) + ' ' + serial.data() + '\r';

  bool bodyFound = false;
  bool ok = true;
  if (host::FilePtr body = bodyFile_.empty() ? nullptr : host::OpenForReading(bodyFile_, BodyLinks())) {
    bodyFound = true;
    std::array<char, 8192> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), body.get())) > 0) text.append(buf.data(), n);
    ok = std::ferror(body.get()) == 0;
  }

  text += "\r--- " + oemTearline + '\r';
  text += " * Origin: " + oemOrigin + " (" + zoneNetNode(from) + '.' + std::to_string(from.point) + ')';

  if (!ok) lastError_ = EIO;  // the body file could not be read
  ok = ok && std::fwrite(header.data(), 1, header.size(), file.get()) == header.size();
  ok = ok && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  if (!ok && lastError_ == 0) lastError_ = errno != 0 ? errno : EIO;
  const bool closed = std::fclose(file.release()) == 0;
  if (!closed && lastError_ == 0) lastError_ = errno != 0 ? errno : EIO;
  ok = closed && ok;
  if (!ok) {
    // Nothing half-written stays behind, and the body is kept for another try.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return false;
  }
  if (bodyFound) std::remove(bodyFile_.c_str());
  return true;
}

}  // namespace ps::fido
