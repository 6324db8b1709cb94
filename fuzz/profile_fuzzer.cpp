// The profile file reader and writer (KIT.INI) on any file content: a few keys are read,
// written and read back, in memory and through files. Checked:
// - a written key reads back as its value after the documented normalisation (line ends
//   and NULs dropped, blanks trimmed, one pair of quotes removed, 2047 bytes at most),
//   also when the query spells the names in other letter case and with blanks around;
// - a write changes one place of the file: it replaces the content of at most one line or
//   inserts, and every other byte stays; keys of other sections and other keys read as
//   before;
// - a read never returns more than 2047 bytes, and the default when the key is missing;
// - the file functions agree with the text in memory, and one Store of several writes
//   gives the file that single writes give.
#include <set>
#include <string>
#include <vector>

#include "fuzz/control.h"
#include "fuzz/fuzz_support.h"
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

// What reading back a written value gives.
std::string Normalised(std::string_view value) {
  std::string clean;
  for (const char c : value) {
    if (c != '\r' && c != '\n' && c != '\0') clean += c;
  }
  std::string_view v = Trim(clean);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v.substr(0, kProfileValueMax));
}

// Section names ("[name]") and key names ("name=") that the content holds, so that the
// writes and probes meet existing sections and keys.
void CollectNames(const std::string& content, std::vector<std::string>& sections,
                  std::vector<std::string>& keys) {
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
    CheckOneSplice(before, text.Bytes());

    const bool wellFormed = SectionWritable(w.section) && KeyWritable(w.key);
    if (wellFormed) {
      const std::string expected = Normalised(w.value);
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
