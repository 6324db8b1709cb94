// The unattended program: its options, its report of message boxes and progress, and whole
// installations of the demo package.
#include "app/unattended.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "host/codepage.h"
#include "install/report.h"
#include "tests/install/support.h"
#include "tests/test_support.h"

namespace ps::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

struct InProcessRun {
  int status;
  std::string out, err;
};

InProcessRun RunInProcess(const std::vector<std::string>& args,
                          const std::string& programDir = "/nonexistent/") {
  std::ostringstream out, err;
  const int status = RunUnattended(args, UnattendedIo{out, err, false, programDir});
  return {status, out.str(), err.str()};
}

TEST(UnattendedOptions, BadOptionsAreRefusedBeforeAnythingHappens) {
  test::TempDir tmp;
  test::ScopedEnv windir("WINDIR", tmp.Str());
  const std::vector<std::vector<std::string>> cases = {
      {"--frobnicate"},
      {"--settings"},
      {"--archive"},
      {"--set"},
      {"--set", "Point/Addr"},              // no value
      {"--set", "Point/Nothing=1"},         // no such key
      {"--set", "Addr=1:2/3.4"},            // no section
      {"--set", "Modem/Port=COM2"},         // not a port number
      {"--set", "Modem/Port=0"},            // no such port
      {"--set", "Modem/Speed=12345"},       // not in the list
      {"--set", "Modem/Prefix=t"},          // neither T nor P
      {"--set", "Point/Name=two\nlines"},   // would break the settings file
      {"--settings", tmp / "missing.ini"},  // a file that is not there
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto run = RunInProcess(args);
    EXPECT_EQ(run.status, kExitBadOption);
    EXPECT_THAT(run.err, HasSubstr("pointsmith-unattended: "));
    EXPECT_THAT(run.err, Not(HasSubstr("box ")));
  }
  EXPECT_TRUE(fs::is_empty(tmp.Path())) << "nothing written";
}

TEST(UnattendedOptions, SettingNamesAndValuesAreTakenAsInTheSettingsFile) {
  const auto parsed = ParseUnattendedOptions({"--set", "point/ADDR=2:5020/100.5", "--set", "Point/Name=Иван",
                                              "--set", "Modem/Init=AT=Z", "--aka", "--strict"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const auto& values = parsed.options->values;
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].first, settings::SettingId::PointAddr);
  EXPECT_EQ(values[1].second, host::A("Иван")) << "values are kept as Windows-1251 text";
  EXPECT_EQ(values[2].second, "AT=Z") << "only the first '=' separates";
  EXPECT_TRUE(parsed.options->aka);
  EXPECT_FALSE(parsed.options->saveSettings);
  EXPECT_TRUE(parsed.options->strict);
}

TEST(UnattendedOptions, HelpExplainsEveryOptionAndTheExitStatus) {
  const auto run = RunInProcess({"--help"});
  EXPECT_EQ(run.status, kExitOk);
  for (const char* word :
       {"--settings", "--set", "--archive", "--aka", "--letter-author", "--letter-boss", "--save-settings",
        "--strict", "--help", "hint Section/Key: warning: ", "Exit status"}) {
    EXPECT_THAT(run.out, HasSubstr(word));
  }
}

TEST(UnattendedRun, PackageThatCannotBeOpenedIsReportedWithExitStatus1) {
  test::TempDir tmp;
  test::ScopedEnv windir("WINDIR", tmp.Str());
  test::CurrentDirGuard cwd(tmp.Str());
  ASSERT_TRUE(cwd.Ok());
  const std::string missing = tmp / "nowhere/DATA.KIT";
  const auto run = RunInProcess({"--archive", missing, "--set", "Main/InstallDir=" + (tmp / "point")});
  EXPECT_EQ(run.status, kExitError);
  EXPECT_THAT(run.err, HasSubstr("box \"!!! Ошибка !!!\": \"Не возможно открыть " + missing + "\" -> OK\n"));
  EXPECT_THAT(run.err, Not(HasSubstr("Вы желаете сохранить"))) << "no configuration after a failed open";
}

// A settings file whose port is no number: the error box the window shows, then exit
// status 2, with the package beside the program left unopened and nothing installed.
TEST(UnattendedRun, ASettingsFileThatCannotBeLoadedStopsBeforeAnythingIsInstalled) {
  test::TempDir tmp;
  test::ScopedEnv windir("WINDIR", tmp.Str());
  const std::string answers = tmp / "answers.ini";
  const std::string content = "[Main]\r\nInstallDir=" + (tmp / "point") + "\r\n[Modem]\r\nPort=COM2\r\n";
  test::WriteFile(answers, content);
  const auto run = RunInProcess({"--settings", answers, "--save-settings"}, test::worker::BinaryDir() + "/");
  EXPECT_EQ(run.status, kExitBadOption);
  EXPECT_THAT(run.err, HasSubstr(": \"'COM2' is not a valid integer value.\" -> OK\n"));
  EXPECT_THAT(run.err, HasSubstr("pointsmith-unattended: --settings " + answers));
  EXPECT_THAT(run.err, Not(HasSubstr("Файл:")));
  EXPECT_FALSE(fs::exists(tmp / "point"));
  EXPECT_EQ(test::ReadFile(answers), content);
  EXPECT_FALSE(fs::exists(tmp / "KIT.INI"));
}

// The summary the installation page shows goes to stdout: a failed step with its file and
// the system's reason, the installation folder.
TEST(UnattendedRun, PrintsTheSummaryOnItsOutput) {
  test::TempDir tmp;
  test::ScopedEnv windir("WINDIR", tmp.Str());
  test::ScopedEnv comspec("COMSPEC", std::nullopt);
  test::CurrentDirGuard cwd(tmp.Str());
  ASSERT_TRUE(cwd.Ok());
  test::WriteFile(tmp / "blocker", "a file, not a folder");
  const std::string dir = tmp / "blocker/point";
  const auto run = RunInProcess({"--set", "Main/InstallDir=" + dir}, test::worker::BinaryDir() + "/");
  EXPECT_EQ(run.status, kExitError);
  EXPECT_THAT(run.out, HasSubstr("✗ Распаковка прервана: Ошибка создания файла\n"));
  EXPECT_THAT(run.out, HasSubstr("✗ Настройка T-Mail: ошибка\n    " + dir + "/T-MAIL/T-MAIL.CTL: " +
                                 host::AnsiToUtf8(install::ErrorText(ENOTDIR)) + "\n"));
  EXPECT_THAT(run.out, HasSubstr("– Сохранение настроек: настройки не сохранялись\n"));
  EXPECT_THAT(run.out, HasSubstr("Каталог установки: " + dir + "\n"));
  EXPECT_THAT(run.err, Not(HasSubstr("Каталог установки"))) << "the summary is not mixed into the progress";
}

}  // namespace
}  // namespace ps::app
