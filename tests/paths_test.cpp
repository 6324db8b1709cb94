#include "host/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

TEST(Paths, WindowsDirIsWindirElseHome) {
  struct Case {
    const char* what;
    std::optional<std::string> windir, home;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"WINDIR set", "/srv/win", "/home/u", "/srv/win"},
      {"WINDIR not set", std::nullopt, "/home/u", "/home/u"},
      {"WINDIR empty counts as not set", "", "/home/u", "/home/u"},
      {"neither", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const test::ScopedEnv windir("WINDIR", c.windir);
    const test::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(WindowsDir(), c.expected) << c.what;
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
