// The configuration sequence: steps in order with their labels, a message per failed step,
// the save question and its confirmation, the buttons at the end.
#include "install/sequence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/form.h"
#include "host/codepage.h"
#include "install/unarc.h"
#include "tests/install/support.h"
#include "tests/test_support.h"

namespace ps::install {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;

// This exact question text is checked as the last box of a full run and as the box just before a
// failed save's report.
constexpr const char* kSaveQuestion = "Вы желаете сохранить файл настроек?";

class SequenceTest : public ::testing::Test {
 protected:
  // WINDIR and HOME point into the temporary folder, COMSPEC is given no value, and the working
  // directory moves to an empty folder. The point folder is empty, so every program's
  // configuration step fails. The form is built only after the working directory has moved.
  SequenceTest()
      : windir_("WINDIR", tmp_ / "windows"), home_("HOME", tmp_ / "home"), comspec_("COMSPEC", std::nullopt) {
    fs::create_directories(tmp_ / "windows");
    fs::create_directories(tmp_ / "cwd");
    fs::create_directories(tmp_ / "point");
    cwd_.emplace(tmp_ / "cwd");
    EXPECT_TRUE(cwd_->Ok());
    form_ = std::make_unique<app::TForm1>(boxes_, app::FormOptions{tmp_ / "program/"});
    boxes_.form = form_.get();
    // An installation directory with nothing in it: every program's step fails.
    form_->InstallDirEdit.SetText(tmp_ / "point");
  }
  // The form is released before the working-directory guard is restored. The form and boxes_ refer
  // to each other through boxes_.form.
  ~SequenceTest() override {
    form_.reset();
    cwd_.reset();
  }

  // DATA.KIT is never created: only the configuration sequence runs here, with no unpacking.
  void Run() {
    TUnarc worker(*form_, tmp_ / "DATA.KIT");
    RunConfiguration(worker);
  }

  test::TempDir tmp_;
  test::ScopedEnv windir_, home_, comspec_;
  std::optional<test::CurrentDirGuard> cwd_;
  test::worker::RecordingBoxes boxes_;
  std::unique_ptr<app::TForm1> form_;
};

// Each pass builds its own form and boxes, so the messages of the two passes do not pile up in one
// record.
TEST_F(SequenceTest, EveryFailingStepIsReportedInOrderWhileItsLabelIsBold) {
  struct Expected {
    const char* message;
    std::size_t label;
  };
  // Label indices 0 to 6 follow the step order. Index 5 is the additional-address step, which is
  // dropped from the expected list when AkaFlag is off.
  const std::vector<Expected> all = {
      {"Ошибка при настройке T-Mail", 0},       {"Ошибка при настройке GoldED", 1},
      {"Ошибка при настройке Parma Tosser", 2}, {"Ошибка при настройке Filin", 3},
      {"Ошибка при настройке FastUUE", 4},      {"Ошибка при настройке дополнительного адреса", 5},
      {"Ошибка при компиляции нодлиста", 6},
  };
  for (const bool aka : {true, false}) {
    SCOPED_TRACE(aka ? "with the additional address" : "without the additional address");
    test::worker::RecordingBoxes boxes;
    app::TForm1 form(boxes, app::FormOptions{tmp_ / "program/"});
    boxes.form = &form;
    form.InstallDirEdit.SetText(tmp_ / "point");
    form.AkaFlag.Set(aka);
    TUnarc worker(form, tmp_ / "DATA.KIT");
    RunConfiguration(worker);

    std::vector<Expected> expected;
    for (const auto& e : all) {
      if (aka || e.label != 5) expected.push_back(e);
    }
    const auto shown = boxes.Shown();
    // One message per failed step; then the letters step asks its two questions and, as
    // no letter could be written (there is no netmail folder), reports its failure; then
    // the save question.
    ASSERT_EQ(shown.size(), expected.size() + 4);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(expected[i].message);
      EXPECT_EQ(host::AnsiToUtf8(shown[i].request.text), expected[i].message);
      EXPECT_EQ(host::AnsiToUtf8(shown[i].request.caption), "!!! Ошибка !!!");
      EXPECT_EQ(shown[i].request.icon, host::MbIcon::Stop);
      EXPECT_FALSE(shown[i].request.ownedByWindow);
      // bold is the snapshot of the step labels taken when each box was shown, so exactly one
      // label must be bold.
      std::array<bool, app::kConfigStepCount> bold{};
      bold[expected[i].label] = true;
      EXPECT_EQ(shown[i].bold, bold) << "only the failing step's label is bold";
    }
    std::array<bool, app::kConfigStepCount> lettersBold{};
    // The letters step is label 7, and the save question belongs to label 8.
    lettersBold[7] = true;
    for (std::size_t i = expected.size(); i < expected.size() + 2; ++i) {
      EXPECT_EQ(host::AnsiToUtf8(shown[i].request.caption), "Вопрос");
      EXPECT_EQ(shown[i].bold, lettersBold);
    }
    const auto& letters = shown[expected.size() + 2];
    EXPECT_EQ(host::AnsiToUtf8(letters.request.text), "Ошибка при создании писем");
    EXPECT_EQ(letters.request.icon, host::MbIcon::Stop);
    EXPECT_EQ(letters.bold, lettersBold);
    const auto& question = shown.back();
    EXPECT_EQ(host::AnsiToUtf8(question.request.text), kSaveQuestion);
    EXPECT_EQ(question.request.caption, "Pointsmith");
    EXPECT_EQ(question.request.icon, host::MbIcon::Question);
    EXPECT_EQ(question.request.buttons, host::MbButtons::YesNo);
    EXPECT_FALSE(question.request.ownedByWindow);
    std::array<bool, app::kConfigStepCount> lastBold{};
    lastBold[8] = true;
    EXPECT_EQ(question.bold, lastBold);

    // Answered No: nothing saved, nothing confirmed, the way out is open.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_FALSE(form.StepLabels[i].Bold());
    EXPECT_TRUE(form.StepLabels[8].Bold());
    EXPECT_FALSE(form.InstallBackButton.Enabled());
    EXPECT_FALSE(form.CancelButton.Enabled());
    EXPECT_TRUE(form.FinishButton.Enabled());
    EXPECT_FALSE(fs::exists(tmp_ / "windows/KIT.INI"));
  }
}

