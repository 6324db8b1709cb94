/*
 * Checks the settings-file code: ProfileText holds a file's bytes, ReadString and WriteString find
 * sections and keys by the Windows rules, and Bytes gives back the file with only the written
 * values changed. A leading UTF-8 or UTF-16LE mark sets the encoding, and values are read and
 * written as Windows-1251 text either way. ProfileWriter keeps the writes for one path and Store
 * saves them at once, through a new file or, when none can be made, by rewriting the file in
 * place; WriteProfileString and GetProfileString write or read one value. Stores keep the file's
 * mode and links, and a failed one leaves the file unchanged.
 */
#include "host/profile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/codepage.h"

#include "tests/test_support.h"

namespace ps::host {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// One read: the file's bytes, the section and key asked for, and the value expected, which is
// "DEF" where the read falls back to the default.
struct ReadCase {
  const char* what;
  std::string file;
  std::string section;
  std::string key;
  std::string expected;  // "DEF" is the default passed in
};

TEST(Profile, ReadsWithTheWindowsRules) {
  // Longer than the 2047-byte limit, so the case that reads it expects only the first 2047 of its
  // 3000 bytes.
  const std::string longValue(3000, 'a');
  std::string high;
  // Every byte from 0x80 to 0xFF, 128 in all, to show that none of them is trimmed or changed,
  // 0xA0 included.
  for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
  const std::vector<ReadCase> cases = {
      {"names ignore letter case", "[point]\r\naddr=1:2/3.4\r\n", "Point", "Addr", "1:2/3.4"},
      {"query ignores letter case", "[Point]\r\nAddr=x\r\n", "POINT", "ADDR", "x"},
      {"blanks around names in the file", "  [ Point ]  \r\n\t Addr \t= x\r\n", "Point", "Addr", "x"},
      {"blanks around names in the query", "[Point]\r\nAddr=x\r\n", " Point ", " Addr\t", "x"},
      {"text after the last ] is ignored", "[Point] old settings\r\nAddr=x\r\n", "Point", "Addr", "x"},
      {"the name ends at the last ]", "[Po]int]\r\nAddr=x\r\n", "Po]int", "Addr", "x"},
      {"[NoClose is no header", "[Point]\r\n[NoClose\r\nAddr=x\r\n", "Point", "Addr", "x"},
      {"[NoClose is no section", "[NoClose\r\nAddr=x\r\n", "NoClose", "Addr", "DEF"},
      {"value trimmed of blanks, tabs, VT, FF, Ctrl-Z", "[P]\r\nK= \t\v\f\x1Ax \x1A y\x1A\f\v\t \r\n", "P",
       "K", "x \x1A y"},
      {"one pair of double quotes removed", "[P]\r\nK=\" x y \"\r\n", "P", "K", " x y "},
      {"one pair of single quotes removed", "[P]\r\nK='x'\r\n", "P", "K", "x"},
      {"only one pair", "[P]\r\nK=\"\"x\"\"\r\n", "P", "K", "\"x\""},
      {"unequal quotes stay", "[P]\r\nK=\"x'\r\n", "P", "K", "\"x'"},
      {"a lone quote stays", "[P]\r\nK=\"\r\n", "P", "K", "\""},
      {"empty quotes give empty", "[P]\r\nK=\"\"\r\n", "P", "K", ""},
      {"key= is empty, not the default", "[P]\r\nK=\r\n", "P", "K", ""},
      {"key= with blanks is empty", "[P]\r\nK=  \t\r\n", "P", "K", ""},
      {"a line without = is no key", "[P]\r\nK\r\n", "P", "K", "DEF"},
      {"the value begins after the first =", "[P]\r\nK==x=y\r\n", "P", "K", "=x=y"},
      {"; at the start makes a comment", "[P]\r\n;K=x\r\n", "P", "K", "DEF"},
      {"; with blanks before it makes a comment", "[P]\r\n  ;K=x\r\n", "P", "K", "DEF"},
      {"; inside a value stays", "[P]\r\nK=a ; b\r\n", "P", "K", "a ; b"},
      {"the first of two keys wins", "[P]\r\nK=1\r\nk=2\r\n", "P", "K", "1"},
      {"only the first of two sections", "[P]\r\nA=1\r\n[Q]\r\n[p]\r\nK=2\r\n", "P", "K", "DEF"},
      {"a key before any section belongs to none", "K=x\r\n[P]\r\n", "P", "K", "DEF"},
      {"the next header ends the section", "[P]\r\n[Q]\r\nK=x\r\n", "P", "K", "DEF"},
      {"LF ends a line", "[P]\nA=1\nK=lf\n", "P", "K", "lf"},
      {"a lone CR ends a line", "[P]\rA=1\rK=cr\r", "P", "K", "cr"},
      {"mixed line ends", "[P]\n\r\r\nK=x\rL=y\n", "P", "L", "y"},
      {"no line end at the end", "[P]\r\nK=x", "P", "K", "x"},
      {"missing section", "[P]\r\nK=x\r\n", "Q", "K", "DEF"},
      {"missing key", "[P]\r\nK=x\r\n", "P", "L", "DEF"},
      {"empty file", "", "P", "K", "DEF"},
      {"values end after 2047 bytes", "[P]\r\nK=" + longValue + "\r\n", "P", "K", longValue.substr(0, 2047)},
      {"quotes are removed before the limit", "[P]\r\nK=\"" + longValue.substr(0, 2047) + "\"\r\n", "P", "K",
       longValue.substr(0, 2047)},
      {"bytes 0x80-0xFF stay, 0xA0 at the ends too", "[P]\r\nK=\xA0" + high + "\xA0\r\n", "P", "K",
       "\xA0" + high + "\xA0"},
      {"a value ends at a NUL", "[P]\r\nK=2:5020/\0 9.9\r\n"s, "P", "K", "2:5020/"},
      {"blanks before the NUL stay", "[P]\r\nK= a \0b\r\n"s, "P", "K", "a "},
      {"quotes are removed from what the NUL leaves", "[P]\r\nK=\"a\"\0\"\r\n"s, "P", "K", "a"},
      {"a NUL first gives an empty value", "[P]\r\nK=\0x\r\nL=y\r\n"s, "P", "K", ""},
  };
  // Each case parses its own ProfileText, so no case sees another's file.
  for (const auto& c : cases) {
    EXPECT_EQ(ProfileText(c.file).ReadString(c.section, c.key, "DEF"), c.expected) << c.what;
  }
}

// One write: the bytes before it, the section, key and value written, and the bytes that Bytes
// must give after it.
struct WriteCase {
  const char* what;
  std::string before;
  const char* section;
  const char* key;
  std::string value;
  std::string after;
};

TEST(Profile, WritesChangeOnlyWhatTheyMust) {
  const std::vector<WriteCase> cases = {
      {"a new file", "", "Point", "Addr", "x", "[Point]\r\nAddr=x\r\n"},
      {"an existing key: only its value, the spelling and blanks around it kept",
       "; c\n[point]\n  ADDR = old \nName=n\n", "Point", "Addr", "new",
       "; c\n[point]\n  ADDR = new \nName=n\n"},
      {"the quotes around an existing value stay", "[P]\r\nkEy = \"old value\"\t\r\n", "P", "Key", "n",
       "[P]\r\nkEy = \"n\"\t\r\n"},
      {"an empty value is filled in after the blanks", "[P]\r\nK=  \r\n", "P", "K", "x", "[P]\r\nK=  x\r\n"},
      {"what follows a NUL stays", "[P]\r\nK=old\0tail\r\n"s, "P", "K", "new", "[P]\r\nK=new\0tail\r\n"s},
      {"the last line without a line end", "[P]\r\nK = old", "P", "K", "new", "[P]\r\nK = new"},
      {"a missing key after the section's last non-blank line",
       "[Point]\r\nName=n\r\n\r\n[Boss]\r\nName=b\r\n", "Point", "Addr", "x",
       "[Point]\r\nName=n\r\nAddr=x\r\n\r\n[Boss]\r\nName=b\r\n"},
      {"a comment counts as non-blank", "[Point]\r\n; c\r\n\r\n", "Point", "Addr", "x",
       "[Point]\r\n; c\r\nAddr=x\r\n\r\n"},
      {"a missing key where the file lacks a last line end", "[Point]\r\nName=n", "Point", "Addr", "x",
       "[Point]\r\nName=n\r\nAddr=x\r\n"},
      {"a missing key after a lone header", "[Point]", "Point", "Addr", "x", "[Point]\r\nAddr=x\r\n"},
      {"a missing section at the end, no blank line", "[Main]\r\nA=1\r\n", "Point", "Addr", "x",
       "[Main]\r\nA=1\r\n[Point]\r\nAddr=x\r\n"},
      {"a line end first where the file lacks one", "[Main]\nA=1", "Point", "Addr", "x",
       "[Main]\nA=1\r\n[Point]\r\nAddr=x\r\n"},
      {"a lone CR is a line end", "[Main]\rA=1\r", "Point", "Addr", "x",
       "[Main]\rA=1\r[Point]\r\nAddr=x\r\n"},
      {"the first of two sections gets the key", "[Point]\r\nName=n\r\n[Boss]\r\n[POINT]\r\nAddr=old\r\n",
       "Point", "Addr", "x", "[Point]\r\nName=n\r\nAddr=x\r\n[Boss]\r\n[POINT]\r\nAddr=old\r\n"},
      {"the first of two keys is replaced", "[P]\nA=1\nA=2\n", "P", "A", "x", "[P]\nA=x\nA=2\n"},
      {"a line without = is no key and stays", "[Point]\r\nAddr\r\n", "Point", "Addr", "x",
       "[Point]\r\nAddr\r\nAddr=x\r\n"},
      {"an empty value", "[Modem]\r\nOutLine=123\r\n", "Modem", "OutLine", "", "[Modem]\r\nOutLine=\r\n"},
      {"CR and LF never reach the file, a NUL ends the value", "", "P", "K", "a\r\nb\nc\rd\0e"s,
       "[P]\r\nK=abcd\r\n"},
      {"bytes are written as they are", "", "P", "K", "\xC8\xE2\xE0\xED \x98\xFF",
       "[P]\r\nK=\xC8\xE2\xE0\xED \x98\xFF\r\n"},
  };
  // A fresh text for each case, with exactly one write, so any difference from after comes from
  // that write.
  for (const auto& c : cases) {
    ProfileText text(c.before);
    text.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(text.Bytes(), c.after) << c.what;
  }
}

// The same writes, stored one at a time and all at once, give the same file.
TEST(Profile, OneStoreEqualsSuccessiveSingleWrites) {
  const test::TempDir dir;
  // Mixed LF, CRLF and lone-CR line ends, a comment, blank lines, the same section twice in other
  // letter case, and a last line with neither '=' nor a line end, so the writes meet each of
  // these.
  const std::string original =
      "; my settings\n\n[extra]\nfoo = bar\n[POINT]\r\nADDR = "
      "1:2/3.4\r\nCustom=1\r\n\r\n\r\n[Modem]\rPort=3\r"
      "[Point]\r\nName=second section\r\nNoKeyLine";
  // Point/Name is written twice, so the later value must win in both files; NoKeyLine matches no
  // header, so that write adds a new section.
  const std::vector<std::vector<std::string>> writes = {
      {"Main", "InstallDir", "C:\\KIT"},
      {"Point", "Name", "n"},
      {"Point", "Addr", "2:5020/1.1"},
      {"Point", "UTC", "+3"},
      {"Boss", "Name", "b"},
      {"Modem", "Country", "7"},
      {"Modem", "Port", "2"},
      {"AKA_POINT", "Addr", "a"},
      {"AKA_BOSS", "Name", "c"},
      {"AKA_POINT", "SessionPas", "s"},
      {"Point", "Name", "again"},
      {"NoKeyLine", "K", "v"},
  };
  const std::string single = dir / "single.ini";
  const std::string batch = dir / "batch.ini";
  test::WriteFile(single, original);
  test::WriteFile(batch, original);
  // WriteProfileString reads and stores the file once per write, twelve times in all; the writer
  // below keeps the writes and stores once.
  for (const auto& w : writes) ASSERT_TRUE(WriteProfileString(single, w[0], w[1], w[2]));
  ProfileWriter writer(batch);
  for (const auto& w : writes) writer.WriteString(w[0], w[1], w[2]);
  ASSERT_TRUE(writer.Store());
  // Byte for byte, not only the values read back.
  EXPECT_EQ(test::ReadFile(batch), test::ReadFile(single));
  // Section and key names ignore letter case on read, and the read finds the value of the second
  // write to Point/Name.
  EXPECT_EQ(GetProfileString(batch, "point", "name", "DEF"), "again");
  EXPECT_EQ(GetProfileString(batch, "aka_point", "sessionpas", "DEF"), "s");
}

// Random files and writes: one parse that keeps all the writes gives the same bytes, and
// reads the same values, as parsing the file again after every single write.
TEST(Profile, WritesKeptBesideTheParsedFileEqualRewritingTheFileEachTime) {
  // A fixed seed: every run draws the same files and writes, so a failure repeats.
  std::mt19937 random(20240607);
  // A reference into the vector, picked by the generator's number modulo its size.
  const auto pick = [&random](const std::vector<std::string>& from) -> const std::string& {
    return from[random() % from.size()];
  };
  // Line fragments that exercise the read rules: headers with blanks, trailing text or a ']'
  // inside, an unclosed header, quoted and empty values, a comment, a NUL inside a value, blank
  // and junk lines, a doubled '='.
  const std::vector<std::string> lines = {"[P]",  "[ p ] old", "[Q]",   "[NoClose", "K=1",     " k = \"q\" ",
                                          "L=",   "L=2",       "; K=c", "M='x",     "N=a\0b"s, "",
                                          "  \t", "junk",      "K==x",  "[R]x]",    "O = v "};
  // The empty end lets two fragments run together into one line.
  const std::vector<std::string> ends = {"\r\n", "\n", "\r", ""};
  const std::vector<std::string> sections = {"P", " p", "Q", "R", "S", "NoClose", "R]x"};
  const std::vector<std::string> keys = {"K", "k ", "L", "M", "N", "O", "New"};
  const std::vector<std::string> values = {"v", "", " b ", "\"q\"", "x\0y"s, "a\r\nb", "'", "\xC8\xE2"};
  for (int round = 0; round < 600; ++round) {
    // Of the six outcomes, 0 gives the UTF-8 mark, 1 turns the file into UTF-16LE, and the other
    // four leave it Windows-1251.
    const auto encoding = random() % 6;
    std::string file = encoding == 0 ? "\xEF\xBB\xBF" : "";
    // Zero to eight lines, each with a random end.
    for (int n = static_cast<int>(random() % 9); n > 0; --n) file += pick(lines) + pick(ends);
    if (encoding == 1) {
      // UTF-16LE: each byte as the character of that number, now and then an odd last byte.
      std::string units = "\xFF\xFE";
      // Each byte becomes that byte followed by a zero byte: 'K' gives 4B 00, and 0xC8 gives C8
      // 00, the character U+00C8.
      for (const char c : file) units += {c, '\0'};
      // In a third of these rounds a lone last byte makes the length odd.
      if (random() % 3 == 0) units += 'z';
      file = std::move(units);
    }
    // batch parses the file once and keeps every write; sequential holds the bytes as reparsed
    // after each single write, as when each write is stored to the file.
    ProfileText batch(file);
    std::string sequential = file;
    for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n) {
      const std::string& section = pick(sections);
      const std::string& key = pick(keys);
      const std::string& value = pick(values);
      batch.WriteString(section, key, value);
      ProfileText single(sequential);
      single.WriteString(section, key, value);
      sequential = single.Bytes();
      // A random read after each write must agree between the kept text and a fresh parse of the
      // rewritten bytes.
      const std::string& readSection = pick(sections);
      const std::string& readKey = pick(keys);
      EXPECT_EQ(batch.ReadString(readSection, readKey, "DEF"),
                ProfileText(sequential).ReadString(readSection, readKey, "DEF"))
          << ::testing::PrintToString(file) << " " << readSection << "/" << readKey;
    }
    // After all of a round's one to six writes, the bytes must be the same.
    ASSERT_EQ(batch.Bytes(), sequential) << ::testing::PrintToString(file);
  }
}

