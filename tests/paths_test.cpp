#include "host/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/codepage.h"
#include "tests/test_support.h"

namespace ps::host {
namespace {

namespace fs = std::filesystem;

// A package whose folders and files are spelled otherwise than the fixed tails.
TEST(Paths, PackagePathFindsNamesWithoutRegardToCase) {
  const test::TempDir dir;
  fs::create_directories(dir / "t-mail");
  fs::create_directories(dir / "Golded");
  fs::create_directories(dir / "DATA");
  fs::create_directories(dir / "Data");
  test::WriteFile(dir / "t-mail/T-Mail.Ctl", "x");
  test::WriteFile(dir / "Golded/GOLDED.CFG", "x");
  const std::string base = dir.Str();
  struct Case {
    const char* tail;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"\\T-MAIL\\T-MAIL.CTL", base + "/t-mail/T-Mail.Ctl"},
      {"\\t-mail", base + "/t-mail"},
      {"\\golded\\golded.cfg", base + "/Golded/GOLDED.CFG"},
      {"\\GOLDED\\GOLDED.CFG", base + "/Golded/GOLDED.CFG"},
      {"\\T-MAIL\\NEW.TXT", base + "/t-mail/NEW.TXT"},  // a file not made yet keeps its spelling
      {"\\ECHO\\MSG", base + "/ECHO/MSG"},              // so does a missing folder
      {"\\Data", base + "/Data"},                       // an exact match wins
      {"\\DATA", base + "/DATA"},
  };
  for (const auto& c : cases) EXPECT_EQ(PackagePath(base, c.tail), c.expected) << c.tail;
  // Nothing is added or removed between the directory and the tail.
  EXPECT_EQ(PackagePath(base + "/", "\\T-MAIL\\T-MAIL.CTL"), base + "//t-mail/T-Mail.Ctl");
}

TEST(Paths, ProgramDirIsTheFolderOfTheRunningProgram) {
  const std::string expected = fs::canonical(PS_BINARY_DIR).string() + "/";
  EXPECT_EQ(ProgramDir(), expected);
}

// The home folder the password database gives this user.
std::string PasswordDatabaseHome() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

TEST(Paths, WindowsDirIsWindirElseTheHomeFolder) {
  const std::string pwHome = PasswordDatabaseHome();
  ASSERT_FALSE(pwHome.empty()) << "this user has no entry in the password database";
  struct Case {
    const char* what;
    std::optional<std::string> windir, home;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"WINDIR set", "/srv/win", "/home/u", "/srv/win"},
      {"WINDIR not set", std::nullopt, "/home/u", "/home/u"},
      {"WINDIR empty counts as not set", "", "/home/u", "/home/u"},
      // Not "" (which would make the settings file /KIT.INI): the user's home all the same.
      {"neither", std::nullopt, std::nullopt, pwHome},
      {"both empty", "", "", pwHome},
  };
  for (const auto& c : cases) {
    const test::ScopedEnv windir("WINDIR", c.windir);
    const test::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(WindowsDir(), c.expected) << c.what;
    EXPECT_EQ(HomeDir(), c.home && !c.home->empty() ? *c.home : pwHome) << c.what;
  }
}

TEST(Paths, InstallFolderIsAbsolute) {
  const std::string cwd = "/work/dir", home = "/home/u";
  struct Case {
    std::string text, expected;
  };
  const std::vector<Case> cases = {
      {"/srv/point", "/srv/point"},  // absolute: as it is
      {"/srv/point/", "/srv/point/"},
      {"/", "/"},
      {"", ""},  // nothing to resolve
      {"kit", cwd + "/kit"},
      {"fido/point", cwd + "/fido/point"},
      {"./kit", cwd + "/./kit"},
      {"../kit", cwd + "/../kit"},
      // Windows paths of a settings file made on Windows: below the home folder.
      {"C:\\KIT", home + "/KIT"},
      {"D:\\FIDO\\POINT", home + "/FIDO/POINT"},
      {"c:\\fido\\point\\", home + "/fido/point"},
      {"E:/fido//point", home + "/fido/point"},
      {"C:\\", home},
      {"C:", home},
      {"C:\\Фидо", home + "/Фидо"},
      // No drive root: a name with a colon in it, relative as any other.
      {"C:KIT", cwd + "/C:KIT"},
      {"1:\\KIT", cwd + "/1:\\KIT"},
      // The home folder as a shell writes it (the hint for an empty box suggests it).
      {"~/fido-point", home + "/fido-point"},
      {"~", home},
      {"~/", home},
      // Another user's home folder is not looked up; a tilde elsewhere is a letter.
      {"~root/kit", cwd + "/~root/kit"},
      {"kit~/a", cwd + "/kit~/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(InstallFolder(c.text, cwd, home), c.expected) << c.text;
  EXPECT_EQ(InstallFolder("kit", "/", home), "/kit");
  EXPECT_EQ(InstallFolder("C:\\KIT", cwd, "/"), "/KIT");
  EXPECT_EQ(InstallFolder("kit", "", home), "kit") << "no current directory known: left as it is";
  EXPECT_EQ(InstallFolder("~/kit", cwd, ""), cwd + "/~/kit") << "no home folder known: a relative path";

  // The process's own current directory and home folder.
  const test::TempDir dir;
  const test::CurrentDirGuard cwdGuard(dir.Str());
  ASSERT_TRUE(cwdGuard.Ok());
  const test::ScopedEnv homeEnv("HOME", "/home/someone");
  EXPECT_EQ(InstallFolder("kit"), CurrentDir() + "/kit");
  EXPECT_EQ(InstallFolder("C:\\KIT"), "/home/someone/KIT");
  EXPECT_EQ(InstallFolder("~/kit"), "/home/someone/kit");
}

// A path from the system as the text of an answer: as Windows-1251 where that names it,
// else by a drive path when it lies in the home folder, else not at all. The text always
// leads back to the path.
TEST(Paths, AnswerTextNamesThePathItCameFrom) {
  const std::string home = "/home/h日本";
  const struct {
    std::string path, home;
    std::optional<std::string> text;
  } cases[] = {
      {"/srv/point", home, "/srv/point"},
      {"/home/Иван/fido-point", "/home/Иван", A("/home/Иван/fido-point")},
      {home + "/fido-point", home, "C:\\fido-point"},
      {home + "/fido/point", home + "/", "C:\\fido\\point"},
      {home + "/Фидо", home, A("C:\\Фидо")},
      {home, home, "C:\\"},
      {home + "/東京", home, std::nullopt},   // its own name cannot be held either
      {home + "x/fido", home, std::nullopt},  // not in the home folder, only beside it
      {"/srv/日本", home, std::nullopt},
      {home + "/fido", "", std::nullopt},    // no home folder known
      {"/srv/caf\xE9", home, std::nullopt},  // a byte that is no UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto text = AnswerTextFromFsPath(c.path, c.home);
    EXPECT_EQ(text, c.text);
    if (text) {
      EXPECT_EQ(fs::path(InstallFolder(FsPath(*text), "/cwd", c.home)).lexically_normal(),
                fs::path(c.path).lexically_normal());
    }
  }
}

TEST(Paths, IsRegularFileAcceptsOnlyFiles) {
  const test::TempDir dir;
  test::WriteFile(dir / "file", "x");
  EXPECT_TRUE(IsRegularFile(dir / "file"));
  EXPECT_FALSE(IsRegularFile(dir.Str()));
  EXPECT_FALSE(IsRegularFile(dir / "missing"));
  EXPECT_FALSE(IsRegularFile(""));
}

}  // namespace
}  // namespace ps::host
