// Whole installations of the demo package by the unattended program, as a sysop runs it:
// the files it configures, the letters (read back by crashmail), the settings file, and
// what it prints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "host/codepage.h"
#include "tests/archive/archive_support.h"
#include "tests/config/support.h"
#include "tests/fido/crashmail_reader.h"
#include "tests/install/support.h"
#include "tests/test_support.h"

namespace ps::test::worker {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The answers of the configurator tests' "answers" scenario, typed on the command line.
// The boss address is left to the wizard, which fills it from the point address.
const std::vector<std::string> kAnswers = {
    "Point/Name=Иван Петров",
    "Point/Addr=2:5020/1234.56",
    "Point/NetName=fidonet",
    "Point/Phone=7-495-111-22-33",
    "Point/StationName=Берлога 100%",
    "Point/Place=Москва",
    "Point/Origin=Всё в порядке: 100% %s%d",
    "Point/SaverText=Ушёл %s",
    "Point/SaverTime=5",
    "Point/StartText=Привет, @TFName!",
    "Point/FinishText=Пока, @TFName! 100%",
    "Point/UTC=+3",
    "Boss/Name=Сергей Сидоров",
    "Boss/Phone=7-495-123-45-67",
    "Boss/WorkTime=23:00-07:00",
    "Boss/FreqTime=",
    "Boss/SessionPas=",
    "Boss/PacketPas=PKT%1",
    "Boss/EchoPas=",
    "Boss/FEchoPas=",
    "Modem/Country=7",
    "Modem/City=495",
    "Modem/OutLine=9",
    "Modem/Init=ATZ%",
    "Modem/Flags=V34,V42B,%X",
    "Modem/Port=4",
    "Modem/Speed=57600",
    "Modem/Prefix=T",
};

// The "aka" scenario's additional address; its boss address again comes from the wizard.
const std::vector<std::string> kAkaAnswers = {
    "AKA_POINT/Addr=2:450/100.7",     "AKA_POINT/NetName=othernet",    "AKA_BOSS/Name=Пётр %s Иванов",
    "AKA_BOSS/Phone=7-8332-11-22-33", "AKA_BOSS/WorkTime=22:00-06:00", "AKA_BOSS/FreqTime=01:00-05:00",
    "AKA_POINT/SessionPas=AKA%PW",    "AKA_POINT/EchoPas=ECHO%1",      "AKA_POINT/FEchoPas=",
    "AKA_POINT/PacketPas=",
};

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() {
    fs::create_directories(tmp_ / "windows");
    fs::create_directories(tmp_ / "work");
  }

  // Runs the unattended program (program_, in the folder cwd_) with the demo package (or
  // `archive`), installing into `installDir` (UTF-8; none: the default), with `answers`
  // given as --set options and `flags` after them. env_ adds to the environment.
  ProgramRun Install(const std::optional<std::string>& installDir, const std::vector<std::string>& answers,
                     const std::vector<std::string>& flags, const std::string& archive = {}) {
    std::vector<std::string> args;
    if (installDir) args = {"--set", "Main/InstallDir=" + *installDir};
    for (const auto& a : answers) {
      args.push_back("--set");
      args.push_back(a);
    }
    if (!archive.empty()) {
      args.push_back("--archive");
      args.push_back(archive);
    }
    args.insert(args.end(), flags.begin(), flags.end());
    std::map<std::string, std::string> env = {{"WINDIR", tmp_ / "windows"},
                                              {"HOME", tmp_ / "home"},
                                              {"COMSPEC", ""},
                                              {"POINTSMITH_PACKAGE_PASSWORD", ""}};
    for (const auto& [name, value] : env_) env[name] = value;
    return Run(args, env);
  }

  // Runs program_ with `args` in cwd_; with fullOutput_ its stdout is a device that takes
  // nothing (/dev/full).
  ProgramRun Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    if (!fullOutput_) return RunProgram(program_, args, env, cwd_);
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" >/dev/full", program_};
    shell.insert(shell.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", shell, env, cwd_);
  }

  // COMSPEC names a recorder of the folder it runs in and its arguments.
  std::string RecordNodelistRuns() {
    const std::string recorder = tmp_ / "recorder.sh";
    WriteFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$(pwd)\" \"$@\" >> '" + (tmp_ / "record.txt") + "'\n");
    ::chmod(recorder.c_str(), 0755);
    env_["COMSPEC"] = recorder;
    return tmp_ / "record.txt";
  }

  // Every file of the package below `installDir` is the scenario's expected file, or the
  // package's own where the scenario changes nothing; the netmail folder aside.
  static void ExpectConfiguredAs(const std::string& installDir, std::string_view scenario,
                                 const std::vector<std::string>& only = {}) {
    for (const auto& rel : FilesBelow(PackageDir())) {
      if (rel.rfind("ECHO/MSG/", 0) == 0) continue;
      if (!only.empty() && std::find(only.begin(), only.end(), rel) == only.end()) continue;
      const std::string golden = GoldenDir(scenario) + "/" + rel;
      const std::string expected = ReadFile(fs::exists(golden) ? golden : PackageDir() + "/" + rel);
      EXPECT_EQ(ReadFile(installDir + "/" + rel), expected) << scenario << ": " << rel;
    }
  }

  static std::vector<std::string> Letters(const std::string& installDir) {
    std::vector<std::string> letters;
    for (int n = 1; fs::exists(installDir + "/ECHO/MSG/" + std::to_string(n) + ".msg"); ++n) {
      letters.push_back(installDir + "/ECHO/MSG/" + std::to_string(n) + ".msg");
    }
    return letters;
  }

  // The letters of an installation with --letter-author and --letter-boss, each with its
  // body: the thank-you text, the user's data, none for the file request.
  static void ExpectThreeLettersWithBodies(const std::string& installDir) {
    const auto letters = Letters(installDir);
    ASSERT_EQ(letters.size(), 3u) << installDir;
    EXPECT_NE(ReadFile(letters[0]).find(Oem("Вы сделали пpавильный выбоp!")), std::string::npos);
    EXPECT_NE(ReadFile(letters[1]).find(Oem(" Адрес: ")), std::string::npos);
    EXPECT_EQ(ReadFile(letters[1]).find(Oem("Вы сделали")), std::string::npos);
    EXPECT_EQ(ReadFile(letters[2]).find(Oem("Вы сделали")), std::string::npos);
  }

  static void ExpectPasswordFilesForTheOwnerOnly(const std::string& installDir) {
    for (const char* rel :
         {"T-MAIL/PASSWORD.LST", "GOLDED/GOLDED.CFG", "PARTOSS/LINKS.CFG", "FILIN/LINKS.CTL"}) {
      struct stat st {};
      ASSERT_EQ(::stat((installDir + "/" + rel).c_str(), &st), 0) << rel;
      EXPECT_EQ(st.st_mode & 077, 0u) << rel;
    }
  }

  TempDir tmp_;
  std::string program_ = BinaryDir() + "/pointsmith-unattended";
  std::string cwd_ = tmp_ / "work";
  std::map<std::string, std::string> env_;
  bool fullOutput_ = false;
};

