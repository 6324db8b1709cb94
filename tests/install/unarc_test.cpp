// The installation worker on real archives: both passes, the progress bar and status line,
// every failure message, stop and pause, one worker after the other.
#include "install/unarc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <thread>

#include "app/form.h"
#include "host/codepage.h"
#include "host/unrar.h"
#include "tests/install/support.h"
#include "tests/test_support.h"

namespace ps::install {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Both texts are UTF-8 and are compared with AnsiToUtf8 of box and status texts; the save question
// showing up is what ConfigurationRan takes as proof that configuration ran.
constexpr const char* kSaveQuestion = "Вы желаете сохранить файл настроек?";
constexpr const char* kCompletion = "Копирование закончено. Настройка программ...";

std::string Fixture(const std::string& name) { return test::SharedDir() + "/fixtures/rar/" + name; }

class WorkerTest : public ::testing::Test {
 protected:
  // WINDIR and HOME point into the temporary folder, while COMSPEC and the package password
  // variable are removed, so the runner's environment cannot change the results; single tests set
  // the password again with their own ScopedEnv.
  WorkerTest()
      : windir_("WINDIR", tmp_ / "windows"),
        home_("HOME", tmp_ / "home"),
        comspec_("COMSPEC", std::nullopt),
        password_(kPackagePasswordVariable, std::nullopt) {
    fs::create_directories(tmp_ / "windows");
    fs::create_directories(tmp_ / "cwd");
    // Any relative path the worker uses resolves inside the temporary folder; Ok is checked so
    // that a failed directory change is reported.
    cwd_.emplace(tmp_ / "cwd");
    EXPECT_TRUE(cwd_->Ok());
    // The form is given boxes_ before boxes_.form is set, so every box recorded afterwards carries
    // a snapshot of this form.
    form_ = std::make_unique<app::TForm1>(boxes_, app::FormOptions{tmp_ / "program/"});
    boxes_.form = form_.get();
    form_->InstallDirEdit.SetText(host::A(installDir_));
  }
  // The form goes first, and the current directory is restored before the environment variables
  // and before the temporary folder is removed.
  ~WorkerTest() override {
    form_.reset();
    cwd_.reset();
  }

  // Runs a worker on `archive` to its end.
  std::shared_ptr<TUnarc> Install(const std::string& archive) {
    // A shared_ptr because a later worker can take an earlier one as its predecessor; WaitFor
    // blocks until the worker's thread has ended.
    auto worker = std::make_shared<TUnarc>(*form_, archive);
    worker->Start();
    worker->WaitFor();
    return worker;
  }

  bool ConfigurationRan() const {
    for (const auto& t : boxes_.Texts()) {
      if (t == kSaveQuestion) return true;
    }
    return false;
  }

  // The files below the installation directory, relative, with '/'; DOSBOX.CONF, which
  // every installation writes, aside.
  std::vector<std::string> Installed() const {
    std::vector<std::string> files;
    // A failed open never creates the folder, so a missing folder means nothing was installed.
    if (!fs::exists(installDir_)) return files;
    for (const auto& e : fs::recursive_directory_iterator(installDir_)) {
      const std::string rel = fs::relative(e.path(), installDir_).string();
      if (e.is_regular_file() && rel != "DOSBOX.CONF") files.push_back(rel);
    }
    // Sorted so that ElementsAre does not depend on the order of the directory walk; folders are
    // left out, as only regular files are listed.
    std::sort(files.begin(), files.end());
    return files;
  }

