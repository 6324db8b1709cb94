#pragma once
// TFidoMSG writes netmail letters as FidoNet stored messages ("*.msg", FTS-0001): a 190-byte
// header followed by the message text. A caller appends the body line by line to a body
// file, then writes the message; the writer picks the next free message number in the
// directory, writes the header, the control lines, the body, the tearline and the origin
// line, and deletes the body file.
//
// The body file is the writer's own: MESSAGE.TMP in a private folder that the writer makes
// when the first line comes (new and empty, open to its owner only) and removes, with
// whatever is left in it, when the writer goes. The current directory plays no part.
//
// Texts come in as Windows-1251 and reach the message in CP866, which the DOS mail programs
// read. Message texts end their lines in a single CR.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "host/textfile.h"

namespace ps::host {
class PrivateTempDir;
}

namespace ps::fido {

// Attribute bits of a stored message.
inline constexpr std::uint16_t kMsgPrivate = 0x0001;
inline constexpr std::uint16_t kMsgKillSent = 0x0080;
inline constexpr std::uint16_t kMsgLocal = 0x0100;
inline constexpr std::uint16_t kMsgFileRequest = 0x0800;

// Layout of the stored message header.
inline constexpr std::size_t kMsgHeaderSize = 190;
inline constexpr std::size_t kMsgFromOffset = 0, kMsgNameSize = 36;
inline constexpr std::size_t kMsgToOffset = 36;
inline constexpr std::size_t kMsgSubjectOffset = 72, kMsgSubjectSize = 72;
inline constexpr std::size_t kMsgDateOffset = 144, kMsgDateSize = 20;
inline constexpr std::size_t kMsgDestNodeOffset = 166, kMsgOrigNodeOffset = 168;
inline constexpr std::size_t kMsgOrigNetOffset = 172, kMsgDestNetOffset = 174;
inline constexpr std::size_t kMsgAttributeOffset = 186;

// The local date and time as the clock reads them.
struct TLocalTime {
  int year = 0;   // the full year, such as 2002
  int month = 0;  // 1 to 12
  int day = 0;    // day of the month
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
};
using TClock = std::function<TLocalTime()>;

// The system's local date and time, to the hundredth of a second.
TLocalTime SystemLocalTime();

// The last message identifier serial issued. Serials are strictly increasing for as long as
// one of these lives; the whole program shares one (ProcessMsgIdSerials). Safe to use from
// any thread.
class TMsgIdSerials {
 public:
  // The serial to issue for a clock value: the value itself when it is above the last serial
  // issued, else the last serial plus 1. It becomes the last serial issued.
  std::uint32_t Issue(std::uint32_t fromClock);
  std::uint32_t Last() const { return last_.load(); }

 private:
  std::atomic<std::uint32_t> last_{0};
};

// The one serial record of the program.
TMsgIdSerials& ProcessMsgIdSerials();

class TFidoMSG {
 public:
  // A writer that reads the system clock and issues the program's serials.
  TFidoMSG();
  // A writer with its own clock and serial record (tests use a fixed clock).
  explicit TFidoMSG(TClock clock, TMsgIdSerials& serials = ProcessMsgIdSerials());
  virtual ~TFidoMSG();
  TFidoMSG(const TFidoMSG&) = delete;
  TFidoMSG& operator=(const TFidoMSG&) = delete;

  // The body file: after construction the writer's own MESSAGE.TMP, in its private folder,
  // made by the first WriteLine (empty until then); SetBodyFile names another file instead.
  void SetBodyFile(std::string name);
  const std::string& BodyFile() const { return bodyFile_; }
  // The name of the writer's own body file.
  static constexpr const char* kBodyName = "MESSAGE.TMP";

  // Appends one line to the body file. `pattern` is a line text of the program's own in
  // which each "%s" stands for the next of `values` ("%%" for a '%'); the values are copied
  // as they are, so a '%' in a value stays a '%'. The whole line, values included, is
  // converted to CP866. A line feed at the very end of the pattern becomes a CR; a pattern
  // that does not end in a CR gets one after it (the values do not decide this). Every other
  // line feed is stored as CR LF, as a DOS text file holds it. False when the body file
  // (or the private folder for it) cannot be made, opened or written.
  bool WriteLine(std::string_view pattern, std::initializer_list<std::string_view> values = {});

  // Writes one message file into `directory` (one trailing '/' is removed; "/" stays) under
  // the next free number. The names, the subject, the tearline and the origin are converted
  // to CP866; a name longer than 35 bytes or a subject longer than 71 is cut to fit its
  // header field with its NUL. The addresses are read as address texts. The body file, if
  // there is one, is copied in unchanged and then deleted. False, with the body file left as
  // it was and no message file left behind, when the message file cannot be created or
  // written completely; an existing file is never overwritten.
  bool WriteMsg(std::string_view fromName, std::string_view toName, std::string_view fromAddr,
                std::string_view toAddr, std::string_view subject, std::uint16_t attribute,
                std::string_view tearline, std::string_view origin, std::string_view directory);

  // The full name of the next message file in `directory` (or in the current directory):
  // the highest number among the "*.msg" files there (the value of the leading digits of a
  // name, kept to 16 bits; 0 for a name that does not begin with a digit) plus 1. One
  // trailing '/' of the directory is removed ("/" stays). The name is also kept as
  // MsgFileName().
  std::string NextMsgName();
  std::string NextMsgName(std::string_view directory);
  const std::string& MsgFileName() const { return msgFileName_; }
  // Why the last WriteMsg failed: the system's error number (0 after a success).
  int LastError() const { return lastError_; }

  // Reads the clock; "05 Mar 02  14:07:09": day, month, year modulo 100, two blanks, time.
  std::string DateText();
  // Reads the clock and issues the next message identifier serial: day x month x year +
  // hours + minutes + seconds + hundredths (each 0 counting as 1), raised above the last
  // serial issued.
  std::uint32_t MsgIdSerial();

 private:
  void ReadClock();
  std::string NextMsgNameIn(const std::string* directory);
  // The writer's own body file is never reached through a link.
  host::Links BodyLinks() const;

  TClock clock_;
  TMsgIdSerials* serials_;
  std::string msgFileName_;
  int lastError_ = 0;
  TLocalTime now_;
  // The private folder of the writer's own body file, once made; removed with the writer.
  std::unique_ptr<host::PrivateTempDir> bodyFolder_;
  std::string bodyFile_;  // empty: the writer's own, not made yet
  bool ownBody_ = true;   // the body file is the writer's own, in bodyFolder_
};

}  // namespace ps::fido