TEST_F(EndToEnd, DefaultsInstallTheDemoPoint) {
  const std::string dir = tmp_ / "point";
  const auto run = Install(dir + "/", {}, {});
  EXPECT_EQ(run.status, 0) << run.err;
  // The questions, answered as nobody asked for more; no error box.
  EXPECT_THAT(run.err,
              HasSubstr("box \"!!!\": \"Произвести настройку дополнительного\\nадреса?\" -> Cancel\n"));
  EXPECT_THAT(run.err, HasSubstr("box \"Вопрос\": \"Отправить Ваши данные автору?\" -> Cancel\n"));
  EXPECT_THAT(run.err, HasSubstr("box \"Вопрос\": \"Создать письмо вашему боссу?\" -> Cancel\n"));
  EXPECT_THAT(run.err, HasSubstr("box \"Pointsmith\": \"Вы желаете сохранить файл настроек?\" -> No\n"));
  EXPECT_THAT(run.err, Not(HasSubstr("Ошибка")));
  // Progress: the trailing separator went when page 2 was left; every entry was unpacked.
  EXPECT_THAT(run.err, HasSubstr("target \"" + dir + "\"\n"));
  const std::string done = "] Копирование закончено. Настройка программ...\n";
  const auto end = run.err.find(done);
  ASSERT_NE(end, std::string::npos);
  const auto start = run.err.rfind('[', end);
  const std::string count = run.err.substr(start + 1, end - start - 1);  // "24/24"
  const auto slash = count.find('/');
  EXPECT_EQ(count.substr(0, slash), count.substr(slash + 1));
  EXPECT_THAT(run.err, HasSubstr("step \"Сохранение настроек\"\n"));

  // Files that do not name the boss are the defaults scenario's; the boss address is the
  // node of the point address, as the wizard fills it.
  ExpectConfiguredAs(dir, "defaults",
                     {"FASTUUE/FASTUUE.CTL", "T-MAIL/TNC.CTL", "PARTOSS/PARTOSS.CFG", "FILIN/FILIN.CTL",
                      "GOLDED/GOLDLANG.CFG", "GOLDED/GOLDED.TPL", "T-MAIL/COMPILE.BAT"});
  const auto tmail = DosLines(dir + "/T-MAIL/T-MAIL.CTL");
  EXPECT_NE(std::find(tmail.begin(), tmail.end(), "Address   0:0/0.0@fidonet"), tmail.end());
  EXPECT_NE(std::find(tmail.begin(), tmail.end(), "Synchronize   0:0/0"), tmail.end());
  EXPECT_EQ(DosLines(dir + "/T-MAIL/PASSWORD.LST").back(), "0:0/0 CHANGEME");
  EXPECT_EQ(Letters(dir).size(), 1u) << "only the thank-you letter";
  EXPECT_FALSE(fs::exists(tmp_ / "windows/KIT.INI"));
}

TEST_F(EndToEnd, CyrillicAnswersReachEveryFileInTheDosCodePage) {
  const std::string dir = tmp_ / "Фидо поинт";
  const auto run = Install(dir, kAnswers, {});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("Ошибка")));
  ExpectConfiguredAs(dir, "answers");
  EXPECT_EQ(Letters(dir).size(), 1u);
  EXPECT_FALSE(fs::exists(tmp_ / "windows/KIT.INI"));
  // The package's DOS batch file ran in DOSBox, in a folder whose name DOS cannot spell:
  // its compiler read the configured TNC.CTL.
  EXPECT_THAT(run.out, HasSubstr("✓ Компиляция нодлиста\n"));
  EXPECT_EQ(DosLines(dir + "/T-MAIL/NDL/NODELIST.IDX").front(), "Address   2:5020/1234.56");
  EXPECT_THAT(ReadFile(dir + "/T-MAIL/TNC.LOG"), HasSubstr("lines read from TNC.CTL"));
  EXPECT_THAT(ReadFile(dir + "/DOSBOX.CONF"), HasSubstr("mount c \"" + dir + "\"\n"));
  EXPECT_THAT(run.out, HasSubstr("start the point's programs in DOSBox with:\n  T-Mail: not in this point"));
}

