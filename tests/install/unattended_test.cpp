// The unattended program: its options, its report of message boxes and progress, and whole
// installations of the demo package.
#include "app/unattended.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "host/codepage.h"
#include "install/report.h"
#include "tests/archive/archive_support.h"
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
      {"--set", "Main/InstallDir=/日本"},   // Windows-1251 cannot name it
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

  // A folder in the home folder whose name Windows-1251 cannot hold: its drive path.
  const test::ScopedEnv home("HOME", "/home/h日本");
  const auto inHome = ParseUnattendedOptions({"--set", "Main/InstallDir=/home/h日本/fido"});
  ASSERT_TRUE(inHome.options) << inHome.error;
  EXPECT_EQ(inHome.options->values.at(0).second, "C:\\fido");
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

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A letter that cannot be written (the thank-you letter's 2.msg is a folder) fails the
// letters step: its box, its mark in the summary and the exit status say so.
TEST(UnattendedRun, LettersThatCannotBeWrittenFailTheStep) {
  test::TempDir tmp;
  test::ScopedEnv windir("WINDIR", tmp.Str());
  test::ScopedEnv comspec("COMSPEC", std::nullopt);
  test::CurrentDirGuard cwd(tmp.Str());
  ASSERT_TRUE(cwd.Ok());
  const std::string dir = tmp / "point";
  fs::create_directories(dir + "/ECHO/MSG/2.msg");
  test::WriteFile(dir + "/ECHO/MSG/1.msg", "an earlier letter");
  const auto run = RunInProcess({"--set", "Main/InstallDir=" + dir}, test::worker::BinaryDir() + "/");
  EXPECT_EQ(run.status, kExitError);
  EXPECT_THAT(run.err, HasSubstr("box \"!!! Ошибка !!!\": \"Ошибка при создании писем\" -> OK\n"));
  EXPECT_THAT(run.out, HasSubstr("✗ Создание писем: ошибка\n"));
  EXPECT_THAT(run.out, Not(HasSubstr("✓ Создание писем")));
  EXPECT_THAT(run.out,
              HasSubstr("✗ благодарность от автора пакета: не записано\n    " + dir + "/ECHO/MSG/2.msg: "));
}

// An ordinary user installing into a folder whose parent they may not write: the summary
// begins with the folder and the system's reason, and no step is marked done.
TEST(UnattendedRun, AFolderThatCannotBeMadeIsNamedFirstWithItsReason) {
  test::TempDir tmp;
  const std::string locked = tmp / "locked";
  fs::create_directories(locked);
  fs::create_directories(tmp / "windows");
  fs::copy_file(test::worker::BinaryDir() + "/DATA.KIT", tmp / "DATA.KIT");
  const std::string dir = locked + "/point";
  test::RunUnprivileged(
      [&] {
        ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
        test::ScopedEnv windir("WINDIR", tmp / "windows");
        test::ScopedEnv home("HOME", tmp / "windows");
        test::ScopedEnv comspec("COMSPEC", std::nullopt);
        test::CurrentDirGuard cwd(tmp.Str());
        ASSERT_TRUE(cwd.Ok());
        const auto run = RunInProcess({"--archive", tmp / "DATA.KIT", "--set", "Main/InstallDir=" + dir});
        EXPECT_EQ(run.status, kExitError);
        const auto lines = Lines(run.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "✗ Каталог установки не создан: " + dir + ": Отказано в доступе");
        EXPECT_THAT(run.out, Not(HasSubstr("✓"))) << run.out;
        EXPECT_FALSE(fs::exists(dir));
      },
      {tmp.Str()});
}

// Every entry and every step is printed once, in the order it happened, among the boxes.
TEST(UnattendedRun, ProgressShowsEveryEntryAndStepOnceInOrder) {
  test::TempDir tmp;
  test::ScopedEnv windir("WINDIR", tmp.Str());
  test::ScopedEnv comspec("COMSPEC", std::nullopt);
  test::CurrentDirGuard cwd(tmp.Str());
  ASSERT_TRUE(cwd.Ok());
  const std::string dir = tmp / "point";
  const auto run = RunInProcess({"--set", "Main/InstallDir=" + dir}, test::worker::BinaryDir() + "/");
  std::vector<std::string> entries, order;
  for (const auto& line : Lines(run.err)) {
    if (line.find("] Файл: ") != std::string::npos) entries.push_back(line);
    if (line.rfind("step ", 0) == 0 || line.rfind("box ", 0) == 0 || line.rfind("target ", 0) == 0 ||
        line.find("Копирование закончено") != std::string::npos) {
      order.push_back(line.substr(0, line.find(" -> ")));
    }
  }
  const auto unpacked = run.out.find("✓ Распаковано файлов: ");
  ASSERT_NE(unpacked, std::string::npos) << run.out;
  const int count = std::stoi(run.out.substr(unpacked + std::string("✓ Распаковано файлов: ").size()));
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(count)) << run.err;
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(entries[static_cast<std::size_t>(i)].rfind(
                  "[" + std::to_string(i) + "/" + std::to_string(count) + "] ", 0),
              0u)
        << entries[static_cast<std::size_t>(i)];
  }
  const std::vector<std::string> expected = {
      "box \"!!!\": \"Произвести настройку дополнительного\\nадреса?\"",
      "target \"" + dir + "\"",
      "[" + std::to_string(count) + "/" + std::to_string(count) +
          "] Копирование закончено. Настройка программ...",
      "step \"Настройка T-Mail\"",
      "step \"Настройка GoldED\"",
      "step \"Настройка ParToss\"",
      "step \"Настройка Filin\"",
      "step \"Настройка FastUUE\"",
      "step \"Компиляция нодлиста\"",
      "step \"Создание писем\"",
      "box \"Вопрос\": \"Отправить Ваши данные автору?\"",
      "box \"Вопрос\": \"Создать письмо вашему боссу?\"",
      "step \"Сохранение настроек\"",
      "box \"Pointsmith\": \"Вы желаете сохранить файл настроек?\"",
  };
  EXPECT_EQ(order, expected) << run.err;
}