  test::TempDir tmp_;
  // A Cyrillic folder: the box holds Windows-1251 text, the file system UTF-8 names.
  std::string installDir_ = tmp_ / "Поинт";
  test::ScopedEnv windir_, home_, comspec_, password_;
  std::optional<test::CurrentDirGuard> cwd_;
  test::worker::RecordingBoxes boxes_;
  std::unique_ptr<app::TForm1> form_;
};

// Each case uses a fresh form and box recorder so that exactly one box is expected per case. The
// "earlier" caption checks that a failed open leaves the status line alone.
TEST_F(WorkerTest, ArchiveThatCannotBeOpenedIsReportedAndNothingElseHappens) {
  struct Case {
    std::string archive;
    std::string message;  // UTF-8
  };
  const std::string missing = tmp_ / "нет/DATA.KIT";
  const std::string notRar = Fixture("not-a-rar.rar");
  const Case cases[] = {
      {missing, "Не возможно открыть " + missing},
      {notRar, notRar + "не файл архива"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    test::worker::RecordingBoxes boxes;
    app::TForm1 form(boxes, app::FormOptions{tmp_ / "program/"});
    form.InstallDirEdit.SetText(host::A(installDir_));
    form.StatusLabel.SetCaption("earlier");
    TUnarc worker(form, c.archive);
    worker.Start();
    worker.WaitFor();
    // The error box is the only box, so the configuration with its save question did not follow.
    ASSERT_EQ(boxes.Shown().size(), 1u) << "no configuration after a failed open";
    const auto box = boxes.Shown()[0].request;
    EXPECT_EQ(host::AnsiToUtf8(box.text), c.message);
    EXPECT_EQ(host::AnsiToUtf8(box.caption), "!!! Ошибка !!!");
    EXPECT_EQ(box.icon, host::MbIcon::Stop);
    EXPECT_FALSE(box.ownedByWindow);
    // The target label is filled in even though the open failed.
    EXPECT_EQ(form.TargetLabel.Caption(), host::A(installDir_));
    EXPECT_EQ(form.StatusLabel.Caption(), "earlier");
    EXPECT_FALSE(form.FinishButton.Enabled());
    EXPECT_FALSE(fs::exists(installDir_));
  }
}

TEST_F(WorkerTest, FailureTextsNameWhatHappened) {
  using namespace host::unrar;
  // Only some open failures name the archive: BAD_DATA puts the path in front, while NO_MEMORY
  // does not.
  EXPECT_EQ(host::AnsiToUtf8(OpenFailureText(ERAR_NO_MEMORY, "/k/DATA.KIT")), "Не хватает памяти");
  EXPECT_EQ(host::AnsiToUtf8(OpenFailureText(ERAR_BAD_DATA, "/k/DATA.KIT")),
            "/k/DATA.KIT: заголовок архива испорчен");
  const std::pair<int, const char*> process[] = {
      {ERAR_BAD_DATA, "Ошибка CRC"},
      {ERAR_BAD_ARCHIVE, "Плохой том"},
      {ERAR_UNKNOWN_FORMAT, "Неизвестный формат архива"},
      {ERAR_EOPEN, "Ошибка открытия тома"},
      {ERAR_ECREATE, "Ошибка создания файла"},
      {ERAR_ECLOSE, "Ошибка закрытия файла"},
      {ERAR_EREAD, "Ошибка чтения"},
      {ERAR_EWRITE, "Ошибка записи"},
  };
  for (const auto& [code, text] : process) EXPECT_EQ(host::AnsiToUtf8(ProcessFailureText(code)), text);
  // No failure goes without a text: an encrypted entry says so, other codes are named.
  EXPECT_THAT(host::AnsiToUtf8(ProcessFailureText(ERAR_MISSING_PASSWORD)), HasSubstr("зашифрованный"));
  // In the UnRAR interface ERAR_UNKNOWN is 21 and ERAR_EREAD is 18, so these checks look for the
  // numeric code in texts that fall back to naming it.
  EXPECT_THAT(host::AnsiToUtf8(ProcessFailureText(ERAR_UNKNOWN)), HasSubstr("21"));
  EXPECT_THAT(host::AnsiToUtf8(OpenFailureText(ERAR_UNKNOWN, "/k/DATA.KIT")), HasSubstr("21"));
  EXPECT_THAT(host::AnsiToUtf8(OpenFailureText(ERAR_UNKNOWN, "/k/DATA.KIT")), HasSubstr("/k/DATA.KIT"));
  EXPECT_THAT(host::AnsiToUtf8(ReadHeaderFailureText(ERAR_EREAD)), HasSubstr("18"));
}

TEST_F(WorkerTest, PackageIsCountedExtractedAndThenConfigured) {
  const std::string src = tmp_ / "src";
  fs::create_directories(fs::path(src) / "DOCS" / "SUB");
  test::WriteFile(src + "/README.TXT", "readme\r\n");
  test::WriteFile(src + "/DOCS/SETUP.CTL", "Address 0:0/0.0\r\n");
  test::WriteFile(src + "/DOCS/SUB/PNT.LST", std::string(5000, 'x'));
  const std::string archive = tmp_ / "DATA.KIT";
  // The archive stores the DOCS and DOCS/SUB folders as entries as well as the three files.
  ASSERT_TRUE(test::worker::Pack(src, archive));

  Install(archive);
  EXPECT_THAT(Installed(), ElementsAre("DOCS/SETUP.CTL", "DOCS/SUB/PNT.LST", "README.TXT"));
  EXPECT_TRUE(fs::is_regular_file(installDir_ + "/DOSBOX.CONF"));  // the point's DOSBox settings
  EXPECT_EQ(test::ReadFile(installDir_ + "/DOCS/SETUP.CTL"), "Address 0:0/0.0\r\n");
  EXPECT_EQ(test::ReadFile(installDir_ + "/DOCS/SUB/PNT.LST"), std::string(5000, 'x'));
  // Every entry the archive holds is counted and extracted, folders included.
  EXPECT_GE(form_->ProgressBar.Max(), 3);
  // After a full extraction the position equals the count from the list pass.
  EXPECT_EQ(form_->ProgressBar.Position(), form_->ProgressBar.Max());
  EXPECT_EQ(form_->TargetLabel.Caption(), host::A(installDir_));
  ASSERT_FALSE(boxes_.Shown().empty());
  // The configuration begins with the completion text on the status line.
  EXPECT_EQ(host::AnsiToUtf8(boxes_.Shown().front().status), kCompletion);
  EXPECT_TRUE(ConfigurationRan());
  EXPECT_TRUE(form_->FinishButton.Enabled());
}

TEST_F(WorkerTest, EmptyArchiveCompletesWithRangeZeroAndConfigures) {
  const std::string src = tmp_ / "empty";
  fs::create_directories(src);
  const std::string archive = tmp_ / "EMPTY.KIT";
  ASSERT_TRUE(test::worker::Pack(src, archive));
  Install(archive);
  // With no entries the range stays 0..0, and configuration still follows.
  EXPECT_EQ(form_->ProgressBar.Max(), 0);
  EXPECT_EQ(form_->ProgressBar.Position(), 0);
  ASSERT_FALSE(boxes_.Shown().empty());
  EXPECT_EQ(host::AnsiToUtf8(boxes_.Shown().front().status), kCompletion);
  EXPECT_TRUE(ConfigurationRan());
}

TEST_F(WorkerTest, FailedEntryStopsTheExtractionButNotTheConfiguration) {
  Install(Fixture("bad-data-crc-stored.rar"));
  const auto texts = boxes_.Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "Ошибка CRC");
  // The status line still names the entry whose extraction failed.
  EXPECT_EQ(host::AnsiToUtf8(form_->StatusLabel.Caption()), "Файл: FILE1.TXT");
  EXPECT_FALSE(fs::exists(installDir_ + "/FILE2.TXT")) << "entries after the failed one stay packed";
  EXPECT_EQ(form_->ProgressBar.Max(), 2);
  // Max is 2 from the list pass; the failed first entry was not counted, and the second was never
  // started.
  EXPECT_EQ(form_->ProgressBar.Position(), 0);
  EXPECT_TRUE(ConfigurationRan());
}

TEST_F(WorkerTest, BrokenHeaderIsReportedInBothPassesInsteadOfTheCompletionText) {
  Install(Fixture("bad-header-crc.rar"));
  const auto texts = boxes_.Texts();
  ASSERT_GE(texts.size(), 3u);
  // The list pass and then the extract pass each show the header error, so at least two boxes come
  // before the configuration's.
  EXPECT_EQ(texts[0], "Не верный заголовок файла");  // list pass; the extract pass follows
  EXPECT_EQ(texts[1], "Не верный заголовок файла");  // extract pass
  EXPECT_NE(host::AnsiToUtf8(form_->StatusLabel.Caption()), kCompletion);
  // The list pass counted no entry before the broken header.
  EXPECT_EQ(form_->ProgressBar.Max(), 0);
  EXPECT_TRUE(Installed().empty());
  EXPECT_TRUE(ConfigurationRan());
}

TEST_F(WorkerTest, EncryptedEntryThatCannotBeDecryptedSaysSo) {
  // Made with another password than the package's.
  Install(Fixture("rar29-aes-data.rar"));
  const auto shown = boxes_.Shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front().request.icon, host::MbIcon::Stop);
  // Makes sure the two texts compared next are not both empty.
  EXPECT_FALSE(shown.front().request.text.empty());
  EXPECT_EQ(host::AnsiToUtf8(shown.front().request.text),
            host::AnsiToUtf8(ProcessFailureText(host::unrar::ERAR_MISSING_PASSWORD)));
  EXPECT_EQ(form_->ProgressBar.Position(), 0);
  EXPECT_TRUE(ConfigurationRan());
}