TEST_F(EndToEnd, AdditionalAddressLettersAndSettingsFile) {
  const std::string dir = tmp_ / "point";
  std::vector<std::string> answers = kAnswers;
  answers.insert(answers.end(), kAkaAnswers.begin(), kAkaAnswers.end());
  const auto run = Install(dir, answers, {"--aka", "--letter-author", "--letter-boss", "--save-settings"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("box \"!!!\": \"Произвести настройку дополнительного\\nадреса?\" -> OK\n"));
  EXPECT_THAT(run.err, HasSubstr("box \"Вопрос\": \"Отправить Ваши данные автору?\" -> OK\n"));
  EXPECT_THAT(run.err, HasSubstr("box \"Вопрос\": \"Создать письмо вашему боссу?\" -> OK\n"));
  EXPECT_THAT(run.err, HasSubstr("box \"Pointsmith\": \"Вы желаете сохранить файл настроек?\" -> Yes\n"));
  const std::string ini = tmp_ / "windows/KIT.INI";
  EXPECT_THAT(run.err, HasSubstr("box \"Pointsmith\": \"Настройки сохранены в " + ini + "\" -> OK\n"));
  EXPECT_THAT(run.err, Not(HasSubstr("Ошибка")));

  ExpectConfiguredAs(dir, "aka");

  // The letters, as a FidoNet program reads them.
  const auto letters = Letters(dir);
  ASSERT_EQ(letters.size(), 3u);
  CrashmailReader crashmail;
  std::vector<CrashmailRead> read;
  ASSERT_TRUE(crashmail.Read(letters, read)) << crashmail.Log();
  ASSERT_EQ(read.size(), 3u) << crashmail.Log();
  const std::string name = Oem("Иван Петров");
  const struct {
    std::string from, to, subject;
  } expected[] = {
      {"From: 9999:1/1.0@FidoNet (Pointsmith Author)", "To: 2:5020/1234.56@FidoNet (" + name + ")", "!!!"},
      {"From: 2:5020/1234.56@FidoNet (" + name + ")", "To: 9999:1/1.0@FidoNet (Author of KIT)",
       Oem("Новый пользователь пакета")},
      {"From: 2:5020/1234.56@FidoNet (" + name + ")",
       "To: 2:5020/1234.0@FidoNet (" + Oem("Сергей Сидоров") + ")", "NODELIST PNTLIST SUBST"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("letter " + std::to_string(i + 1));
    EXPECT_EQ(LineStartingWith(read[i].text, "From: "), expected[i].from);
    EXPECT_EQ(LineStartingWith(read[i].text, "To: "), expected[i].to);
    EXPECT_EQ(LineStartingWith(read[i].text, "Subject: "), "Subject: " + expected[i].subject);
  }
  EXPECT_NE(read[0].text.find(Oem("Всё в порядке: 100% %s%d")), std::string::npos) << "the origin line";

  // The settings file: Windows-1251, every answer as given or as the wizard filled it.
  const std::string saved = ReadFile(ini);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.rfind(
                "[Main]\r\nInstallDir=" + dir + "\r\n[Point]\r\nName=" + host::A("Иван Петров") + "\r\n", 0),
            0u);
  for (const std::string line : {"Addr=2:5020/1234\r\n", "Port=4\r\n", "Speed=57600\r\n", "Prefix=T\r\n",
                                 "Addr=2:450/100\r\n", "SessionPas=AKA%PW\r\n", "FreqTime=\r\n"}) {
    EXPECT_NE(saved.find(line), std::string::npos) << line;
  }
  EXPECT_NE(saved.find("StationName=" + host::A("Берлога 100%") + "\r\n"), std::string::npos);
}

TEST_F(EndToEnd, SettingsFileGivesTheAnswersAndKeepsItsBossAddress) {
  // A settings file saved earlier, with a boss that is not the point's node.
  const std::string ini = tmp_ / "point.ini";
  WriteFile(ini, "[Point]\r\nName=" + host::A("Иван Петров") +
                     "\r\nAddr=2:5020/1234.56\r\n[Boss]\r\nAddr=2:5020/999\r\n");
  const std::string dir = tmp_ / "point";
  const auto run = Install(dir, {}, {"--settings", ini, "--save-settings"});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto tmail = DosLines(dir + "/T-MAIL/T-MAIL.CTL");
  EXPECT_NE(std::find(tmail.begin(), tmail.end(), "SysOp   " + Oem("Иван Петров")), tmail.end());
  EXPECT_NE(std::find(tmail.begin(), tmail.end(), "Synchronize   2:5020/999"), tmail.end());
  // The loaded file became the settings file.
  EXPECT_THAT(run.err, HasSubstr("\"Настройки сохранены в " + ini + "\" -> OK\n"));
  EXPECT_FALSE(fs::exists(tmp_ / "windows/KIT.INI"));
}

TEST_F(EndToEnd, BossAddressesGivenOnTheCommandLineAreKept) {
  const std::string dir = tmp_ / "point";
  const auto run = Install(dir,
                           {"Point/Addr=2:5020/1234.56", "Boss/Addr=2:5020/999", "AKA_BOSS/Addr=2:450/5",
                            "AKA_POINT/Addr=2:450/100.7"},
                           {"--aka", "--save-settings"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string saved = ReadFile(tmp_ / "windows/KIT.INI");
  EXPECT_NE(saved.find("[Boss]\r\nName=Boss Name\r\nAddr=2:5020/999\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("[AKA_BOSS]\r\nName=Boss Name\r\nAddr=2:450/5\r\n"), std::string::npos) << saved;
  const auto tmail = DosLines(dir + "/T-MAIL/T-MAIL.CTL");
  EXPECT_NE(std::find(tmail.begin(), tmail.end(), "Synchronize   2:5020/999"), tmail.end());
}

TEST_F(EndToEnd, PackageWithoutAKeywordReportsThatStepAndConfiguresTheRest) {
  const std::string src = tmp_ / "package";
  fs::copy(PackageDir(), src, fs::copy_options::recursive);
  ASSERT_EQ(RemoveLinesStartingWith(src + "/T-MAIL/T-MAIL.CTL", "Saver_time"), 1);
  const std::string archive = tmp_ / "DATA.KIT";
  ASSERT_TRUE(Pack(src, archive));

  const std::string dir = tmp_ / "point";
  const auto run = Install(dir, kAnswers, {}, archive);
  EXPECT_EQ(run.status, 1) << "an error box was shown";
  EXPECT_THAT(
      run.err,
      HasSubstr(
          "step \"Настройка T-Mail\"\nbox \"!!! Ошибка !!!\": \"Ошибка при настройке T-Mail\" -> OK\n"));
  EXPECT_EQ(run.err.find("Ошибка при"), run.err.rfind("Ошибка при")) << "only that step failed";

  // T-MAIL.CTL stays as packed; the files after it in the T-Mail step are untouched except
  // the substitution list, and every later program is configured.
  EXPECT_EQ(ReadFile(dir + "/T-MAIL/T-MAIL.CTL"), ReadFile(src + "/T-MAIL/T-MAIL.CTL"));
  EXPECT_EQ(ReadFile(dir + "/T-MAIL/EVENTS.CTL"), ReadFile(src + "/T-MAIL/EVENTS.CTL"));
  ExpectConfiguredAs(dir, "answers",
                     {"T-MAIL/SUBST.LST", "GOLDED/GOLDED.CFG", "GOLDED/GOLDED.TPL", "GOLDED/GOLDLANG.CFG",
                      "PARTOSS/PARTOSS.CFG", "PARTOSS/LINKS.CFG", "FILIN/FILIN.CTL", "FILIN/LINKS.CTL",
                      "FASTUUE/FASTUUE.CTL"});
  EXPECT_EQ(Letters(dir).size(), 1u);
}

// The demo package packed with --encrypt (the default password) installs the same tree as
// the plain one; only the letters, which carry the time they were written, may differ.
TEST_F(EndToEnd, EncryptedDemoPackageInstallsLikeThePlainOne) {
  const std::string archive = tmp_ / "DATA.KIT";
  const auto pack =
      RunProgram(BinaryDir() + "/pointsmith-pack", {"--encrypt", BinaryDir() + "/demo-package", archive},
                 {{"POINTSMITH_PACKAGE_PASSWORD", ""}});
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_THAT(pack.out, HasSubstr("files (encrypted)"));

  const std::string plainDir = tmp_ / "plain";
  const std::string encryptedDir = tmp_ / "crypt";
  const auto plain = Install(plainDir, kAnswers, {});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const auto encrypted = Install(encryptedDir, kAnswers, {}, archive);
  EXPECT_EQ(encrypted.status, 0) << encrypted.err;
  EXPECT_THAT(encrypted.err, Not(HasSubstr("Ошибка")));

  // DOSBOX.CONF names the folder it lies in.
  auto withoutLetterContent = [](test::Tree tree) {
    for (auto& [path, node] : tree) {
      if (path.rfind("ECHO/MSG/", 0) == 0 || path == "DOSBOX.CONF") node.sha256.clear();
    }
    return tree;
  };
  const test::Tree expected = withoutLetterContent(test::ReadTree(plainDir));
  EXPECT_GT(expected.size(), 20u);
  EXPECT_EQ(withoutLetterContent(test::ReadTree(encryptedDir)), expected);
}

// A package that names its author (pointsmith-pack --author) sends the letters to that
// sysop instead of the built-in placeholder.
TEST_F(EndToEnd, PackageNamesItsAuthorForTheLetters) {
  const std::string archive = tmp_ / "DATA.KIT";
  const auto pack = RunProgram(BinaryDir() + "/pointsmith-pack",
                               {"--author", "Сергей Автор", "2:5020/999", PackageDir(), archive});
  ASSERT_EQ(pack.status, 0) << pack.err;
  const std::string dir = tmp_ / "point";
  const auto run = Install(dir, kAnswers, {"--letter-author"}, archive);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto letters = Letters(dir);
  ASSERT_EQ(letters.size(), 2u);
  CrashmailReader crashmail;
  std::vector<CrashmailRead> read;
  ASSERT_TRUE(crashmail.Read(letters, read)) << crashmail.Log();
  ASSERT_EQ(read.size(), 2u) << crashmail.Log();
  const std::string author = Oem("Сергей Автор");
  EXPECT_EQ(LineStartingWith(read[0].text, "From: "), "From: 2:5020/999.0@FidoNet (" + author + ")");
  EXPECT_EQ(LineStartingWith(read[1].text, "To: "), "To: 2:5020/999.0@FidoNet (" + author + ")");

  const auto bad = RunProgram(BinaryDir() + "/pointsmith-pack",
                              {"--author", "Сергей Автор", "2:5020", PackageDir(), tmp_ / "BAD.KIT"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_FALSE(fs::exists(tmp_ / "BAD.KIT"));
}

// The hints come on stderr before the installation, one a line. Without --strict they change
// nothing: the address goes into T-MAIL.CTL as typed, as it always did. With --strict a
// warning stops the run with exit status 2 before anything is written; answers without a
// warning install as usual.
TEST_F(EndToEnd, HintsArePrintedAndStrictStopsOnAWarning) {
  std::vector<std::string> careful = kAnswers;
  careful.push_back("Boss/SessionPas=SECRET");
  std::vector<std::string> domainTyped = careful;
  domainTyped.push_back("Point/Addr=2:5020/1234.56@fidonet");
  const std::string hint =
      "hint Point/Addr: warning: Уберите «@fidonet» из адреса: имя сети вводится в своём поле, а в "
      "настройках программ домен окажется дважды.\n";

  const std::string strictDir = tmp_ / "strict";
  auto run = Install(strictDir, domainTyped, {"--strict", "--save-settings"});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_THAT(run.err, HasSubstr(hint));
  EXPECT_EQ(run.err.find("hint "), run.err.rfind("hint ")) << "the only hint:\n" << run.err;
  EXPECT_THAT(run.err, HasSubstr("pointsmith-unattended: --strict: "));
  EXPECT_THAT(run.err, Not(HasSubstr("target ")));
  EXPECT_FALSE(fs::exists(strictDir));
  EXPECT_TRUE(fs::is_empty(tmp_ / "windows")) << "no KIT.INI";
  EXPECT_TRUE(fs::is_empty(cwd_));

  const std::string dir = tmp_ / "point";
  run = Install(dir, domainTyped, {});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto hintAt = run.err.find(hint);
  ASSERT_NE(hintAt, std::string::npos);
  EXPECT_LT(hintAt, run.err.find("target ")) << "before the installation";
  const auto tmail = DosLines(dir + "/T-MAIL/T-MAIL.CTL");
  EXPECT_NE(std::find(tmail.begin(), tmail.end(), "Address   2:5020/1234.56@fidonet@fidonet"), tmail.end());

  run = Install(strictDir, careful, {"--strict"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("hint ")));
  ExpectConfiguredAs(strictDir, "answers", {"T-MAIL/T-MAIL.CTL", "GOLDED/GOLDED.CFG"});
}

// The installation folder as typed, made absolute once when the installation starts: a
// relative one in the current directory, the default in the home folder, a Windows one
// (from a settings file made on Windows) below the home folder. Everything lands there
// although the nodelist step changes the current directory: the nodelist compiles, all three
// letters are written with their bodies, and the settings file keeps what was typed.
TEST_F(EndToEnd, InstallationFolderIsMadeAbsoluteOnceAtTheStart) {
  const std::string work = tmp_ / "work";
  const std::string home = tmp_ / "home";
  const struct {
    std::optional<std::string> typed;
    std::string folder, saved;
  } cases[] = {
      {"kit", work + "/kit", "kit"},
      {std::nullopt, home + "/fido-point", home + "/fido-point"},
      {"C:\\KIT", home + "/KIT", "C:\\KIT"},
      {"D:\\FIDO\\POINT\\", home + "/FIDO/POINT", "D:\\FIDO\\POINT\\"},
  };
  const std::string record = RecordNodelistRuns();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::remove(record);
    fs::remove_all(tmp_ / "windows");
    fs::create_directories(tmp_ / "windows");
    const auto run = Install(c.typed, {}, {"--letter-author", "--letter-boss", "--save-settings"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, Not(HasSubstr("Ошибка")));
    EXPECT_THAT(run.err, HasSubstr("target \"" + c.folder + "\"\n"));
    ExpectConfiguredAs(c.folder, "defaults",
                       {"FASTUUE/FASTUUE.CTL", "T-MAIL/TNC.CTL", "GOLDED/GOLDLANG.CFG"});
    EXPECT_EQ(ReadFile(record), c.folder + "/T-MAIL\n/c\nCOMPILE.BAT\n");
    ExpectThreeLettersWithBodies(c.folder);
    ExpectPasswordFilesForTheOwnerOnly(c.folder);
    EXPECT_NE(ReadFile(tmp_ / "windows/KIT.INI").find("[Main]\r\nInstallDir=" + c.saved + "\r\n"),
              std::string::npos);
    fs::remove_all(c.folder);
    EXPECT_TRUE(fs::is_empty(work)) << "nothing else in the current directory";
  }
}

// A home folder whose name Windows-1251 cannot hold: the default installation goes into
// the folder in it under its real name, and the settings file names it by the drive path
// that leads there; no folder with '?' for the characters is made anywhere.
TEST_F(EndToEnd, TheDefaultFolderInAHomeWindows1251CannotNameKeepsItsName) {
  const std::string home = tmp_ / "h日本";
  fs::create_directories(home);
  env_["HOME"] = home;
  const auto run = Install(std::nullopt, {}, {"--save-settings"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("Ошибка")));
  ExpectConfiguredAs(home + "/fido-point", "defaults", {"FASTUUE/FASTUUE.CTL", "T-MAIL/TNC.CTL"});
  EXPECT_NE(ReadFile(tmp_ / "windows/KIT.INI").find("[Main]\r\nInstallDir=C:\\fido-point\r\n"),
            std::string::npos);
  for (const auto& entry : fs::recursive_directory_iterator(tmp_.Path())) {
    EXPECT_EQ(entry.path().string().find('?'), std::string::npos) << entry.path();
  }
}

// Run from a folder it may not write, with the program and the package in another such
// folder: the installation succeeds and every letter has its body.
TEST_F(EndToEnd, ReadOnlyCurrentAndProgramFolders) {
  const std::string bin = tmp_ / "bin";
  fs::create_directory(bin);
  fs::copy_file(program_, bin + "/pointsmith-unattended");
  fs::copy_file(BinaryDir() + "/DATA.KIT", bin + "/DATA.KIT");
  program_ = bin + "/pointsmith-unattended";
  const std::string record = RecordNodelistRuns();
  const std::string dir = tmp_ / "point";
  ProgramRun run;
  {
    const ReadOnlyFolder work(cwd_), programs(bin);
    if (!work.Ok() || !programs.Ok()) GTEST_SKIP() << "no folder can be made read-only for this user here";
    run = Install(dir, kAnswers, {"--letter-author", "--letter-boss"});
  }
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("Ошибка")));
  ExpectConfiguredAs(dir, "answers");
  EXPECT_EQ(ReadFile(record), dir + "/T-MAIL\n/c\nCOMPILE.BAT\n");
  ExpectThreeLettersWithBodies(dir);
  EXPECT_TRUE(fs::is_empty(cwd_));
}

// Every file's permission bits below `root`, by relative path.
std::map<std::string, unsigned> Modes(const std::string& root) {
  std::map<std::string, unsigned> modes;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) == 0) {
      modes[fs::relative(entry.path(), root).generic_string()] = st.st_mode & 07777;
    }
  }
  return modes;
}

// The backup folders of an installation folder.
std::vector<std::string> Backups(const std::string& installDir) {
  std::vector<std::string> backups;
  if (!fs::exists(installDir + "/.pointsmith-backup")) return backups;
  for (const auto& entry : fs::directory_iterator(installDir + "/.pointsmith-backup")) {
    if (entry.is_directory()) backups.push_back(entry.path().string());
  }
  return backups;
}

// A second installation over a point whose T-MAIL.CTL the user edited and where the user
// keeps a file of their own: the edited file is kept, readable as before by its owner only,
// and nothing else (every other file comes out as the first installation left it); the
// user's file stays; the summary names the kept file and the backup folder. --restore
// brings the edited file back byte for byte and leaves everything else as it is. The
// first installation looks as it always did: no backup folder, nothing about keeping.
TEST_F(EndToEnd, SecondInstallationKeepsTheEditedFileAndRestoreBringsItBack) {
  const std::string dir = tmp_ / "point";
  auto run = Install(dir, kAnswers, {});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(dir + "/.pointsmith-backup"));
  EXPECT_THAT(run.out, Not(HasSubstr("kept")));
  EXPECT_THAT(run.out, Not(HasSubstr("Прежние версии")));

  const std::string ctl = dir + "/T-MAIL/T-MAIL.CTL";
  const std::string edited = ReadFile(ctl) + Oem("; мой модем капризничает\r\n");
  WriteFile(ctl, edited);
  ASSERT_EQ(::chmod(ctl.c_str(), 0600), 0);
  WriteFile(dir + "/T-MAIL/MY-NOTES.TXT", "my own\n");

  run = Install(dir, kAnswers, {});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto backups = Backups(dir);
  ASSERT_EQ(backups.size(), 1u);
  const std::string backup = backups[0];
  EXPECT_THAT(fs::path(backup).filename().string(),
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}"));
  EXPECT_THAT(run.out, HasSubstr("kept 1 file in " + backup +
                                 " (T-MAIL/T-MAIL.CTL)\n"
                                 "restore them with: pointsmith-unattended --restore " +
                                 backup + "\n"));
  EXPECT_THAT(run.out, HasSubstr("Прежние версии измененных файлов (1) сохранены в .pointsmith-backup/" +
                                 fs::path(backup).filename().string() + "\n    T-MAIL/T-MAIL.CTL\n"));
  const test::Tree kept = test::ReadTree(backup);
  ASSERT_EQ(kept.size(), 2u) << "T-MAIL and T-MAIL/T-MAIL.CTL";
  EXPECT_EQ(ReadFile(backup + "/T-MAIL/T-MAIL.CTL"), edited);
  EXPECT_EQ(Modes(backup)["T-MAIL/T-MAIL.CTL"], 0600u);
  EXPECT_EQ(ReadFile(dir + "/T-MAIL/MY-NOTES.TXT"), "my own\n");
  ExpectConfiguredAs(dir, "answers");
  EXPECT_EQ(Letters(dir).size(), 2u);

  const test::Tree installed = test::ReadTree(dir);
  run = RunProgram(program_, {"--restore", backup}, {}, cwd_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "restored T-MAIL/T-MAIL.CTL\nrestored 1 file of 1 from " + backup + " into " + dir + "\n");
  EXPECT_EQ(ReadFile(ctl), edited);
  EXPECT_EQ(Modes(dir)["T-MAIL/T-MAIL.CTL"], 0600u);
  test::Tree restored = test::ReadTree(dir);
  restored.erase("T-MAIL/T-MAIL.CTL");
  test::Tree expected = installed;
  expected.erase("T-MAIL/T-MAIL.CTL");
  EXPECT_EQ(restored, expected) << "nothing else changed, nothing removed";
}

// A file that the configuration steps edit but that the package did not write in this
// installation (this package lacks it) is kept before its first edit. A file the user left
// as the installation leaves it again is not kept.
TEST_F(EndToEnd, FileThePackageDoesNotHoldIsKeptBeforeItIsEdited) {
  const std::string dir = tmp_ / "point";
  ASSERT_EQ(Install(dir, kAnswers, {}).status, 0);
  const std::string passwords = ReadFile(dir + "/T-MAIL/PASSWORD.LST");

  const std::string src = tmp_ / "package";
  fs::copy(PackageDir(), src, fs::copy_options::recursive);
  fs::remove(src + "/T-MAIL/PASSWORD.LST");
  const std::string archive = tmp_ / "DATA.KIT";
  ASSERT_TRUE(Pack(src, archive));
  const auto run = Install(dir, kAnswers, {}, archive);
  EXPECT_EQ(run.status, 0) << run.err;
  const auto backups = Backups(dir);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_THAT(run.out, HasSubstr("kept 1 file in " + backups[0] + " (T-MAIL/PASSWORD.LST)\n"));
  EXPECT_EQ(ReadFile(backups[0] + "/T-MAIL/PASSWORD.LST"), passwords);
  EXPECT_EQ(Modes(backups[0])["T-MAIL/PASSWORD.LST"], 0600u);
  EXPECT_EQ(ReadFile(dir + "/T-MAIL/PASSWORD.LST"), passwords + "2:5020/1234 \r\n") << "edited again";
}

// The dry run over an installed point with another modem speed: the diff of T-MAIL.CTL (in
// UTF-8), the new letter, nothing else; the folder keeps every byte and mode; the nodelist
// batch file ran inside the temporary copy, which is gone; no settings file is written
// although --save-settings was given.
TEST_F(EndToEnd, DryRunShowsTheChangeAndTouchesNothing) {
  const std::string dir = tmp_ / "point";
  ASSERT_EQ(Install(dir, kAnswers, {}).status, 0);
  const test::Tree before = test::ReadTree(dir);
  const auto modesBefore = Modes(dir);
  const std::string record = RecordNodelistRuns();
  fs::create_directories(tmp_ / "tmp");
  env_["TMPDIR"] = tmp_ / "tmp";

  std::vector<std::string> answers = kAnswers;
  answers.push_back("Modem/Speed=19200");
  const auto run = Install(dir, answers, {"--dry-run", "--save-settings"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "dry run: the installation into " + dir +
                         " would add 1, replace 1 and remove 0 files\n"
                         "new file: ECHO/MSG/2.msg\n"
                         "replaced: T-MAIL/T-MAIL.CTL\n"
                         "--- a/T-MAIL/T-MAIL.CTL\n"
                         "+++ b/T-MAIL/T-MAIL.CTL\n"
                         "@@ -30,7 +30,7 @@\n"
                         " ; Модем\n"
                         " ;------------------------------------------------------------------------------\n"
                         " Port   4\n"
                         "-Baud   57600\n"
                         "+Baud   19200\n"
                         " Lock_Baud   115200\n"
                         " Init1           ATZ|\n"
                         " Init2   ATZ%\n"
                         "dry run: nothing was changed in " +
                         dir + "\n");
  EXPECT_THAT(run.err, HasSubstr("box \"Вопрос\": \"Создать письмо вашему боссу?\" -> Cancel\n"));
  EXPECT_THAT(run.err, Not(HasSubstr("сохранить файл настроек")));

  EXPECT_EQ(test::ReadTree(dir), before);
  EXPECT_EQ(Modes(dir), modesBefore);
  EXPECT_TRUE(fs::is_empty(tmp_ / "windows")) << "no KIT.INI";
  const std::string ranIn = ReadFile(record);
  EXPECT_EQ(ranIn.rfind(tmp_ / "tmp/pointsmith-dry-run-", 0), 0u) << ranIn;
  EXPECT_THAT(ranIn, HasSubstr("/point/T-MAIL\n/c\nCOMPILE.BAT\n"));
  EXPECT_TRUE(fs::is_empty(tmp_ / "tmp")) << "the copy is gone";
  EXPECT_TRUE(fs::is_empty(cwd_));
}

// Into a folder that does not exist yet: every file of the package is new, and the folder
// is still not there afterwards. An error box makes the exit status 1, as in a real run.
TEST_F(EndToEnd, DryRunIntoANewFolder) {
  const std::string dir = tmp_ / "new-point";
  const auto run = Install(dir, kAnswers, {"--dry-run"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("new file: T-MAIL/T-MAIL.CTL\n"));
  EXPECT_THAT(run.out, HasSubstr("new file: ECHO/MSG/1.msg\n"));
  EXPECT_THAT(run.out, Not(HasSubstr("replaced: ")));
  EXPECT_FALSE(fs::exists(dir));

  const std::string src = tmp_ / "package";
  fs::copy(PackageDir(), src, fs::copy_options::recursive);
  ASSERT_EQ(RemoveLinesStartingWith(src + "/T-MAIL/T-MAIL.CTL", "Saver_time"), 1);
  const std::string archive = tmp_ / "DATA.KIT";
  ASSERT_TRUE(Pack(src, archive));
  const auto failing = Install(dir, kAnswers, {"--dry-run"}, archive);
  EXPECT_EQ(failing.status, 1) << failing.err;
  EXPECT_THAT(failing.err, HasSubstr("\"Ошибка при настройке T-Mail\" -> OK\n"));
  EXPECT_THAT(failing.out, HasSubstr("dry run: the installation would report 1 error(s), shown above\n"));
  EXPECT_FALSE(fs::exists(dir));
}

// Every file below `root` but the backups, by relative path: its mode and bytes, or for a
// file of more than 16 MB its size alone.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".pointsmith-backup") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    const std::string mode = std::to_string(st.st_mode & 07777) + ":";
    files[fs::relative(it->path(), root).generic_string()] =
        mode + (st.st_size > (16 << 20) ? std::to_string(st.st_size) : ReadFile(it->path()));
  }
  return files;
}

// The paths a dry run's report names as new, replaced or removed, each with its word.
std::vector<std::string> Listed(const std::string& report) {
  std::vector<std::string> listed;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    for (const std::string word : {"new file: ", "replaced: ", "removed: "}) {
      if (line.rfind(word, 0) == 0)
        listed.push_back(word + line.substr(word.size(), line.find(" (mode") - word.size()));
    }
  }
  return listed;
}