TEST_F(SequenceTest, YesSavesTheSettingsAndNamesTheFileInUse) {
  // The file in use is the one last loaded or saved, not necessarily the default.
  const std::string elsewhere = tmp_ / "мои настройки.ini";
  // The settings file path is set directly, away from the default under WINDIR, to show that the
  // confirmation names the file in use.
  form_->SettingsFilePath.Set(elsewhere);
  form_->PointNameEdit.SetText(host::A("Иван Петров"));
  // The Yes answer is given only to the save question; the boxes for the failed steps take their
  // default answers.
  boxes_.yesNo = host::MbResult::Yes;
  Run();

  const auto shown = boxes_.Shown();
  ASSERT_FALSE(shown.empty());
  const auto& confirmation = shown.back().request;
  // The confirmation is the last box and names the chosen path. The default file under WINDIR
  // stays unwritten.
  EXPECT_EQ(host::AnsiToUtf8(confirmation.text), "Настройки сохранены в " + elsewhere);
  EXPECT_EQ(confirmation.caption, "Pointsmith");
  EXPECT_EQ(confirmation.icon, host::MbIcon::Information);
  EXPECT_EQ(confirmation.buttons, host::MbButtons::Ok);
  const std::string ini = test::ReadFile(elsewhere);
  EXPECT_NE(ini.find("[Point]"), std::string::npos);
  // The name is written in the ANSI code page with a CRLF ending, and it must appear under a
  // [Point] section.
  EXPECT_NE(ini.find("Name=" + host::A("Иван Петров") + "\r\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(tmp_ / "windows/KIT.INI"));
  EXPECT_TRUE(form_->FinishButton.Enabled());
}

TEST_F(SequenceTest, SaveThatFailsIsReportedInsteadOfConfirmed) {
  // The parent folder does not exist, so the write fails and no file appears.
  const std::string unwritable = tmp_ / "no-such-dir/KIT.INI";
  form_->SettingsFilePath.Set(unwritable);
  boxes_.yesNo = host::MbResult::Yes;
  Run();

  const auto shown = boxes_.Shown();
  ASSERT_GE(shown.size(), 2u);
  // The error report comes right after the save question, in place of the confirmation.
  EXPECT_EQ(host::AnsiToUtf8(shown[shown.size() - 2].request.text), kSaveQuestion);
  const auto& report = shown.back().request;
  EXPECT_EQ(report.icon, host::MbIcon::Stop);
  EXPECT_EQ(host::AnsiToUtf8(report.caption), "!!! Ошибка !!!");
  EXPECT_NE(report.text.find(unwritable), std::string::npos) << "the message names the file";
  EXPECT_FALSE(fs::exists(unwritable));
  EXPECT_TRUE(form_->FinishButton.Enabled());
}

TEST_F(SequenceTest, ProgramEndingMeanwhileStartsNoFurtherStep) {
  // The user confirmed the abort while the first step's message was open.
  boxes_.hook = [this](const host::MessageBoxRequest&) { form_->Terminated.Set(true); };
  Run();
  EXPECT_THAT(boxes_.Texts(), ElementsAreArray({"Ошибка при настройке T-Mail"}));
  // MESSAGE.TMP is looked for relative to the temporary working directory set by the fixture.
  EXPECT_FALSE(fs::exists("MESSAGE.TMP")) << "the letters step never began";
  for (const auto& label : form_->StepLabels) EXPECT_FALSE(label.Bold());
  // No label is left bold and Finish stays disabled, which is unlike a sequence that runs to its
  // end.
  EXPECT_FALSE(form_->FinishButton.Enabled());
}

}  // namespace
}  // namespace ps::install
