// What the Debian package and a sysop's habits expect of the programs: each answers
// --version with the version the build sets, debian/changelog names that version, and
// each has a manual page that man formats without a warning and that documents every
// option the program's --help names.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "app/version.h"
#include "tests/install/support.h"
#include "tests/test_support.h"

namespace ps::test {
namespace {

using worker::ProgramRun;
using worker::RunProgram;
using worker::StartProgram;

struct Program {
  const char* name;
  bool window;  // built only with Qt
};
void PrintTo(const Program& program, std::ostream* os) { *os << program.name; }
constexpr Program kPrograms[] = {
    {"pointsmith-unattended", false}, {"pointsmith-pack", false}, {"pointsmith", true}};

class Programs : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    if (GetParam().window && !PS_WINDOW_BUILT) GTEST_SKIP() << "the window is not built";
  }
  std::string Path() const { return std::string(PS_BINARY_DIR) + "/" + GetParam().name; }
  std::string ManualPage() const { return SourceDir() + "/man/" + GetParam().name + ".1"; }
};

TEST_P(Programs, AnswerVersionWithTheBuildsVersion) {
  const ProgramRun run = RunProgram(Path(), {"--version"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, app::VersionLine(GetParam().name));
  EXPECT_EQ(run.err, "");
}

TEST_P(Programs, HaveAManualPageThatManFormatsWithoutAWarning) {
  const std::string man = PS_MAN;
  ASSERT_FALSE(man.empty()) << "man (Debian: man-db) is missing";
  // As lintian checks manual pages.
  const ProgramRun run = RunProgram(man, {"--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", ManualPage()},
                                    {{"LC_ALL", "C.UTF-8"}, {"MANROFFSEQ", ""}, {"MANWIDTH", "80"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("NAME"), std::string::npos);
}

TEST_P(Programs, ManualPageDocumentsEveryOptionOfTheHelp) {
  const std::string page = ReadFile(ManualPage());
  ASSERT_FALSE(page.empty()) << ManualPage();
  for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS", ".SH ENVIRONMENT",
                              ".SH FILES", ".SH EXIT STATUS", ".SH EXAMPLES"}) {
    EXPECT_NE(page.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  }
  const ProgramRun help = RunProgram(Path(), {"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  // Options as the help names them: a dash or two and a word, after a blank or a bracket.
  static const std::regex option(R"((?:^|[\s(\[,])(--?[a-z][a-z-]*[a-z]|-[a-z]))");
  std::set<std::string> options;
  for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option); it != std::sregex_iterator();
       ++it) {
    options.insert((*it)[1]);
  }
  EXPECT_TRUE(options.contains("--version")) << help.out;
  for (const std::string& name : options) {
    std::string roff;  // a dash in a manual page is "\-"
    for (const char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find(roff), std::string::npos) << name << " is not in the manual page";
  }
}

INSTANTIATE_TEST_SUITE_P(Packaging, Programs, ::testing::ValuesIn(kPrograms), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
});

TEST(PackageVersion, DebianChangelogNamesTheBuildsVersion) {
  const std::string changelog = ReadFile(SourceDir() + "/debian/changelog");
  std::smatch top;
  ASSERT_TRUE(std::regex_search(changelog, top, std::regex(R"(^pointsmith \(([^)]+)\) )"))) << changelog;
  EXPECT_EQ(top[1].str(), PS_PACKAGE_VERSION)
      << "debian/changelog's newest entry and CMakeLists.txt disagree";
  EXPECT_EQ(app::kPackageVersion, PS_PACKAGE_VERSION);
}

// Ctrl-C in the terminal the window was started from, or SIGTERM at the end of the session:
// the window closes as after a confirmed abort, says so, and ends with the shell's status
// for the signal instead of being killed by it.
TEST(Window, CtrlCOrSigtermEndsItWithTheShellsStatus) {
  if (!PS_WINDOW_BUILT) GTEST_SKIP() << "the window is not built";
  const TempDir home;
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    auto window =
        StartProgram(std::string(PS_BINARY_DIR) + "/pointsmith", {},
                     {{"QT_QPA_PLATFORM", "offscreen"}, {"HOME", home.Str()}, {"WINDIR", home.Str()}});
    for (int i = 0; i < 1000 && !window->Catches(signal); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    window->Signal(signal);
    const ProgramRun run = window->Wait();
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 128 + signal);
    EXPECT_NE(
        run.err.find(signal == SIGINT ? "pointsmith: stopped by SIGINT" : "pointsmith: stopped by SIGTERM"),
        std::string::npos)
        << run.err;
  }
}

}  // namespace
}  // namespace ps::test