// A point that holds much besides the programs (a sparse file far larger than any
// temporary folder, a long list of the user's), updated with a package that no longer
// brings a file a configuration step edits and brings another version of the long list:
// the dry run names exactly the files the installation then changes, shows the step's edit
// of the file the package does not bring, only says that the long list differs, and leaves
// nothing in its temporary folder, which could not have held the point.
TEST_F(EndToEnd, DryRunPredictsTheInstallationOverABigPoint) {
  const std::string dir = tmp_ / "point";
  RecordNodelistRuns();
  ASSERT_EQ(Install(dir, kAnswers, {}).status, 0);
  fs::create_directories(dir + "/FILES");
  const std::string huge = dir + "/FILES/HUGE.BIN";
  WriteFile(huge, "");
  std::error_code error;
  fs::resize_file(huge, std::uintmax_t{8} << 40, error);
  if (error) fs::resize_file(huge, std::uintmax_t{1} << 40, error);
  ASSERT_FALSE(error) << error.message();
  std::string list;
  for (int i = 0; i < 100000; ++i) list += "FILE" + std::to_string(i) + ".ZIP  the user's file\r\n";
  ASSERT_GT(list.size(), std::size_t{1} << 20);
  WriteFile(dir + "/FILES/LIST.TXT", list);

  const std::string src = tmp_ / "package";
  fs::copy(PackageDir(), src, fs::copy_options::recursive);
  ASSERT_TRUE(fs::remove(src + "/FILIN/NEW_AREA.TPL"));
  fs::create_directories(src + "/FILES");
  WriteFile(src + "/FILES/LIST.TXT", "FILE0.ZIP  renamed\r\n" + list.substr(list.find('\n') + 1));
  const std::string archive = tmp_ / "DATA.KIT";
  ASSERT_TRUE(Pack(src, archive));
  fs::create_directories(tmp_ / "tmp");
  env_["TMPDIR"] = tmp_ / "tmp";
  std::vector<std::string> answers = kAnswers;
  answers.push_back("Point/Addr=2:5020/1234.99");

  const auto before = Snapshot(dir);
  const auto dry = Install(dir, answers, {"--dry-run"}, archive);
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_THAT(dry.out, HasSubstr("+++ b/FILIN/NEW_AREA.TPL\n"));
  EXPECT_THAT(dry.out, HasSubstr("+FromAddr   2:5020/1234.99\n"));
  EXPECT_THAT(dry.out, HasSubstr("Files a/FILES/LIST.TXT and b/FILES/LIST.TXT differ\n"));
  EXPECT_EQ(Snapshot(dir), before);
  EXPECT_TRUE(fs::is_empty(tmp_ / "tmp")) << "the copy is gone";

  ASSERT_EQ(Install(dir, answers, {}, archive).status, 0);
  const auto after = Snapshot(dir);
  std::vector<std::string> changed;
  for (const auto& [path, content] : after) {
    if (before.count(path) == 0) {
      changed.push_back("new file: " + path);
    } else if (before.at(path) != content) {
      changed.push_back("replaced: " + path);
    }
  }
  for (const auto& [path, content] : before) {
    if (after.count(path) == 0) changed.push_back("removed: " + path);
  }
  EXPECT_EQ(Listed(dry.out), changed) << dry.out;
}