TEST_F(WorkerTest, EncryptedPackagesInstallWithThePackagePassword) {
  // Entries encrypted with the package's own password, next to plain ones.
  Install(Fixture("ruby4-aes-dos-mixed.rar"));
  EXPECT_EQ(host::AnsiToUtf8(form_->StatusLabel.Caption()), kCompletion);
  EXPECT_EQ(form_->ProgressBar.Position(), 6);
  EXPECT_THAT(Installed(), ElementsAre("LibarchiveAddingTest.html", "testdir/LibarchiveAddingTest.html",
                                       "testdir/test.txt", "testlink"));
}

TEST_F(WorkerTest, EncryptedHeadersOpenWithThePackagePasswordInBothPasses) {
  // Sets the variable the fixture removed, for this test only.
  test::ScopedEnv password(kPackagePasswordVariable, "12345678");
  Install(Fixture("rar29-aes-hp.rar"));
  EXPECT_EQ(form_->ProgressBar.Max(), 2);
  EXPECT_EQ(host::AnsiToUtf8(form_->StatusLabel.Caption()), kCompletion);
  EXPECT_THAT(Installed(), ElementsAre("bar.txt", "foo.txt"));
}

// The package password is UTF-8 and reaches the AES cipher whole, also with characters
// that Windows-1251 lacks.
TEST_F(WorkerTest, PackagePasswordBeyondWindows1251OpensAesPackages) {
  // The password holds characters that Windows-1251 cannot encode, so it must not pass through an
  // ANSI conversion.
  test::ScopedEnv password(kPackagePasswordVariable, "пароль密码ü");
  Install(test::SharedDir() + "/fixtures/rar-public/jr-rar3-nonascii-password.rar");
  EXPECT_EQ(form_->ProgressBar.Max(), 1);
  EXPECT_EQ(host::AnsiToUtf8(form_->StatusLabel.Caption()), kCompletion);
  EXPECT_THAT(Installed(), ElementsAre("file1.txt"));
}

