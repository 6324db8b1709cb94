// The end-of-installation summary: what the record holds after real installations of the
// demo package (one that works, one into a folder that cannot be written, one whose package
// is missing), how it reads as lines, and the file and reason a failing editor reports.
#include "install/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "app/form.h"
#include "config/configurators.h"
#include "config/tconfig.h"
#include "host/codepage.h"
#include "install/sequence.h"
#include "install/unarc.h"
#include "tests/archive/archive_support.h"
#include "tests/config/support.h"
#include "tests/install/support.h"
#include "tests/test_support.h"

namespace ps::install {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Converts ANSI text to UTF-8 so that it can be compared with the UTF-8 literals in this source.
std::string U(const std::string& ansi) { return host::AnsiToUtf8(ansi); }

class SummaryTest : public ::testing::Test {
 protected:
  // The program folder is the test binary's folder, where the demo package DATA.KIT lies. WINDIR,
  // HOME, COMSPEC and the working directory are set up as in the sequence tests.
  SummaryTest()
      : windir_("WINDIR", tmp_ / "windows"), home_("HOME", tmp_ / "home"), comspec_("COMSPEC", std::nullopt) {
    fs::create_directories(tmp_ / "windows");
    fs::create_directories(tmp_ / "cwd");
    cwd_.emplace(tmp_ / "cwd");
    form_ = std::make_unique<app::TForm1>(boxes_, app::FormOptions{test::worker::BinaryDir() + "/"});
    boxes_.form = form_.get();
  }
  ~SummaryTest() override {
    form_.reset();
    cwd_.reset();
  }

  // Installs the package into `dir` the way the wizard does and waits for the end.
  InstallationSummary Install(const std::string& dir, const std::string& archive) {
    form_->InstallDirEdit.SetText(host::A(dir));
    // The worker is kept in worker_, so a box hook can reach it. Start followed by WaitFor blocks
    // until the worker's thread ends, and then the log's summary is read.
    worker_ = std::make_shared<TUnarc>(*form_, archive);
    worker_->Start();
    worker_->WaitFor();
    return worker_->Log().Summary();
  }
  std::string Demo() const { return test::worker::BinaryDir() + "/DATA.KIT"; }
  // Joins the panel's lines into the text that the checks below compare.
  std::string ShownText() const { return SummaryText(form_->SummaryPanel.Lines()); }