// Names that the written lines do not give back when the file is read again (a line end
// in a name, a key with '=' or one that reads as a comment or a header): the text in memory
// still holds just what its bytes say, so that later reads and writes, and one Store of
// them all, go as with the file rewritten after every write.
TEST(Profile, NamesThatDoNotReadBackActAsInTheRewrittenFile) {
  // A section and key whose written line does not read back as the same name.
  struct NameCase {
    const char* what;
    std::string section, key;
  };
  const std::vector<NameCase> cases = {
      {"line end in the section", "New\r\nP", "K"},
      {"line end in the key", "P", "K\nJ"},
      {"'=' in the key", "P", "K=J"},
      {"comment key", "P", "; K"},
      {"header key", "P", "[Q]"},
      {"line end in a new section", "A\nB", "K"},
  };
  // Both sections hold K, so a write that lands in the wrong one, or a line that reads as a
  // header, shows in the reads.
  const std::string file = "[P]\r\nK=1\r\n[Q]\r\nK=2\r\n";
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    ProfileText batch(file);
    std::string sequential = file;
    // Two writes of the same names: the second must find, or fail to find, the line the first
    // wrote, just as a reparse of the bytes does.
    for (const char* value : {"x", "y"}) {
      batch.WriteString(c.section, c.key, value);
      ProfileText single(sequential);
      single.WriteString(c.section, c.key, value);
      sequential = single.Bytes();
      ASSERT_EQ(batch.Bytes(), sequential);
      // A parse of the bytes alone, as the stored file would be read later.
      ProfileText reread(sequential);
      // Besides the written names, the sections and keys the written lines could be mistaken for:
      // J and B exist only if a line end split a name.
      for (const auto& [section, key] : std::vector<std::pair<std::string, std::string>>{
               {c.section, c.key}, {"P", "K"}, {"Q", "K"}, {"Q", "J"}, {"B", "K"}}) {
        EXPECT_EQ(batch.ReadString(section, key, "DEF"), reread.ReadString(section, key, "DEF"))
            << ::testing::PrintToString(sequential) << " [" << section << "] " << key;
      }
    }
  }
}

