// The configuration editor TConfig on any file content: a few SetValue / AddLine /
// AddChange calls, perhaps in insert mode, then Save. Each call's answer and queued text,
// the saved file, the LineWritten reports and the folder after Save are compared with a
// model of the documented behaviour: the file read in DOS text mode (CR LF as LF, a Ctrl-Z
// ends the data, pieces of at most 511 bytes), the changes applied in line order, every LF
// written as CR LF, the bytes from the first Ctrl-Z on kept unchanged at the end, the file's
// permission bits kept (the owner's only for Access::OwnerOnly), nothing reported to the
// installation log, and no EDITED.$$$ left behind, neither beside the file nor in the
// current folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "config/tconfig.h"
#include "fuzz/control.h"
#include "fuzz/fuzz_support.h"
#include "host/codepage.h"
#include "install/report.h"

namespace ps::fuzz {
namespace {

using config::TConfig;

constexpr std::size_t kPieceMax = 511;

// The pieces a DOS text-mode read gives.
std::vector<std::string> Pieces(std::string_view bytes) {
  std::vector<std::string> pieces;
  std::string piece;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\x1A') break;  // the rest is kept as it is: see Tail
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      c = '\n';
      ++i;
    }
    piece += c;
    if (c == '\n' || piece.size() == kPieceMax) pieces.push_back(std::move(piece)), piece.clear();
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

// What the editor never sees and puts back unchanged: the bytes from the first Ctrl-Z on.
std::string_view Tail(std::string_view bytes) {
  const auto z = bytes.find('\x1A');
  return z == std::string_view::npos ? std::string_view() : bytes.substr(z);
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool IsKeywordChar(unsigned char c) { return c >= 33 && c <= 127; }

// The keyword of a piece: the first run of bytes 33-127 before any ';'.
std::string_view Keyword(std::string_view piece) {
  piece = piece.substr(0, piece.find(';'));
  std::size_t begin = 0;
  while (begin < piece.size() && !IsKeywordChar(static_cast<unsigned char>(piece[begin]))) ++begin;
  std::size_t end = begin;
  while (end < piece.size() && IsKeywordChar(static_cast<unsigned char>(piece[end]))) ++end;
  return piece.substr(begin, end - begin);
}

const std::vector<std::string> kTexts = {
    "",
    "x",
    "Address   2:5020/1.7",
    "b\n    c",
    "w\n",
    "100% %s %d %%",
    "\xCC\xEE\xF1\xEA\xE2\xE0",  // Windows-1251, converted to CP866 when queued
    "lone\rcr",
    "\x1A",
    "\r\n",
    std::string("nul\0byte", 8),
    std::string(506, 'v'),
    std::string(507, 'v'),
    std::string(510, 'v'),
    std::string(511, 'v'),
    std::string(600, 'v'),
};

const std::vector<std::string> kKeywords = {"Address", "address", "Key", "ORIGIN", "", "AddressMacro", ";"};

class Recorder : public TConfig {
 public:
  using TConfig::TConfig;
  std::vector<std::tuple<std::uint16_t, std::int32_t, std::string>> calls;

 protected:
  void LineWritten(const std::string&, std::uint16_t index, std::int32_t count,
                   const std::string& sourceLine) override {
    calls.emplace_back(index, count, sourceLine);
  }
};

// The queue as the model keeps it, next to the real one.
struct Model {
  std::vector<config::ch_list> changes;

  bool Pending(std::int32_t line) const {
    return std::any_of(changes.begin(), changes.end(), [line](const auto& c) { return c.Line == line; });
  }
  bool Accepts(std::int32_t line, std::string_view text) const {
    return line >= 1 && text.size() <= TConfig::kMaxChangeBytes && !Pending(line);
  }
};

void CheckQueued(const Recorder& cfg, const Model& model, const char* what) {
  const auto& real = cfg.Changes();
  if (real.size() != model.changes.size()) {
    Fail("%s: %zu changes queued, the model has %zu", what, real.size(), model.changes.size());
  }
  if (!real.empty() &&
      (real.back().Line != model.changes.back().Line || real.back().Text != model.changes.back().Text)) {
    Fail("%s: queued line %d \"%s\", the model has line %d \"%s\"", what, real.back().Line,
         Escaped(real.back().Text).c_str(), model.changes.back().Line,
         Escaped(model.changes.back().Text).c_str());
  }
}

// A refusal is reported to the log, naming the file (the same problem twice is kept once);
// a call that succeeds, or is refused without a report, adds nothing.
void CheckReported(const ps::install::InstallationLog& log, const std::string& file, std::size_t& reported,
                   bool mustReport, const char* what) {
  const auto problems = log.Summary().steps[0].problems;
  if (!mustReport && problems.size() != reported) Fail("%s reported a problem", what);
  if (mustReport && problems.empty()) Fail("%s failed without a report", what);
  for (const auto& p : problems) {
    if (p.file != file) Fail("a problem names \"%s\", not the file", Escaped(p.file).c_str());
  }
  reported = problems.size();
}

std::int32_t PickLine(Control& control, std::size_t pieces) {
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(pieces, 1 << 20));
  switch (control.Byte() % 8) {
    case 0:
      return 1;
    case 1:
      return 2;
    case 2:
      return n;
    case 3:
      return n + 1;
    case 4:
      return TConfig::kAppendLine;
    case 5:
      return 0;
    case 6:
      return -1 - static_cast<std::int32_t>(control.Byte());
    default:
      return 1 + static_cast<std::int32_t>(control.Below(static_cast<std::size_t>(n) + 3));
  }
}

}  // namespace
}  // namespace ps::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ps::fuzz;
  using ps::config::ch_list;
  if (size > (1 << 20)) return -1;
  Control control(data, size);
  const std::string& content = control.Content();
  const std::vector<std::string> pieces = Pieces(content);

  std::vector<std::string> keywords = kKeywords;
  for (std::size_t i = 0; i < pieces.size() && keywords.size() < 32; ++i) {
    const std::string_view k = Keyword(pieces[i]);
    if (!k.empty()) keywords.emplace_back(k);
  }

  // EDITED.$$$ goes beside the file; the current directory, another folder of this run,
  // must stay empty.
  const TempDir dir(TempRoot(), "ps-fuzz-tconfig");
  const TempDir cwd(TempRoot(), "ps-fuzz-tconfig-cwd");
  const std::string file = dir / "TEST.CFG";
  WriteWholeFile(file, content);
  static constexpr mode_t kModes[] = {0644, 0600, 0666, 0640, 0755, 0620};
  const mode_t mode = kModes[control.Byte() % std::size(kModes)];
  const auto access = (control.Byte() & 1) != 0 ? TConfig::Access::OwnerOnly : TConfig::Access::Keep;
  if (::chmod(file.c_str(), mode) != 0) Fail("cannot set the file's mode");
  char oldCwd[PATH_MAX];
  if (::getcwd(oldCwd, sizeof oldCwd) == nullptr || ::chdir(cwd.Path().c_str()) != 0)
    Fail("cannot change folder");

  Recorder cfg(file, access);
  ps::install::InstallationLog log;
  log.StepStarted(0);
  cfg.ReportTo(&log);
  std::size_t reported = 0;
  Model model;
  const unsigned ops = 1 + control.Byte() % 6;
  for (unsigned op = 0; op < ops; ++op) {
    const unsigned kind = control.Byte() % 4;
    switch (kind) {
      case 0: {
        std::string keyword = control.Pick(keywords);
        if ((control.Byte() & 1) != 0) keyword = AsciiUpper(keyword);
        const std::string value = control.Pick(kTexts);
        const bool got = cfg.SetValue(keyword, value);
        bool expected = false;
        if (!keyword.empty()) {
          for (std::size_t i = 0; i < pieces.size(); ++i) {
            const std::string_view found = Keyword(pieces[i]);
            if (!EqualIgnoringAsciiCase(found, keyword)) continue;
            std::string text = std::string(found) + "   " + value;
            if (value.empty() || value.back() != '\n') text += '\n';
            const auto line = static_cast<std::int32_t>(i + 1);
            expected = model.Accepts(line, text);
            if (expected) model.changes.push_back(ch_list{line, ps::host::AnsiToOem(text)});
            break;
          }
        }
        if (got != expected) {
          Fail("SetValue(\"%s\", \"%s\") gave %d, the model %d", Escaped(keyword).c_str(),
               Escaped(value).c_str(), got, expected);
        }
        CheckQueued(cfg, model, "SetValue");
        // An empty keyword is the caller's mistake, not the file's: refused without a report.
        CheckReported(log, file, reported, !got && !keyword.empty(), "SetValue");
        break;
      }
      case 1:
      case 2: {
        const bool addLine = kind == 1;
        const std::int32_t line = PickLine(control, pieces.size());
        const std::string text = control.Pick(kTexts);
        const std::string queued = addLine && (text.empty() || text.back() != '\n') ? text + "\n" : text;
        const bool got = addLine ? cfg.AddLine(line, text) : cfg.AddChange(line, text);
        const bool expected = model.Accepts(line, queued);
        if (expected) model.changes.push_back(ch_list{line, ps::host::AnsiToOem(queued)});
        if (got != expected) {
          Fail("%s(%d, \"%s\") gave %d, the model %d", addLine ? "AddLine" : "AddChange", line,
               Escaped(text).c_str(), got, expected);
        }
        CheckQueued(cfg, model, addLine ? "AddLine" : "AddChange");
        CheckReported(log, file, reported, !got, addLine ? "AddLine" : "AddChange");
        break;
      }
      default:
        cfg.InsertMode = !cfg.InsertMode;
        break;
    }
  }

  // The file the model expects, and the reports.
  std::stable_sort(model.changes.begin(), model.changes.end(),
                   [](const ch_list& a, const ch_list& b) { return a.Line < b.Line; });
  std::string stream;
  std::vector<std::tuple<std::uint16_t, std::int32_t, std::string>> calls;
  const auto pending = static_cast<std::int32_t>(model.changes.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (next < model.changes.size() && static_cast<std::size_t>(model.changes[next].Line) == i + 1) {
      stream += model.changes[next].Text;
      if (cfg.InsertMode) stream += pieces[i];
      ++next;
      calls.emplace_back(static_cast<std::uint16_t>(next), pending, pieces[i]);
    } else {
      stream += pieces[i];
    }
  }
  if (next < model.changes.size() && !stream.empty() && stream.back() != '\n') stream += '\n';
  for (; next < model.changes.size(); ++next) {
    stream += model.changes[next].Text;
    calls.emplace_back(static_cast<std::uint16_t>(next + 1), pending, std::string());
  }

  if (!cfg.Save()) Fail("Save failed");
  if (cfg.Count() != 0) Fail("%d changes still queued after Save", cfg.Count());
  const std::string saved = ReadWholeFile(file);
  const std::string expected = WithCrLf(stream).append(Tail(content));
  if (saved != expected) {
    Fail("the saved file (%zu bytes) is not the expected one (%zu bytes): \"%s\" instead of \"%s\"",
         saved.size(), expected.size(), Escaped(saved).c_str(), Escaped(expected).c_str());
  }
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) Fail("the saved file is gone");
  const mode_t expectedMode = access == TConfig::Access::OwnerOnly ? (mode & S_IRWXU) : mode;
  if ((st.st_mode & 07777) != expectedMode)
    Fail("the saved file has mode %o, expected %o", st.st_mode & 07777, expectedMode);
  CheckReported(log, file, reported, false, "Save");
  if (cfg.calls != calls)
    Fail("LineWritten was called %zu times, expected %zu", cfg.calls.size(), calls.size());
  const std::vector<std::string> left = Names(dir.Path());
  if (left != std::vector<std::string>{"TEST.CFG"})
    Fail("the folder holds %zu names after Save", left.size());
  if (!Names(cwd.Path()).empty()) Fail("Save left files in the current folder");
  if (::chdir(oldCwd) != 0) Fail("cannot change back");
  return 0;
}
