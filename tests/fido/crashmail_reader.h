#pragma once
// Reads stored messages with a real FidoNet program: the tosser crashmail (Debian package
// "crashmail", installed by tools/install-deps.sh).
//
// crashmail reads a netmail folder of *.msg files when it scans its netmail area for mail to
// send. A filter on exported mail hands each message it read to a small script, as
// crashmail's own two renditions of it: a text in the manner of an e-mail ("From: 2:450/100.5
// @FidoNet (name)", ...) and a stored message it writes itself, whose header carries the
// zones and points it found in the control lines. The filter then drops the message, so
// nothing is packed or sent.
//
// Two rules of crashmail shape the reading: it never exports 1.msg, which it keeps for its
// own bookkeeping (the "highwater mark"), so the files are handed to it as 2.msg, 3.msg, ...;
// and it exports only netmail marked Local, taking any other as mail passing through, so the
// copies it reads are marked Local (the attribute word of the files themselves is checked
// apart). With ALLOWKILLSENT, crashmail deletes a message marked KillSent once it has read
// it, so whether a copy is gone afterwards shows how it read that flag.
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace ps::test {

struct CrashmailRead {
  std::string text;           // crashmail's e-mail style rendition
  std::string storedMsg;      // crashmail's stored message rendition
  bool deletedAfter = false;  // crashmail deleted its copy after reading (KillSent)
};

class CrashmailReader {
 public:
  CrashmailReader();
  // Hands the files to crashmail, in this order, and lets it scan. False (with the reason in
  // Log()) when crashmail is missing or failed; `read` holds one entry per message crashmail
  // exported, in the order of the files.
  bool Read(const std::vector<std::string>& files, std::vector<CrashmailRead>& read);
  const std::string& Log() const { return log_; }

 private:
  TempDir dir_;
  std::string log_;
};

// The header field of `size` bytes at `offset` up to its first NUL.
std::string CString(const std::string& bytes, std::size_t offset, std::size_t size);

// The line of `text` that begins with `start` (without its line end), or "".
std::string LineStartingWith(const std::string& text, const std::string& start);

}  // namespace ps::test
