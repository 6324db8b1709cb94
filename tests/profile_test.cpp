#include "host/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace ps::host {
namespace {

namespace fs = std::filesystem;

struct ReadCase {
  const char* what;
  std::string file;
  const char* section;
  const char* key;
  std::string expected;  // "DEF" is the default passed in
};

TEST(Profile, ReadsWithTheWindowsRules) {
  const std::string longValue(3000, 'a');
  std::string high;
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProfileText(c.file).ReadString(c.section, c.key, "DEF"), c.expected) << c.what;
  }
}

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
      {"an existing key: that one line, its line end kept", "; c\n[point]\n  ADDR = old \nName=n\n", "Point",
       "Addr", "new", "; c\n[point]\nAddr=new\nName=n\n"},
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
      {"CR, LF and NUL never reach the file", "", "P", "K", std::string("a\r\nb\nc\rd\0e", 10),
       "[P]\r\nK=abcde\r\n"},
      {"bytes are written as they are", "", "P", "K", "\xC8\xE2\xE0\xED \x98\xFF",
       "[P]\r\nK=\xC8\xE2\xE0\xED \x98\xFF\r\n"},
  };
  for (const auto& c : cases) {
    ProfileText text(c.before);
    text.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(text.Bytes(), c.after) << c.what;
  }
}

// The same writes, stored one at a time and all at once, give the same file.
TEST(Profile, OneStoreEqualsSuccessiveSingleWrites) {
  const test::TempDir dir;
  const std::string original =
      "; my settings\n\n[extra]\nfoo = bar\n[POINT]\r\nADDR = "
      "1:2/3.4\r\nCustom=1\r\n\r\n\r\n[Modem]\rPort=3\r"
      "[Point]\r\nName=second section\r\nNoKeyLine";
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
  for (const auto& w : writes) ASSERT_TRUE(WriteProfileString(single, w[0], w[1], w[2]));
  ProfileWriter writer(batch);
  for (const auto& w : writes) writer.WriteString(w[0], w[1], w[2]);
  ASSERT_TRUE(writer.Store());
  EXPECT_EQ(test::ReadFile(batch), test::ReadFile(single));
  EXPECT_EQ(GetProfileString(batch, "point", "name", "DEF"), "again");
  EXPECT_EQ(GetProfileString(batch, "aka_point", "sessionpas", "DEF"), "s");
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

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
  ASSERT_TRUE(WriteProfileString(link, "P", "K", "2"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test::ReadFile(real), "[P]\r\nK=2\r\n");
  EXPECT_EQ(ModeOf(real), 0640u);
}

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
  const auto before = Entries(dir.Str());

  const std::vector<std::string> paths = {dir / "missing/KIT.INI", readOnly, dir / "plain/KIT.INI",
                                          dir / "folder.ini",      dangling, ""};
  for (const auto& path : paths) {
    ProfileWriter writer(path);
    writer.WriteString("P", "K", "new");
    EXPECT_FALSE(writer.Store()) << path;
    EXPECT_NE(writer.Error(), 0) << path;
  }
  EXPECT_EQ(test::ReadFile(readOnly), old);
  EXPECT_EQ(Entries(dir.Str()), before);
}

TEST(Profile, WhatCannotBeReadGivesTheDefaults) {
  const test::TempDir dir;
  const std::string fifo = dir / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir / "folder.ini");
  for (const std::string& path : {dir / "missing.ini", dir / "folder.ini", fifo, std::string("/dev/zero")}) {
    EXPECT_EQ(GetProfileString(path, "P", "K", "DEF"), "DEF") << path;
  }
}

}  // namespace
}  // namespace ps::host