// The dry run refuses the home folder itself as the point (it is no point, and holds
// everything the user has), before anything is copied or written.
TEST_F(EndToEnd, DryRunRefusesTheHomeFolder) {
  fs::create_directories(tmp_ / "home");
  const std::string home = tmp_ / "home";
  WriteFile(home + "/.netrc", "machine x login y password z\n");
  for (const std::string& folder : {std::string("C:\\"), home}) {
    SCOPED_TRACE(folder);
    const auto run = Install(folder, kAnswers, {"--dry-run"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr(home + ": this is the home folder itself, which cannot be a point"));
  }
  EXPECT_EQ(fs::directory_iterator(home)->path().filename(), ".netrc");
}

// With too little room in its temporary folder, the dry run says so, with the folder and
// the reason, whether it finds out before it starts (the mailer's folder it would copy is
// larger than the room) or only during the trial (a file a step edits, which the package
// does not bring, cannot be copied), instead of reporting a failed write as what the
// installation would do. The temporary folder is a small file system of its own, mounted in
// a mount namespace of the test's.
TEST_F(EndToEnd, DryRunSaysWhenItsTemporaryFolderHasNoRoom) {
  const std::string room = tmp_ / "small";
  fs::create_directories(room);
  const std::string mountThenRun = "mount -t tmpfs -o size=4m tmpfs \"$TMPDIR\" && exec \"$0\" \"$@\"";
  if (RunProgram("/usr/bin/unshare",
                 {"--user", "--map-root-user", "--mount", "sh", "-c", mountThenRun, "/bin/true"},
                 {{"TMPDIR", room}}, cwd_)
          .status != 0)
    GTEST_SKIP() << "no mount namespace for a small temporary file system here";

  const std::string dir = tmp_ / "point";
  RecordNodelistRuns();
  ASSERT_EQ(Install(dir, kAnswers, {}).status, 0);
  const std::string src = tmp_ / "package";
  fs::copy(PackageDir(), src, fs::copy_options::recursive);
  ASSERT_TRUE(fs::remove(src + "/FILIN/NEW_AREA.TPL"));
  const std::string archive = tmp_ / "DATA.KIT";
  ASSERT_TRUE(Pack(src, archive));
  const std::string megabytes(std::size_t{6} << 20, 'x');
  const struct {
    const char* when;
    std::string bigFile;
    std::string says;
  } cases[] = {
      {"before the trial", dir + "/T-MAIL/T-MAIL.LOG",
       "not enough room for the dry run in " + room + ": it needs about"},
      {"during the trial", dir + "/FILIN/NEW_AREA.TPL",
       "the dry run ran out of room in its temporary folder " + room + " (" + room + "/pointsmith-dry-run-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    const std::string kept = ReadFile(c.bigFile);
    WriteFile(c.bigFile, megabytes);
    const auto before = Snapshot(dir);
    std::vector<std::string> args = {
        "--user", "--map-root-user",        "--mount",   "sh",    "-c",       mountThenRun, program_,
        "--set",  "Main/InstallDir=" + dir, "--archive", archive, "--dry-run"};
    for (const auto& a : kAnswers) args.insert(args.end(), {"--set", a});
    auto env = std::map<std::string, std::string>{{"WINDIR", tmp_ / "windows"},
                                                  {"HOME", tmp_ / "home"},
                                                  {"COMSPEC", env_["COMSPEC"]},
                                                  {"TMPDIR", room},
                                                  {"POINTSMITH_PACKAGE_PASSWORD", ""}};
    const auto run = RunProgram("/usr/bin/unshare", args, env, cwd_);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr(c.says)) << run.out;
    EXPECT_THAT(run.out, Not(HasSubstr("would add")));
    EXPECT_EQ(Snapshot(dir), before);
    WriteFile(c.bigFile, kept);
  }
}

// --restore refuses a folder that is no backup of an installation, and other options.
TEST_F(EndToEnd, RestoreRefusesWhatIsNoBackup) {
  fs::create_directories(tmp_ / "point/T-MAIL");
  auto run = RunProgram(program_, {"--restore", tmp_ / "point/T-MAIL"}, {}, cwd_);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("not a backup folder"));
  run = RunProgram(program_, {"--restore", tmp_ / "point/.pointsmith-backup/x", "--dry-run"}, {}, cwd_);
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("--restore takes no other option"));
}

