// The profile file reader and writer (KIT.INI) on any file content: a few keys are read,
// written and read back, in memory and through files. Checked:
// - a written key reads back as the model of the documented rules expects: the value loses
//   its line ends and ends at a NUL; a key the file holds keeps the blanks and quotes around
//   its old value, which the new one replaces; the read trims blanks, ends at a NUL,
//   removes one pair of quotes and gives 2047 bytes at most (Windows-1251, also from a
//   UTF-8 or UTF-16LE file with a byte-order mark); also when the query spells the names
//   in other letter case and with blanks around;
// - a write changes one place of the file: it replaces the content of at most one line or
//   inserts, and every other character stays; keys of other sections and other keys read
//   as before; a UTF-16LE file stays UTF-16LE with its mark, and its odd last byte stays
//   last;
// - a read never returns more than 2047 bytes, and the default when the key is missing;
// - the file functions agree with the text in memory, and one Store of several writes
//   gives the file that single writes give.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/control.h"
#include "fuzz/fuzz_support.h"
#include "host/codepage.h"
#include "host/profile.h"

namespace ps::fuzz {
namespace {

using host::kProfileValueMax;
using host::ProfileText;

constexpr std::string_view kDefault = "\x01<default>";

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1A';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Two names the reader takes for the same: blanks around ignored, ASCII letter case too.
bool SameName(std::string_view a, std::string_view b) { return EqualIgnoringAsciiCase(Trim(a), Trim(b)); }

bool HasLineEnd(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Names that a file line holds as they are: a section name without line ends, a key name
// without line ends and '=' that does not read as a header or a comment.
bool SectionWritable(std::string_view section) { return !HasLineEnd(section); }
bool KeyWritable(std::string_view key) {
  const std::string_view t = Trim(key);
  return !HasLineEnd(key) && key.find('=') == std::string_view::npos &&
         (t.empty() || (t.front() != '[' && t.front() != ';'));
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

bool IsUtf16(std::string_view bytes) { return bytes.starts_with(kUtf16LeBom); }

// The file as the model reads it: a UTF-16LE file as the UTF-8 file of the same text (an
// unpaired surrogate as U+FFFD, which reads as '?' like the surrogate; an odd last byte
// left out), any other file as it is.
std::string View(std::string_view bytes) {
  if (!IsUtf16(bytes)) return std::string(bytes);
  std::string out(kUtf8Bom);
  std::vector<char16_t> units;
  for (std::size_t i = kUtf16LeBom.size(); i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      ps::host::AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else {
      ps::host::AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
  }
  return out;
}

// The model of the file's rules, written from their description, kept apart from the
// reader's own code.

// The value's place in the text after a key's '=': [begin, end) after trimming the
// blanks, up to a NUL, inside one pair of equal quotes around the whole of it.
std::pair<std::size_t, std::size_t> ValueSpan(std::string_view afterEq) {
  const std::string_view t = Trim(afterEq);
  std::size_t begin = static_cast<std::size_t>(t.data() - afterEq.data());
  std::size_t end = begin + t.size();
  if (const auto nul = afterEq.find('\0', begin); nul < end) end = nul;
  if (end - begin >= 2 && (afterEq[begin] == '"' || afterEq[begin] == '\'') &&
      afterEq[end - 1] == afterEq[begin]) {
    ++begin;
    --end;
  }
  return {begin, end};
}

// What a read gives for the text after a key's '='.
std::string ValueOf(std::string_view afterEq, bool utf8) {
  const auto [begin, end] = ValueSpan(afterEq);
  const std::string_view raw = afterEq.substr(begin, end - begin);
  std::string value = utf8 ? ps::host::Utf8ToAnsi(raw) : std::string(raw);
  return value.substr(0, kProfileValueMax);
}

// A written value as it goes into the file: line ends dropped, up to a NUL.
std::string Cleaned(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '\0') break;
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

// The text after the '=' of the key that a read of [section] key finds in `bytes`: the
// first section of that name, in it the first key of that name. None when missing.
std::optional<std::string> FindAfterEq(std::string_view bytes, std::string_view section,
                                       std::string_view key) {
  const bool utf8 = bytes.starts_with(kUtf8Bom);
  if (utf8) bytes.remove_prefix(kUtf8Bom.size());
  const std::string wantSection = utf8 ? ps::host::AnsiToUtf8(Trim(section)) : std::string(Trim(section));
  const std::string wantKey = utf8 ? ps::host::AnsiToUtf8(Trim(key)) : std::string(Trim(key));
  enum { Before, Inside, After } state = Before;
  for (std::size_t pos = 0; pos < bytes.size() && state != After;) {
    std::size_t end = pos;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    std::size_t next = end;
    if (next < bytes.size())
      next += bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n' ? 2 : 1;
    const std::string_view line = Trim(bytes.substr(pos, end - pos));
    const auto close = line.rfind(']');
    if (!line.empty() && line.front() == '[' && close != std::string_view::npos && close > 0) {
      if (state == Inside) {
        state = After;
      } else if (SameName(line.substr(1, close - 1), wantSection)) {
        state = Inside;
      }
    } else if (state == Inside && !line.empty() && line.front() != ';') {
      if (const auto eq = line.find('=');
          eq != std::string_view::npos && SameName(line.substr(0, eq), wantKey)) {
        return std::string(
            bytes.substr(static_cast<std::size_t>(line.data() - bytes.data()) + eq + 1,
                         end - (static_cast<std::size_t>(line.data() - bytes.data()) + eq + 1)));
      }
    }
    pos = next;
  }
  return std::nullopt;
}

// What [section] key reads after writing `value` to the file `before`.
std::string ReadAfterWrite(std::string_view before, std::string_view section, std::string_view key,
                           std::string_view value) {
  const bool utf8 = before.starts_with(kUtf8Bom);
  const std::string clean = utf8 ? ps::host::AnsiToUtf8(Cleaned(value)) : Cleaned(value);
  const std::optional<std::string> old = FindAfterEq(before, section, key);
  if (!old) return ValueOf(clean, utf8);
  const auto [begin, end] = ValueSpan(*old);
  return ValueOf(old->substr(0, begin) + clean + old->substr(end), utf8);
}

// Section names ("[name]") and key names ("name=") that the content holds, so that the
// writes and probes meet existing sections and keys.
void CollectNames(const std::string& bytes, std::vector<std::string>& sections,
                  std::vector<std::string>& keys) {
  const std::string content = View(bytes);
  std::size_t i = 0;
  while (i < content.size() && sections.size() + keys.size() < 64) {
    std::size_t end = content.find_first_of("\r\n", i);
    if (end == std::string::npos) end = content.size();
    const std::string_view line = Trim(std::string_view(content).substr(i, end - i));
    if (!line.empty() && line.front() == '[') {
      if (const auto close = line.rfind(']'); close != std::string_view::npos && close > 0) {
        sections.emplace_back(line.substr(1, close - 1));
      }
    } else if (const auto eq = line.find('='); eq != std::string_view::npos) {
      keys.emplace_back(line.substr(0, eq));
    }
    i = end + 1;
  }
}

const std::vector<std::string> kValues = {
    "",
    "2:5020/1.7",
    " \t spaced \t ",
    "\"quoted\"",
    "' single '",
    "\"",
    "\"\"x\"\"",
    "line\r\nbreak",
    "lone\rcr",
    std::string("nul\0byte", 8),
    "\x1A ctrl-z \x1A",
    "[Section]",
    "key=value",
    "; comment",
    "\xCF\xF0\xE8\xE2\xE5\xF2",  // Windows-1251
    std::string(3000, 'a'),
    "\"" + std::string(2047, 'q') + "\"",
    std::string(2046, 'b') + " \r\n",
};

// The old bytes with exactly one piece of at most one line's content replaced by the new
// piece: everything else is as it was.
void CheckOneSplice(const std::string& before, const std::string& after) {
  std::size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  const std::string_view removed = std::string_view(before).substr(prefix, before.size() - prefix - suffix);
  if (HasLineEnd(removed)) {
    Fail("a write removed a line end: \"%s\" at %zu", Escaped(removed).c_str(), prefix);
  }
}

struct Write {
  std::string section, key, value;
};

struct Probe {
  std::string section, key;
};

void CheckRead(const std::string& got, const char* what) {
  if (got.size() > kProfileValueMax && got != kDefault) Fail("%s read %zu bytes", what, got.size());
}

}  // namespace
}  // namespace ps::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ps::fuzz;
  using ps::host::ProfileReader;
  using ps::host::ProfileWriter;
  if (size > (1 << 20)) return -1;
  Control control(data, size);
  const std::string& content = control.Content();

  // Names from the content first, so that the probes meet what the file holds.
  std::vector<std::string> sections;
  std::vector<std::string> keys;
  CollectNames(content, sections, keys);
  for (const char* s : {"Point", " main ", "BOSS", "Po]int", "", "New section"}) sections.emplace_back(s);
  for (const char* k : {"Addr", "InstallDir", " name\t", "SESSIONPAS", "", "k"}) keys.emplace_back(k);

  std::vector<Write> writes(1 + control.Byte() % 4);
  for (Write& w : writes) {
    w.section = control.Pick(sections);
    w.key = control.Pick(keys);
    w.value = control.Pick(kValues);
  }
  std::vector<Probe> probes;
  for (std::size_t s = 0; s < sections.size() && s < 5; ++s) {
    for (std::size_t k = 0; k < keys.size() && k < 5; ++k) probes.push_back({sections[s], keys[k]});
  }
  for (const Write& w : writes) probes.push_back({w.section, w.key});

  ProfileText text(content);
  std::vector<std::string> reads;
  for (const Probe& p : probes) {
    reads.push_back(text.ReadString(p.section, p.key, kDefault));
    CheckRead(reads.back(), "a probe");
  }

  // In memory, one write at a time.
  for (const Write& w : writes) {
    const std::string before = text.Bytes();
    text.WriteString(w.section, w.key, w.value);
    const std::string after = text.Bytes();
    if (IsUtf16(content)) {
      if (!IsUtf16(after) || after.size() % 2 != content.size() % 2 ||
          (content.size() % 2 != 0 && after.back() != content.back())) {
        Fail("a write to a UTF-16 file left no UTF-16 file: \"%s\"", Escaped(after.substr(0, 64)).c_str());
      }
    }
    CheckOneSplice(View(before), View(after));

    const bool wellFormed = SectionWritable(w.section) && KeyWritable(w.key);
    if (wellFormed) {
      const std::string expected = ReadAfterWrite(View(before), w.section, w.key, w.value);
      const std::string got = text.ReadString(w.section, w.key, kDefault);
      if (got != expected) {
        Fail("[%s] %s=\"%s\" reads back as \"%s\", not \"%s\"", Escaped(w.section).c_str(),
             Escaped(w.key).c_str(), Escaped(w.value).c_str(), Escaped(got).c_str(),
             Escaped(expected).c_str());
      }
      const std::string respelled =
          text.ReadString(" " + AsciiUpper(w.section) + "\t", "\t" + AsciiUpper(w.key) + " ", kDefault);
      if (respelled != expected)
        Fail("the names in other letter case read \"%s\"", Escaped(respelled).c_str());
    }
    for (std::size_t i = 0; i < probes.size(); ++i) {
      const Probe& p = probes[i];
      std::string now = text.ReadString(p.section, p.key, kDefault);
      CheckRead(now, "a probe");
      // Names with line ends or '=' may make lines of their own: no promise for the rest.
      if (wellFormed && !(SameName(p.section, w.section) && SameName(p.key, w.key)) && now != reads[i]) {
        Fail("writing [%s] %s changed [%s] %s from \"%s\" to \"%s\"", Escaped(w.section).c_str(),
             Escaped(w.key).c_str(), Escaped(p.section).c_str(), Escaped(p.key).c_str(),
             Escaped(reads[i]).c_str(), Escaped(now).c_str());
      }
      reads[i] = std::move(now);
    }
  }

  // Through files: single writes, and all of them in one Store.
  const TempDir dir(TempRoot(), "ps-fuzz-profile");
  const std::string single = dir / "SINGLE.INI";
  const std::string batch = dir / "BATCH.INI";
  WriteWholeFile(single, content);
  WriteWholeFile(batch, content);
  {
    ProfileReader reader(single);
    ProfileText original(content);
    for (const Probe& p : probes) {
      if (reader.ReadString(p.section, p.key, kDefault) != original.ReadString(p.section, p.key, kDefault)) {
        Fail("the file reader and the text disagree on [%s] %s", Escaped(p.section).c_str(),
             Escaped(p.key).c_str());
      }
    }
  }
  ProfileWriter writer(batch);
  for (const Write& w : writes) {
    if (!ps::host::WriteProfileString(single, w.section, w.key, w.value)) Fail("WriteProfileString failed");
    writer.WriteString(w.section, w.key, w.value);
  }
  if (!writer.Store()) Fail("Store failed: error %d", writer.Error());
  const std::string singleBytes = ReadWholeFile(single);
  const std::string batchBytes = ReadWholeFile(batch);
  if (singleBytes != text.Bytes()) Fail("single file writes differ from the writes in memory");
  if (batchBytes != text.Bytes()) Fail("one Store differs from the writes in memory");
  for (const Write& w : writes) {
    if (ps::host::GetProfileString(batch, w.section, w.key, kDefault) !=
        text.ReadString(w.section, w.key, kDefault)) {
      Fail("GetProfileString and the text disagree on [%s] %s", Escaped(w.section).c_str(),
           Escaped(w.key).c_str());
    }
  }
  const std::vector<std::string> left = Names(dir.Path());
  if (std::set<std::string>(left.begin(), left.end()) != std::set<std::string>{"SINGLE.INI", "BATCH.INI"}) {
    Fail("the folder holds %zu files after the stores", left.size());
  }
  return 0;
}