// A file that begins with the UTF-8 byte-order mark is UTF-8, as Windows reads it: values
// come as Windows-1251 ('?' for what it cannot hold) and go back as UTF-8; the mark stays.
// A value written back as it was read keeps its bytes, characters outside Windows-1251
// included; one that reads otherwise is replaced.
TEST(Profile, AFileWithTheUtf8MarkIsReadAndWrittenAsUtf8) {
  const std::string bom = "\xEF\xBB\xBF";
  ProfileText text(bom +
                   "[Point]\r\nName = Иван Петров\r\nPlace=東京\r\nAddr=1:2/3.4\r\n"
                   "[Раздел]\r\nКлюч=значение\r\n");
  EXPECT_EQ(text.FileEncoding(), ProfileText::Encoding::Utf8);
  EXPECT_EQ(text.ReadString("Point", "Addr", "DEF"), "1:2/3.4");
  EXPECT_EQ(text.ReadString("point", "NAME", "DEF"), A("Иван Петров"));
  // Each of the two characters Windows-1251 cannot hold reads as one '?'.
  EXPECT_EQ(text.ReadString("Point", "Place", "DEF"), "??");
  EXPECT_EQ(text.ReadString(A("Раздел"), A("Ключ"), "DEF"), A("значение"));
  EXPECT_EQ(text.ReadString("Point", "UTC", "DEF"), "DEF");

  // The Windows-1251 value is stored as UTF-8, as the expected bytes below show.
  text.WriteString("Point", "Name", A("Пётр"));
  text.WriteString("Point", "Place", text.ReadString("Point", "Place", ""));
  text.WriteString("Point", "UTC", "+3");
  EXPECT_EQ(text.ReadString("Point", "Place", "DEF"), "??");
  text.WriteString(A("Раздел"), A("Ключ"), A("другое"));
  // A new section and key are appended in UTF-8; the byte 0x98 comes out as C2 98, the character
  // of that number.
  text.WriteString("Boss", A("Имя"), A("Босс") + "\x98");
  EXPECT_EQ(text.Bytes(), bom +
                              "[Point]\r\nName = Пётр\r\nPlace=東京\r\nAddr=1:2/3.4\r\nUTC=+3\r\n"
                              "[Раздел]\r\nКлюч=другое\r\n"
                              "[Boss]\r\nИмя=Босс\xC2\x98\r\n");

  text.WriteString("Point", "Place", "?");
  EXPECT_NE(text.Bytes().find("\r\nPlace=?\r\n"), std::string::npos);

  // The mark alone: a new section right after it.
  ProfileText empty(bom);
  empty.WriteString("P", "K", A("ж"));
  EXPECT_EQ(empty.Bytes(), bom + "[P]\r\nK=ж\r\n");
  // Without the mark the same bytes are Windows-1251, and a mark further on is no mark.
  ProfileText plain("[Point]\r\nName=Иван\r\n");
  EXPECT_EQ(plain.FileEncoding(), ProfileText::Encoding::Ansi);
  EXPECT_EQ(plain.ReadString("Point", "Name", "DEF"), "Иван");
  EXPECT_EQ(ProfileText("\r\n" + bom + "[P]\r\n").FileEncoding(), ProfileText::Encoding::Ansi);
}