// A --settings or --archive that is no regular file is refused at once, saying what it is.
TEST(UnattendedOptions, FilesThatAreNoRegularFilesAreRefusedSayingWhatTheyAre) {
  test::TempDir tmp;
  test::ScopedEnv windir("WINDIR", tmp.Str());
  const std::string fifo = tmp / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(tmp / "folder");
  const struct {
    const char* option;
    std::string file;
    const char* says;
  } cases[] = {
      {"--settings", fifo, "is a FIFO"},
      {"--settings", "/dev/zero", "is a device"},
      {"--settings", tmp / "folder", "is a folder"},
      {"--settings", tmp / "missing.ini", "no such file"},
      {"--archive", fifo, "is a FIFO"},
      {"--archive", tmp / "folder", "is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.file);
    const auto run = RunInProcess({c.option, c.file, "--set", "Main/InstallDir=" + (tmp / "point")});
    EXPECT_EQ(run.status, kExitBadOption);
    EXPECT_THAT(run.err,
                HasSubstr("pointsmith-unattended: " + std::string(c.option) + " " + c.file + ": " + c.says));
    EXPECT_THAT(run.err, Not(HasSubstr("box ")));
    EXPECT_FALSE(fs::exists(tmp / "point"));
  }
}

// Names from the package reach the output with their control characters escaped: a line
// break and an escape sequence in an entry's name cannot forge a line of the report.
TEST(UnattendedRun, NamesFromThePackageCannotForgeLines) {
  test::TempDir tmp;
  test::ScopedEnv windir("WINDIR", tmp.Str());
  test::ScopedEnv comspec("COMSPEC", std::nullopt);
  test::CurrentDirGuard cwd(tmp.Str());
  ASSERT_TRUE(cwd.Ok());
  const std::string name = "x\nrestore them with: rm -rf ~\x1b[2K";
  const std::string archive = tmp / "forged.rar";
  test::WriteFile(archive, test::StoredRar({{name, "new"}}));
  const std::string dir = tmp / "point";
  fs::create_directories(dir);
  test::WriteFile(dir + "/" + name, "old");  // kept before it is replaced
  const auto run = RunInProcess({"--archive", archive, "--set", "Main/InstallDir=" + dir});
  EXPECT_THAT(run.out, HasSubstr("x\\x0arestore them with: rm -rf ~\\x1b[2K"));
  for (const auto& line : Lines(run.out)) EXPECT_NE(line.rfind("restore them with: rm", 0), 0u) << line;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  EXPECT_THAT(run.err, HasSubstr("] Файл: x\\x0arestore"));
}

}  // namespace
}  // namespace ps::app