TEST_F(WorkerTest, EncryptedHeadersWithAnotherPasswordSaySo) {
  Install(Fixture("rar5-aes-hp.rar"));
  const auto texts = boxes_.Texts();
  ASSERT_GE(texts.size(), 2U);
  // Both passes fail on the headers, so the same text appears twice before the configuration.
  EXPECT_EQ(texts[0], "Неверный пароль: заголовки архива не расшифрованы");  // list pass
  EXPECT_EQ(texts[1], "Неверный пароль: заголовки архива не расшифрованы");  // extract pass
  EXPECT_TRUE(Installed().empty());
  EXPECT_TRUE(ConfigurationRan());
}

// Many small entries, so that the worker is surely still unpacking when it is paused.
std::string BigArchive(const test::TempDir& tmp, int files) {
  const std::string src = tmp / "big";
  fs::create_directories(src);
  for (int i = 0; i < files; ++i) test::WriteFile(src + "/F" + std::to_string(i) + ".TXT", "x");
  const std::string archive = tmp / "BIG.KIT";
  // Each file holds one byte; an empty string tells the caller that packing failed, and the caller
  // asserts on it.
  return test::worker::Pack(src, archive) ? archive : std::string();
}

TEST_F(WorkerTest, StopRequestedDuringUnpackingEndsBeforeTheNextEntry) {
  constexpr int kFiles = 3000;
  const std::string archive = BigArchive(tmp_, kFiles);
  ASSERT_FALSE(archive.empty());

  auto worker = std::make_shared<TUnarc>(*form_, archive);
  worker->Start();
  // Wait until the extract pass has written something, then hold the worker where it is.
  while (form_->ProgressBar.Position() < 1 && !worker->Finished()) std::this_thread::yield();
  // The stop is requested while the worker is suspended, so it is pending when the worker resumes
  // and is seen before the next entry.
  worker->Suspend();
  worker->Terminate();
  worker->Resume();
  worker->WaitFor();

  const int position = form_->ProgressBar.Position();
  EXPECT_EQ(form_->ProgressBar.Max(), kFiles);
  EXPECT_LT(position, kFiles) << "the worker ran to the end before it was stopped";
  // The entry in hand was finished and counted; no other entry was started.
  EXPECT_EQ(static_cast<int>(Installed().size()), position);
  EXPECT_TRUE(boxes_.Shown().empty()) << "no configuration after a stop";
  EXPECT_FALSE(form_->FinishButton.Enabled());
  for (const auto& label : form_->StepLabels) EXPECT_FALSE(label.Bold());
}