// What the program prints must arrive: with stdout on a device that takes nothing, the
// installation, the dry run and the restore end with exit status 1 and say so on stderr,
// instead of losing the summary, the diff or the restore report without a word.
TEST_F(EndToEnd, OutputThatCannotBeWrittenFailsTheRun) {
  const std::string dir = tmp_ / "point";
  ASSERT_EQ(Install(dir, kAnswers, {}).status, 0);
  const std::string ctl = dir + "/T-MAIL/T-MAIL.CTL";
  WriteFile(ctl, ReadFile(ctl) + "; the user's own note\r\n");
  ASSERT_EQ(Install(dir, kAnswers, {}).status, 0);
  const auto backups = Backups(dir);
  ASSERT_EQ(backups.size(), 1u);

  fullOutput_ = true;
  const struct {
    const char* what;
    std::function<ProgramRun()> run;
  } cases[] = {
      {"install", [&] { return Install(dir, kAnswers, {}); }},
      {"dry run", [&] { return Install(dir, kAnswers, {"--dry-run"}); }},
      {"restore",
       [&] {
         return Run({"--restore", backups[0]});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = c.run();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("pointsmith-unattended: the standard output could not be written"));
  }
}

// --strict stops on a text that cannot fit its configuration line, before anything is
// written: the installation would otherwise leave that program with the package's defaults.
TEST_F(EndToEnd, StrictStopsOnAnOriginTooLongForItsLine) {
  const std::string dir = tmp_ / "point";
  const auto run = Install(dir, {"Point/Origin=" + std::string(600, 'o')}, {"--strict"});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("hint Point/Origin: warning: "));
  EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
}  // namespace ps::test::worker