// UTF-16 units as the little-endian bytes of a file.
std::string Le(std::u16string_view units) {
  std::string out;
  for (const char16_t u : units) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}
// The UTF-16LE byte-order mark as it appears in a file.
const std::string kLeMark = "\xFF\xFE";
// The same units big-endian.
std::string Be(std::u16string_view units) {
  std::string out;
  for (const char16_t u : units) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  }
  return out;
}

// A file that begins with FF FE is UTF-16LE, as Windows reads it: values come as
// Windows-1251 ('?' for what it cannot hold, a surrogate pair or an unpaired surrogate
// included), and a byte 0D or 0A inside a character ends no line.
TEST(Profile, AFileWithTheUtf16MarkIsReadAsUtf16) {
  // The comment character U+0D0A is stored as 0A 0D and U+0A0D as 0D 0A, bytes that would end
  // lines if the file were read byte by byte.
  const std::string file = kLeMark + Le(u"; \u0D0A\r\n[Point]\r\nName = Иван Петров\r\nPlace=Ωmega\r\n"
                                        u"Smile=a\U0001F600b\r\nLone=x\xD800y\r\nAddr=1:2/3.4\r\n"
                                        u"[Раздел]\nКлюч=\"значение\"\rAfter=\u0A0D\r\n");
  ProfileText text(file);
  EXPECT_EQ(text.FileEncoding(), ProfileText::Encoding::Utf16Le);
  // Every case but the last two reads this one file; those two build their own.
  const std::vector<ReadCase> cases = {
      {"ASCII", file, "Point", "Addr", "1:2/3.4"},
      {"Cyrillic, names in other case", file, "point", "NAME", A("Иван Петров")},
      {"a character Windows-1251 lacks", file, "Point", "Place", "?mega"},
      {"a surrogate pair is one character", file, "Point", "Smile", "a?b"},
      {"an unpaired surrogate", file, "Point", "Lone", "x?y"},
      {"Cyrillic names, LF and CR line ends", file, A("Раздел"), A("Ключ"), A("значение")},
      {"0A 0D inside a character", file, A("Раздел"), "After", "?"},
      {"missing key", file, "Point", "UTC", "DEF"},
      {"an odd last byte is no text", kLeMark + Le(u"[P]\r\nK=v") + "\x0D", "P", "K", "v"},
      {"the mark alone", kLeMark, "P", "K", "DEF"},
      {"FE FF is no Unicode mark: the bytes are Windows-1251", "\xFE\xFF" + Be(u"[P]\r\nK=v\r\n"), "P", "K",
       "DEF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProfileText(c.file).ReadString(c.section, c.key, "DEF"), c.expected) << c.what;
  }
}

// Writes keep a UTF-16LE file UTF-16LE with its mark; what the write does not change keeps
// its bytes, and a value written as it reads (as a save writes every setting) keeps the
// characters Windows-1251 lacks.
TEST(Profile, WritesKeepAUtf16FileUtf16) {
  const std::u16string name = u"[Point]\r\nName = Иван\r\n";
  const std::u16string rest = u"Lone=x\xD800\r\n\r\n[Modem]\nPort=1";
  // name and rest are spliced into the expected files, so each case shows exactly which part
  // changed.
  const std::u16string file = name + u"Place=Ωmega\r\n" + rest;
  struct Utf16WriteCase {
    const char* what;
    std::string section;
    std::string key;
    std::string value;
    std::u16string after;
  };
  // The Lone case writes "x?", which is what x followed by an unpaired surrogate reads as, so the
  // unpaired unit stays.
  const std::vector<Utf16WriteCase> cases = {
      {"one value replaced", "point", "name", A("Пётр"), u"[Point]\r\nName = Пётр\r\nPlace=Ωmega\r\n" + rest},
      {"a value written as it reads stays", "Point", "Place", "?mega", file},
      {"an unpaired surrogate written as it reads stays", "Point", "Lone", "x?", file},
      {"a value that reads otherwise is replaced", "Point", "Place", "?", name + u"Place=?\r\n" + rest},
      {"a new key after the section's last non-blank line", "Point", A("Город"), A("Киров"),
       name + u"Place=Ωmega\r\nLone=x\xD800\r\nГород=Киров\r\n\r\n[Modem]\nPort=1"},
      {"an LF file's line keeps its LF", "Modem", "Port", "2", file.substr(0, file.size() - 1) + u"2"},
      {"a new section after a line end", A("Босс"), "Name", A("Сергей"),
       file + u"\r\n[Босс]\r\nName=Сергей\r\n"},
  };
  for (const auto& c : cases) {
    // Each case starts from the unchanged UTF-16LE file.
    ProfileText text(kLeMark + Le(file));
    text.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(text.Bytes(), kLeMark + Le(c.after)) << c.what;
  }

  // An odd last byte stays the last byte, after what a write adds.
  ProfileText odd(kLeMark + Le(u"[P]\r\nK=v\r\n") + "\x41");
  // The new section goes before the odd byte 0x41, which stays last.
  odd.WriteString("Q", "K", "w");
  EXPECT_EQ(odd.Bytes(), kLeMark + Le(u"[P]\r\nK=v\r\n[Q]\r\nK=w\r\n") + "\x41");
  // The mark alone: a new section right after it.
  ProfileText empty(kLeMark);
  empty.WriteString("P", "K", A("ж"));
  EXPECT_EQ(empty.Bytes(), kLeMark + Le(u"[P]\r\nK=ж\r\n"));
  // A file with the big-endian mark is Windows-1251: its bytes stay, the key is added in
  // Windows-1251 after them.
  const std::string bigEndian = "\xFE\xFF" + Be(u"[P]\r\n");
  // Read as Windows-1251, the big-endian bytes hold no [P] header, so the write appends a new
  // section with one byte per character.
  ProfileText be(bigEndian);
  be.WriteString("P", "K", "v");
  EXPECT_EQ(be.Bytes(), bigEndian + "[P]\r\nK=v\r\n");

  // Through the file: one Store of several writes, read back.
  const test::TempDir dir;
  const std::string path = dir / "KIT.INI";
  test::WriteFile(path, kLeMark + Le(file));
  // Three writes, one Store: Name is replaced, Place is written as it reads so Ωmega stays, and a
  // new Main section follows the last line, which lacks a line end.
  ProfileWriter writer(path);
  writer.WriteString("Point", "Name", A("Пётр"));
  writer.WriteString("Point", "Place", "?mega");
  writer.WriteString("Main", "InstallDir", "C:\\KIT");
  ASSERT_TRUE(writer.Store()) << writer.Error();
  EXPECT_EQ(test::ReadFile(path),
            kLeMark + Le(u"[Point]\r\nName = Пётр\r\nPlace=Ωmega\r\nLone=x\xD800\r\n\r\n[Modem]\nPort=1\r\n"
                         u"[Main]\r\nInstallDir=C:\\KIT\r\n"));
  // Read back through the file, the value comes as Windows-1251 text.
  EXPECT_EQ(GetProfileString(path, "Main", "InstallDir", "DEF"), "C:\\KIT");
}

// The permission bits of path, setuid, setgid and sticky included; EXPECT rather than ASSERT lets
// it return a value.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the process's umask for a scope and restores the old one when the scope ends; it cannot be
// copied, so the old mask is restored once.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

TEST(Profile, ANewFileIsTheOwnersOnlyWhateverTheUmask) {
  const test::TempDir dir;
  // With no bits masked, a new file gets exactly the mode it is created with, so 0600 comes from
  // the store itself.
  const ScopedUmask open(0);  // as while an archive library has cleared the umask
  const std::string path = dir / "KIT.INI";
  ASSERT_TRUE(WriteProfileString(path, "Boss", "SessionPas", "secret"));
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(test::ReadFile(path), "[Boss]\r\nSessionPas=secret\r\n");
}

TEST(Profile, AnExistingFileKeepsItsModeAndALinkStaysALink) {
  const test::TempDir dir;
  const std::string real = dir / "real.ini";
  const std::string link = dir / "KIT.INI";
  test::WriteFile(real, "[P]\r\nK=1\r\n");
  ::chmod(real.c_str(), 0640);
  fs::create_symlink("real.ini", link);
  // The store follows the link: the target gets the new bytes and keeps 0640, and KIT.INI is still
  // a link.
  ASSERT_TRUE(WriteProfileString(link, "P", "K", "2"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test::ReadFile(real), "[P]\r\nK=2\r\n");
  EXPECT_EQ(ModeOf(real), 0640u);
}

// File names in dir, sorted, so two listings compare equal whatever order the directory gives.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every way a store can fail leaves what was there as it was, and no stray file.
TEST(Profile, AFailedStoreChangesNothing) {
  const test::TempDir dir;
  const std::string old = "[P]\r\nK=old\r\n";
  const std::string readOnly = dir / "readonly.ini";
  test::WriteFile(readOnly, old);
  ::chmod(readOnly.c_str(), 0444);
  const std::string aFile = dir / "plain";
  test::WriteFile(aFile, "x");
  fs::create_directory(dir / "folder.ini");
  const std::string dangling = dir / "dangling.ini";
  fs::create_symlink("nowhere/none.ini", dangling);
  // Taken after the setup, so a temporary file left behind by a failed store shows as an extra
  // name.
  const auto before = Entries(dir.Str());

  // A missing folder, a read-only file, a plain file used as a folder, a folder in the file's
  // place, a link into a missing folder, and an empty path.
  const std::vector<std::string> paths = {dir / "missing/KIT.INI", readOnly, dir / "plain/KIT.INI",
                                          dir / "folder.ini",      dangling, ""};
  for (const auto& path : paths) {
    ProfileWriter writer(path);
    writer.WriteString("P", "K", "new");
    EXPECT_FALSE(writer.Store()) << path;
    // Each store must fail and say why: Error is nonzero.
    EXPECT_NE(writer.Error(), 0) << path;
  }
  EXPECT_EQ(test::ReadFile(readOnly), old);
  EXPECT_EQ(Entries(dir.Str()), before);
}

// A temporary-file maker that always fails: it leaves the name alone, sets errno and returns -1.
int FailToMakeATempFile(std::string&) {
  errno = EACCES;  // as in a folder the user may not write
  return -1;
}

// A folder that takes no new file: an existing writable file is rewritten through itself,
// keeping its inode, mode and link; a file that does not exist yet cannot be made.
TEST(Profile, WhereTheFolderTakesNoNewFileTheFileIsRewrittenInPlace) {
  const test::TempDir dir;
  const std::string real = dir / "real.ini";
  const std::string link = dir / "KIT.INI";
  test::WriteFile(real, "[P]\r\nK=a value longer than the new one\r\n");
  ::chmod(real.c_str(), 0640);
  fs::create_symlink("real.ini", link);
  struct stat before {};
  ASSERT_EQ(::stat(real.c_str(), &before), 0);
  const auto entries = Entries(dir.Str());

  // First shorter, then longer than what the file holds, so the rewrite in place must both shrink
  // and grow it.
  for (const std::string value : {"short", "a value much longer than the one before it"}) {
    ProfileWriter writer(link);
    writer.SetTempFileMaker(FailToMakeATempFile);
    writer.WriteString("P", "K", value);
    writer.WriteString("Q", "L", "x");
    ASSERT_TRUE(writer.Store()) << writer.Error();
    EXPECT_EQ(test::ReadFile(real), "[P]\r\nK=" + value + "\r\n[Q]\r\nL=x\r\n");
  }
  struct stat after {};
  ASSERT_EQ(::stat(real.c_str(), &after), 0);
  // The same inode: the file was rewritten through itself, not replaced by a new one.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ModeOf(real), 0640u);
  EXPECT_TRUE(fs::is_symlink(link));
  // No temporary file or other entry was left behind.
  EXPECT_EQ(Entries(dir.Str()), entries);

  const std::string fresh = dir / "new.ini";
  ProfileWriter writer(fresh);
  writer.SetTempFileMaker(FailToMakeATempFile);
  writer.WriteString("P", "K", "v");
  // With no temporary file the missing file cannot be made, and Error carries the maker's EACCES.
  EXPECT_FALSE(writer.Store());
  EXPECT_EQ(writer.Error(), EACCES);
  EXPECT_FALSE(fs::exists(fresh));
}

// A rewrite in place that fails halfway (here the file may not grow beyond a limit) puts
// the old bytes back, a UTF-16 file's too. Run in a child process, which alone gets the
// limit.
TEST(Profile, AFailedRewriteInPlacePutsTheOldBytesBack) {
  const test::TempDir dir;
  const std::string path = dir / "KIT.INI";
  const std::u16string text = u"[P]\r\nK=old\r\n" + std::u16string(2000, u';') + u"\r\n";
  // The same text twice: each unit narrowed to one byte, and as UTF-16LE with its mark.
  for (const std::string& old : {std::string(text.begin(), text.end()), kLeMark + Le(text)}) {
    test::WriteFile(path, old);
    ::chmod(path.c_str(), 0604);

    // The file-size limit applies per process, so only the child gets it and the test process
    // keeps writing freely.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      // The narrow file is 2014 bytes, so the limit is 2114; the new value adds 997 bytes, giving
      // 3011. As UTF-16LE it is 4030 bytes, the limit is 4130, and 1994 more gives 6024. Either
      // way the rewrite crosses the limit.
      limit.rlim_cur = old.size() + 100;
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
      bool asked = false;
      ProfileWriter writer(path);
      // asked records that the temporary file was tried and refused, so the store took the
      // in-place path.
      writer.SetTempFileMaker([&asked](std::string& name) {
        asked = true;
        return FailToMakeATempFile(name);
      });
      writer.WriteString("P", "K", std::string(1000, 'n'));
      const bool stored = writer.Store();
      ::_exit(!asked ? 4 : stored ? 1 : writer.Error() == EFBIG ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: stored beyond the limit, 2: another error, 3: no limit, 4: not in place";
    // The parent checks that the old bytes and mode are back after the child's failed store.
    EXPECT_EQ(test::ReadFile(path), old);
    EXPECT_EQ(ModeOf(path), 0604u);
  }
}

TEST(Profile, WhatCannotBeReadGivesTheDefaults) {
  const test::TempDir dir;
  const std::string fifo = dir / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir / "folder.ini");
  // A missing file, a folder, a FIFO and a device all read as absent, so the default comes back.
  for (const std::string& path : {dir / "missing.ini", dir / "folder.ini", fifo, std::string("/dev/zero")}) {
    EXPECT_EQ(GetProfileString(path, "P", "K", "DEF"), "DEF") << path;
  }
}

}  // namespace
}  // namespace ps::host