  test::TempDir tmp_;
  test::ScopedEnv windir_, home_, comspec_;
  std::optional<test::CurrentDirGuard> cwd_;
  test::worker::RecordingBoxes boxes_;
  std::unique_ptr<app::TForm1> form_;
  std::shared_ptr<TUnarc> worker_;
};

TEST_F(SummaryTest, AWorkingInstallationListsEveryStepTheLettersAndTheSettingsFile) {
  // Ok answers both letter questions and Yes saves to the default settings file under WINDIR.
  // Three letters result: the two that were asked about plus the letter of thanks.
  boxes_.okCancel = host::MbResult::Ok;  // both letters
  boxes_.yesNo = host::MbResult::Yes;    // save the settings
  const std::string dir = tmp_ / "point";
  const InstallationSummary s = Install(dir, Demo());

  EXPECT_TRUE(s.ended);
  EXPECT_EQ(s.installDir, dir);
  EXPECT_TRUE(s.archiveOpened);
  EXPECT_GT(s.entries, 0);
  EXPECT_EQ(s.extracted, s.entries);
  EXPECT_THAT(s.unpackError, IsEmpty());
  for (std::size_t i = 0; i < s.steps.size(); ++i) {
    SCOPED_TRACE(i);
    // Every step is done except the additional-address step, index 5, which is not run here.
    EXPECT_EQ(s.steps[i].state, i == 5 ? StepState::NotRun : StepState::Done);
    EXPECT_THAT(s.steps[i].problems, IsEmpty());
  }
  ASSERT_THAT(s.letters, SizeIs(3));
  for (const auto& letter : s.letters) {
    EXPECT_FALSE(letter.problem);
    EXPECT_TRUE(fs::is_regular_file(letter.file)) << letter.file;
  }
  EXPECT_EQ(s.settings, SettingsSave::Saved);
  EXPECT_EQ(s.settingsFile, tmp_ / "windows/KIT.INI");

  // The same count appears twice because every entry was extracted.
  const std::string count = std::to_string(s.entries);
  EXPECT_EQ(ShownText(), "✓ Распаковано файлов: " + count + " из " + count +
                             "\n"
                             "✓ Настройка T-Mail\n"
                             "✓ Настройка GoldED\n"
                             "✓ Настройка ParToss\n"
                             "✓ Настройка Filin\n"
                             "✓ Настройка FastUUE\n"
                             "– Дополнительный адрес: не выполнялась\n"
                             "✓ Компиляция нодлиста\n"
                             "✓ Создание писем\n"
                             "✓ Сохранение настроек: настройки сохранены в " +
                             (tmp_ / "windows/KIT.INI") +
                             "\n"
                             "Каталог установки: " +
                             dir +
                             "\n"
                             "Письма:\n"
                             "    ECHO/MSG/1.msg — благодарность от автора пакета\n"
                             "    ECHO/MSG/2.msg — ваши данные автору пакета\n"
                             "    ECHO/MSG/3.msg — запрос нодлиста у босса\n");
  // The panel also keeps the installation folder.
  EXPECT_EQ(form_->SummaryPanel.Folder(), dir);
  EXPECT_TRUE(form_->FinishButton.Enabled());
}

// A folder below a plain file can be neither made nor written, whoever runs the test: the
// summary names the installation folder with the system's reason first, every step fails
// (the letters too: none was written), each failed file is named with the system's reason,
// while the boxes keep their own texts and no other box appears.
TEST_F(SummaryTest, AFolderThatCannotBeWrittenNamesEachFailedFileWithTheSystemsReason) {
  boxes_.okCancel = host::MbResult::Ok;
  test::WriteFile(tmp_ / "blocker", "a file, not a folder");
  // The parent blocker is a regular file, so making the folder fails with ENOTDIR even for a user
  // who may write anywhere.
  const std::string dir = tmp_ / "blocker/point";
  const InstallationSummary s = Install(dir, Demo());

  EXPECT_TRUE(s.ended);
  EXPECT_TRUE(s.archiveOpened);
  EXPECT_EQ(s.extracted, 0);
  EXPECT_EQ(U(s.unpackError), "Ошибка создания файла");
  EXPECT_THAT(s.failedEntry, ::testing::Not(IsEmpty()));
  // The unpack problem names the installation folder itself, not an entry inside it.
  EXPECT_EQ(s.unpackProblem, (FileProblem{dir, ENOTDIR, {}}));
  const StepResult& tmail = s.steps[0];
  EXPECT_EQ(tmail.state, StepState::Failed);
  ASSERT_THAT(tmail.problems, ::testing::Not(IsEmpty()));
  EXPECT_EQ(tmail.problems[0], (FileProblem{dir + "/T-MAIL/T-MAIL.CTL", ENOTDIR, {}}));
  // Every step that ran failed with ENOTDIR on each of its files; step 5 did not run.
  for (const std::size_t i : {0u, 1u, 2u, 3u, 4u, 6u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.steps[i].state, StepState::Failed);
    EXPECT_THAT(s.steps[i].problems, Each(Field(&FileProblem::error, ENOTDIR)));
  }
  EXPECT_EQ(s.steps[5].state, StepState::NotRun);
  EXPECT_EQ(s.steps[7].state, StepState::Failed) << "no letter was written";
  ASSERT_THAT(s.letters, SizeIs(3));
  for (const auto& letter : s.letters) {
    ASSERT_TRUE(letter.problem);
    EXPECT_EQ(letter.problem->error, ENOTDIR);
    // All three letters report the same file, the first letter's path, with ENOTDIR.
    EXPECT_EQ(letter.problem->file, dir + "/ECHO/MSG/1.msg");
  }
  // No Yes answer is set for the save question, and the save ends Declined.
  EXPECT_EQ(s.settings, SettingsSave::Declined);

  const auto lines = form_->SummaryPanel.Lines();
  ASSERT_THAT(lines, ::testing::Not(IsEmpty()));
  // The first line names the folder that could not be made and gives the system's reason.
  EXPECT_EQ(lines[0],
            (SummaryLine{SummaryMark::Failed,
                         host::A("Каталог установки не создан: " + dir + ": ") + ErrorText(ENOTDIR)}));
  EXPECT_THAT(lines, ::testing::Not(Contains(Field(&SummaryLine::mark, SummaryMark::Done))));
  // Each failed step line is followed at once by a detail line that names the file and its reason.
  const auto failed = std::find(lines.begin(), lines.end(),
                                SummaryLine{SummaryMark::Failed, host::A("Настройка T-Mail: ошибка")});
  ASSERT_NE(failed, lines.end());
  ASSERT_NE(failed + 1, lines.end());
  EXPECT_EQ(failed[1],
            (SummaryLine{SummaryMark::Detail, host::A(dir + "/T-MAIL/T-MAIL.CTL: ") + ErrorText(ENOTDIR)}));
  EXPECT_THAT(lines, Contains(SummaryLine{SummaryMark::Failed,
                                          host::A("благодарность от автора пакета: не записано")}));
  EXPECT_THAT(lines, Contains(SummaryLine{SummaryMark::Failed, host::A("Создание писем: ошибка")}));

  // The boxes keep their short texts, with no reasons, and appear in the order the steps ran.
  EXPECT_EQ(
      boxes_.Texts(),
      (std::vector<std::string>{
          "Ошибка создания файла", "Ошибка при настройке T-Mail", "Ошибка при настройке GoldED",
          "Ошибка при настройке Parma Tosser", "Ошибка при настройке Filin", "Ошибка при настройке FastUUE",
          "Ошибка при компиляции нодлиста", "Отправить Ваши данные автору?", "Создать письмо вашему боссу?",
          "Ошибка при создании писем", "Вы желаете сохранить файл настроек?"}));
}

// An entry that cannot be written is named with the file and the system's reason below
// the failed unpacking; so is a settings file that cannot be saved.
TEST_F(SummaryTest, AFailedEntryAndAFailedSaveCarryTheSystemsReason) {
  boxes_.yesNo = host::MbResult::Yes;
  const std::string archive = tmp_ / "long.rar";
  // The second entry's 300-character name is longer than the system allows for one name, so
  // writing it fails with ENAMETOOLONG. The backslash in the archive name becomes a folder
  // separator on disk, as the check below shows.
  const std::string longName(300, 'N');
  test::WriteFile(archive, test::StoredRar({{"README.TXT", "x"}, {"ECHO\\" + longName, "y"}}));
  // The settings file's parent folder does not exist, so the save fails with ENOENT.
  const std::string settingsFile = tmp_ / "missing/KIT.INI";
  form_->SettingsFilePath.Set(settingsFile);
  const std::string dir = tmp_ / "point";
  const InstallationSummary s = Install(dir, archive);

  EXPECT_EQ(s.unpackProblem, (FileProblem{dir + "/ECHO/" + longName, ENAMETOOLONG, {}}));
  const auto lines = form_->SummaryPanel.Lines();
  const auto unpack =
      std::find(lines.begin(), lines.end(),
                SummaryLine{SummaryMark::Failed, host::A("Распаковка прервана: Ошибка создания файла")});
  ASSERT_NE(unpack, lines.end());
  // At least three lines come from the failed unpack line onward: the failed line, the line naming
  // the entry, and the detail with the reason.
  ASSERT_GE(lines.end() - unpack, 3);
  // rfind with position 0 returns 0 only when the text starts with the prefix.
  EXPECT_EQ(unpack[1].text.rfind(host::A("Файл: ECHO"), 0), 0u) << U(unpack[1].text);
  EXPECT_EQ(unpack[2], (SummaryLine{SummaryMark::Detail,
                                    host::A(dir + "/ECHO/" + longName + ": ") + ErrorText(ENAMETOOLONG)}));
  EXPECT_EQ(U(ErrorText(ENAMETOOLONG)), "Слишком длинное имя файла");

  const auto save = std::find(lines.begin(), lines.end(),
                              SummaryLine{SummaryMark::Failed, host::A("Сохранение настроек: ошибка")});
  ASSERT_NE(save, lines.end());
  ASSERT_GE(lines.end() - save, 3);
  // The save's own message comes first, followed by a detail line that gives the file with the
  // system's reason.
  EXPECT_EQ(save[1].text, "Unable to write to " + settingsFile);
  EXPECT_EQ(save[2], (SummaryLine{SummaryMark::Detail, host::A(settingsFile + ": ") + ErrorText(ENOENT)}));
}

TEST_F(SummaryTest, APackageThatCannotBeOpenedEndsWithASummaryButNoWayOut) {
  const std::string missing = tmp_ / "nowhere/DATA.KIT";
  const InstallationSummary s = Install(tmp_ / "point", missing);
  EXPECT_TRUE(s.ended);
  EXPECT_FALSE(s.archiveOpened);
  EXPECT_EQ(U(s.unpackError), "Не возможно открыть " + missing);
  // The summary has three lines: the unpack failure, a note that no program was configured, and
  // the installation folder.
  EXPECT_EQ(ShownText(), "✗ Пакет не распакован: Не возможно открыть " + missing +
                             "\n"
                             "– Настройка программ не выполнялась\n"
                             "Каталог установки: " +
                             (tmp_ / "point") + "\n");
  EXPECT_FALSE(form_->FinishButton.Enabled()) << "only the configuration sequence opens the way out";
}

TEST_F(SummaryTest, AStoppedInstallationLeavesNoSummary) {
  // The hook stops the worker at its first box, the one reporting that the package cannot be
  // opened. The log is then never marked ended, and the panel stays empty.
  boxes_.hook = [this](const host::MessageBoxRequest&) { worker_->Terminate(); };
  form_->InstallDirEdit.SetText(host::A(tmp_ / "point"));
  worker_ = std::make_shared<TUnarc>(*form_, tmp_ / "nowhere/DATA.KIT");
  worker_->Start();
  worker_->WaitFor();
  EXPECT_FALSE(worker_->Log().Summary().ended);
  EXPECT_THAT(form_->SummaryPanel.Lines(), IsEmpty());
}

// What the configuration file editor reports for the file it could not use.
TEST(EditorReport, NamesTheFileWithTheSystemsReasonOrItsOwn) {
  test::TempDir tmp;
  test::WriteFile(tmp / "A.CFG", "Other   1\r\n");
  fs::create_directory(tmp / "DIR.CFG");
  // The error is the errno value with an empty reason, or 0 with the editor's own reason when the
  // file opened but had no line with the keyword.
  struct Case {
    const char* name;
    std::string file;
    bool save;  // Save instead of SetValue
    int error;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"missing file", tmp / "NONE.CFG", false, ENOENT, ""},
      {"keyword not in the file", tmp / "A.CFG", false, 0, "нет строки с ключевым словом Address"},
      {"a folder", tmp / "DIR.CFG", true, EISDIR, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallationLog log;
    // The problem lands under step 0 because that step was started in the log the editor reports
    // to.
    log.StepStarted(0);
    config::TConfig cfg(c.file);
    cfg.ReportTo(&log);
    // A missing file and a missing keyword are checked through SetValue, and a folder is checked
    // through Save.
    EXPECT_FALSE(c.save ? cfg.Save() : cfg.SetValue("Address", "2:5020/1"));
    EXPECT_THAT(log.Summary().steps[0].problems,
                ElementsAre(FileProblem{c.file, c.error, host::A(c.reason)}));
  }
}

// A step that returned true but fell short (a batch file that ended with an errorlevel) is
// marked failed, with its problem and then its notes below it; a step with notes alone that
// did not fall short stays done.
TEST(StepReport, AStepThatFellShortIsFailedWithItsProblemAndNotes) {
  // The captions are arbitrary text, used only to find the lines.
  std::array<std::string, kSummaryStepCount> captions;
  for (std::size_t i = 0; i < captions.size(); ++i) captions[i] = "step " + std::to_string(i);
  InstallationLog log;
  log.StepStarted(0);
  log.StepNote("a note of a step that worked");
  log.StepEnded(0, true);
  log.StepStarted(6);
  // An error of 0 with a reason gives a detail line of the form file: reason.
  log.FileFailed("/p/T-MAIL/COMPILE.BAT", 0, "level 3");
  log.StepNote("last line");
  // StepFellShort makes the step failed even though StepEnded reports true. Without it, step 6
  // would stay done like step 0.
  log.StepFellShort();
  log.StepEnded(6, true);
  const auto lines = SummaryLines(log.Summary(), captions);
  const auto at = [&](const std::string& text) {
    return std::find_if(lines.begin(), lines.end(), [&](auto& l) { return l.text == text; });
  };
  const auto first = at("step 0");
  ASSERT_NE(first, lines.end());
  EXPECT_EQ(first->mark, SummaryMark::Done);
  EXPECT_EQ(*(first + 1), (SummaryLine{SummaryMark::Detail, "a note of a step that worked"}));
  // A failed step's caption gets the ANSI suffix for the error appended.
  const auto failed = at("step 6" + host::A(": ошибка"));
  ASSERT_NE(failed, lines.end());
  EXPECT_EQ(failed->mark, SummaryMark::Failed);
  EXPECT_EQ(*(failed + 1), (SummaryLine{SummaryMark::Detail, "/p/T-MAIL/COMPILE.BAT: level 3"}));
  EXPECT_EQ(*(failed + 2), (SummaryLine{SummaryMark::Detail, "last line"}));
}

// Kept files are counted with their backup folder and each is named, however many there
// are (the window's list scrolls). Nothing kept, no line.
TEST(KeptFilesSummary, NamesTheBackupFolderAndEveryFile) {
  const std::array<std::string, kSummaryStepCount> captions{};
  // With 0 files the backup folder is passed as an empty string and no heading may appear. With 1
  // and 13 files, every file must be listed.
  for (const std::size_t kept : {0u, 1u, 13u}) {
    SCOPED_TRACE(kept);
    InstallationLog log;
    log.SetInstallDir("/home/u/fido-point");
    std::vector<std::string> files;
    for (std::size_t i = 0; i < kept; ++i) files.push_back("T-MAIL/F" + std::to_string(i) + ".CTL");
    log.FilesKept(kept == 0 ? "" : "/home/u/fido-point/.pointsmith-backup/2026-12-13_10-00-00", files);
    const auto lines = SummaryLines(log.Summary(), captions);
    const auto heading = std::find_if(lines.begin(), lines.end(), [](const SummaryLine& l) {
      return l.text.starts_with(host::A("Прежние версии"));
    });
    if (kept == 0) {
      EXPECT_EQ(heading, lines.end());
      continue;
    }
    ASSERT_NE(heading, lines.end());
    // The heading gives the count and the backup folder relative to the installation folder.
    EXPECT_EQ(U(heading->text), "Прежние версии измененных файлов (" + std::to_string(kept) +
                                    ") сохранены в .pointsmith-backup/2026-12-13_10-00-00");
    auto line = heading + 1;
    for (std::size_t i = 0; i < kept; ++i, ++line) {
      ASSERT_NE(line, lines.end());
      EXPECT_EQ(*line, (SummaryLine{SummaryMark::Detail, files[i]}));
    }
    // No further detail line follows the last file.
    EXPECT_TRUE(line == lines.end() || line->mark != SummaryMark::Detail);
  }
}

// A package folder the editor may not add its temporary copy to: the file being edited and
// the reason the system gave.
TEST(EditorReport, ASealedFolderIsReportedWithTheFileBeingEdited) {
  test::Station station;
  // The T-MAIL folder is made read-only. The test is skipped when that cannot be done, as for a
  // user whom the mode does not stop.
  const test::ReadOnlyFolder sealed(station.File("T-MAIL"));
  if (!sealed.Ok()) GTEST_SKIP() << "no folder can be made read-only for this user here";
  InstallationLog& log = station.Worker().Log();
  log.StepStarted(0);
  EXPECT_FALSE(config::ConfigureTMail(station.Worker().Steps()));
  log.StepEnded(0, false);
  const auto problems = log.Summary().steps[0].problems;
  ASSERT_THAT(problems, ::testing::Not(IsEmpty()));
  EXPECT_EQ(problems[0].file, station.File("T-MAIL/T-MAIL.CTL"));
  // The system may refuse with either EPERM or EACCES, so both are accepted.
  EXPECT_THAT(problems[0].error, ::testing::AnyOf(EPERM, EACCES));
}

}  // namespace
}  // namespace ps::install