TEST_F(WorkerTest, StopRequestedWhilePausedBeforeTheFirstEntryExtractsNothing) {
  const std::string archive = BigArchive(tmp_, 10);
  ASSERT_FALSE(archive.empty());
  TUnarc worker(*form_, archive);
  // Suspended before Start, the worker does nothing before the stop is pending; Max staying 0
  // shows that even the list pass counted nothing.
  worker.Suspend();
  worker.Start();
  worker.Terminate();
  worker.Resume();
  worker.WaitFor();
  EXPECT_EQ(form_->ProgressBar.Max(), 0);
  EXPECT_TRUE(Installed().empty());
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(WorkerTest, NewWorkerBeginsOnlyAfterThePreviousOneEnded) {
  // The first worker is held inside its first message box (a failed configuration step);
  // meanwhile a second one is started on a package that cannot be opened.
  const std::string src = tmp_ / "src";
  fs::create_directories(src);
  test::WriteFile(src + "/A.TXT", "a");
  const std::string archive = tmp_ / "DATA.KIT";
  ASSERT_TRUE(test::worker::Pack(src, archive));

  // firstBoxOpen tells the test thread that the first worker is inside a box, and release lets
  // that worker go on.
  std::latch firstBoxOpen(1), release(1);
  bool held = false;
  boxes_.hook = [&](const host::MessageBoxRequest&) {
    // Only the first box blocks; every later box passes through the hook at once.
    if (held) return;
    held = true;
    firstBoxOpen.count_down();
    release.wait();
  };
  auto first = std::make_shared<TUnarc>(*form_, archive);
  first->Start();
  firstBoxOpen.wait();

  const std::string missing = tmp_ / "missing.kit";
  // The second worker is given the first as its predecessor; it is started while the first is
  // still blocked in its box.
  auto second = std::make_shared<TUnarc>(*form_, missing, first);
  second->Start();
  release.count_down();
  second->WaitFor();
  // Waiting for the second worker alone is enough, since it began only after the first had ended.
  EXPECT_TRUE(first->Finished());

  // Every box of the first worker, its save question last, comes before the second one's.
  const auto texts = boxes_.Texts();
  ASSERT_GE(texts.size(), 2u);
  // The first worker's last box, its save question, comes just before the second worker's open
  // failure.
  EXPECT_EQ(texts[texts.size() - 2], kSaveQuestion);
  EXPECT_EQ(texts.back(), "Не возможно открыть " + missing);

  // The first installation's end opened the way out; the second one starts afresh.
  EXPECT_FALSE(form_->FinishButton.Enabled());
  EXPECT_TRUE(form_->InstallBackButton.Enabled());
  EXPECT_TRUE(form_->CancelButton.Enabled());
  for (const auto& label : form_->StepLabels) EXPECT_FALSE(label.Bold());
}

}  // namespace
}  // namespace ps::install
