// The wizard's pages, their order and the questions it asks, driven through the handlers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/form.h"
#include "host/codepage.h"
#include "install/unarc.h"
#include "tests/wizard_support.h"

namespace ps::test {
namespace {

using app::TForm1;
using host::A;
using host::MbResult;

// Each test gets a fresh form from WizardEnv, over a temporary Windows directory and home. Message
// boxes are answered from a script, so a test must Push its answer before the press that raises
// the question.
class WizardNavigation : public ::testing::Test {
 protected:
  WizardEnv env;
  host::ScriptedMessageBoxes boxes;
  std::unique_ptr<TForm1> form = env.MakeForm(boxes);

  // Keeps only the additional-address question from every recorded box, compared in the form A
  // gives the text. Other boxes then cannot change the counts or flags a test checks.
  std::vector<host::MessageBoxRequest> AkaQuestions() const {
    std::vector<host::MessageBoxRequest> asked;
    for (const auto& r : boxes.Asked()) {
      if (r.text == A("Произвести настройку дополнительного\nадреса?")) asked.push_back(r);
    }
    return asked;
  }
};

// Walks one form through a long chain of next and back presses. After each press exactly one page
// must be visible and only the step caption mapped to that page may be bold, so a single wrong
// transition also shows up as a wrong bold step.
TEST_F(WizardNavigation, EveryTransitionShowsOnePageAndBoldsItsStepOnly) {
  EXPECT_EQ(VisiblePages(*form), std::vector<int>{1});
  EXPECT_EQ(BoldSteps(*form), std::vector<int>{1});
  EXPECT_FALSE(form->DirChooserPanel.Visible());
  EXPECT_FALSE(form->AkaFlag.Get());

  struct Step {
    const char* what;
    std::function<void(TForm1&)> act;
    int page;  // the one page shown afterwards
  };
  auto next = [](int p) { return [p](TForm1& f) { f.NextClick(p); }; };
  auto back = [](int p) { return [p](TForm1& f) { f.BackClick(p); }; };
  // Maps a 1-based page number to its bold step caption, and index 0 is unused. Pages share steps
  // in pairs up to page 6, for example page 6 gives kStep[6] = 3. Pages 7 to 10 then take steps 4
  // to 7.
  const int kStep[] = {0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7};  // step caption of each page
  const std::vector<Step> steps = {
      {"next 1", next(1), 2},
      {"back 2", back(2), 1},
      {"next 1 again", next(1), 2},
      {"next 2", next(2), 3},
      {"back 3", back(3), 2},
      {"next 2 again", next(2), 3},
      {"next 3", next(3), 4},
      {"back 4", back(4), 3},
      {"next 3 again", next(3), 4},
      {"next 4", next(4), 5},
      {"back 5", back(5), 4},
      {"next 4 again", next(4), 5},
      {"next 5", next(5), 6},
      {"back 6", back(6), 5},
      {"next 5 again", next(5), 6},
      {"next 6", next(6), 7},
      {"back 7", back(7), 6},
      {"next 6 again", next(6), 7},
      {"next 7, OK",
       [this](TForm1& f) {
         // Ok to the question on page 7 leads to page 8 and sets the flag. Back on page 9 reads
         // that flag later to return to 8 rather than 7.
         boxes.Push(MbResult::Ok);
         f.NextClick(7);
       },
       8},
      {"back 8", back(8), 7},
      {"next 7, OK again",
       [this](TForm1& f) {
         boxes.Push(MbResult::Ok);
         f.NextClick(7);
       },
       8},
      {"next 8", next(8), 9},
      {"back 9 with the flag", back(9), 8},
      {"next 8 again", next(8), 9},
      {"next 9", next(9), 10},
      {"back 10", back(10), 9},
      {"next 9 again", next(9), 10},
      {"back 10 again", back(10), 9},
      {"back 9", back(9), 8},
      {"back 8 again", back(8), 7},
      {"next 7, Cancel",
       [this](TForm1& f) {
         // Cancel skips page 8: next on 7 goes straight to 9, and the following back on 9 returns
         // to 7.
         boxes.Push(MbResult::Cancel);
         f.NextClick(7);
       },
       9},
      {"back 9 without the flag", back(9), 7},
      // Buttons of pages that are not shown, and pages that do not exist, do nothing.
      {"next on hidden page 3", next(3), 7},
      {"back on hidden page 9", back(9), 7},
      {"next 0", next(0), 7},
      {"next 11", next(11), 7},
      {"back 1", back(1), 7},
      {"next 7, window closed on the question",
       [this](TForm1& f) {
         // The window being closed on the question (No) ends like Cancel, on page 9.
         boxes.Push(MbResult::No);
         f.NextClick(7);
       },
       9},
  };
  // All steps run on the same form, so one wrong page shifts every later expectation; SCOPED_TRACE
  // names the step that failed first.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act(*form);
    EXPECT_EQ(VisiblePages(*form), std::vector<int>{s.page});
    EXPECT_EQ(BoldSteps(*form), std::vector<int>{kStep[s.page]});
  }
  // Page 7's next was pressed four times (Ok, Ok, Cancel, No), and no other step in the walk
  // raises this question.
  EXPECT_EQ(AkaQuestions().size(), 4u);  // asked on every next on page 7, never otherwise
}

// Cancel gives a review of 30 rows, which is the 41-row review without the additional-address
// block.
TEST_F(WizardNavigation, CancelToTheAdditionalAddressLeadsToAThirtyRowReviewAndBackToTheModemPage) {
  NextToModemPage(*form);
  boxes.Push(MbResult::Cancel);
  form->NextClick(7);
  EXPECT_EQ(VisiblePages(*form), std::vector<int>{9});
  EXPECT_FALSE(form->AkaFlag.Get());
  EXPECT_EQ(form->ReviewGrid.RowCount(), 30);

  const auto asked = AkaQuestions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, "!!!");
  EXPECT_EQ(asked[0].icon, host::MbIcon::None);
  EXPECT_EQ(asked[0].buttons, host::MbButtons::OkCancel);
  // Unlike most expectations here, this question is owned by the window and shows no icon.
  EXPECT_TRUE(asked[0].ownedByWindow);

  form->BackClick(9);
  EXPECT_EQ(VisiblePages(*form), std::vector<int>{7});
}

// A Cancel on a later visit clears the flag even when page 8 was filled in. The review ends at row
// 29 (dial type), while the typed additional address stays in its box.
TEST_F(WizardNavigation, CancelOnASecondVisitClearsTheFlagWhatEverPageEightHolds) {
  NextToModemPage(*form);
  boxes.Push(MbResult::Ok);
  form->NextClick(7);
  ASSERT_TRUE(form->AkaFlag.Get());
  form->AkaPointAddrEdit.SetText("2:5020/200.7");
  form->AkaPointAddrChange();
  form->BackClick(8);
  boxes.Push(MbResult::Cancel);
  form->NextClick(7);
  EXPECT_FALSE(form->AkaFlag.Get());
  EXPECT_EQ(VisiblePages(*form), std::vector<int>{9});
  EXPECT_EQ(form->ReviewGrid.RowCount(), 30);
  EXPECT_EQ(form->ReviewGrid.Cell(0, 29), A("Тип набора номера"));
  EXPECT_EQ(form->AkaPointAddrEdit.Text(), "2:5020/200.7");  // kept for a settings save
}

// The boss address drops the point part and the domain and fills a missing zone or net with 0. So
// "100.5" gives "0:0/100", "" gives "0:0/0", "1:2:" gives "1:2/0" and "2:5020/100.5.7" gives
// "2:5020/100".
TEST_F(WizardNavigation, BossAddressesFollowThePointAddressesUnlessLoadedFromAFile) {
  struct Case {
    std::string point;
    std::string boss;
  };
  const Case cases[] = {
      {"2:5020/100.5", "2:5020/100"},
      {"2:5020/100.5@fidonet", "2:5020/100"},
      {"2:463/68", "2:463/68"},
      {"100.5", "0:0/100"},
      {"", "0:0/0"},
      {"2:40000/1.70000", "2:40000/1"},
      {"2:5020/100.5.7", "2:5020/100"},
      {"1:2:", "1:2/0"},
  };
  form->NextClick(1);
  form->NextClick(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    form->PointAddrEdit.SetText(c.point);
    // Next on page 3 derives the main boss address, and AkaPointAddrChange derives the additional
    // one, so each case checks both paths.
    form->NextClick(3);
    EXPECT_EQ(form->BossAddrEdit.Text(), c.boss);
    form->BackClick(4);
    form->AkaPointAddrEdit.SetText(c.point);
    form->AkaPointAddrChange();
    EXPECT_EQ(form->AkaBossAddrEdit.Text(), c.boss);
  }

  // Answers from a settings file: both boss addresses stay as loaded.
  form->LoadedFromFile.Set(true);
  // With the loaded flag set, neither path overwrites the boss boxes, though the point address
  // alone would give "2:5020/100".
  form->BossAddrEdit.SetText("2:5020/1");
  form->AkaBossAddrEdit.SetText("2:5030/2");
  form->PointAddrEdit.SetText("2:5020/100.5");
  form->NextClick(3);
  EXPECT_EQ(VisiblePages(*form), std::vector<int>{4});
  EXPECT_EQ(form->BossAddrEdit.Text(), "2:5020/1");
  form->AkaPointAddrEdit.SetText("2:5020/100.5");
  form->AkaPointAddrChange();
  EXPECT_EQ(form->AkaBossAddrEdit.Text(), "2:5030/2");
}

// Both next and back on page 2 drop at most one trailing separator. So "/opt/kit//" keeps one, "/"
// stays the root and "" stays empty.
TEST_F(WizardNavigation, LeavingTheDirectoryPageDropsOneTrailingSeparator) {
  struct Case {
    std::string typed;
    std::string left;
  };
  const Case cases[] = {
      {"/opt/kit/", "/opt/kit"}, {"/opt/kit", "/opt/kit"}, {"", ""}, {"/opt/kit//", "/opt/kit/"}, {"/", "/"},
      {"kit/", "kit"},
  };
  // Each round returns to page 2 (next 2, back 3, back 2, next 1), so both directions are checked
  // with the same typed text.
  form->NextClick(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    form->InstallDirEdit.SetText(c.typed);
    form->NextClick(2);
    EXPECT_EQ(form->InstallDirEdit.Text(), c.left);
    form->BackClick(3);
    form->InstallDirEdit.SetText(c.typed);
    form->BackClick(2);
    EXPECT_EQ(form->InstallDirEdit.Text(), c.left);
    form->NextClick(1);
  }
  // Other pages leave the text as typed.
  form->InstallDirEdit.SetText("/opt/kit/");
  // Leaving page 3 forward and then coming back keeps the trailing separator that page 2 would
  // have dropped.
  form->NextClick(2);
  form->InstallDirEdit.SetText("/srv/kit/");
  form->NextClick(3);
  form->BackClick(4);
  EXPECT_EQ(form->InstallDirEdit.Text(), "/srv/kit/");
}

TEST_F(WizardNavigation, RadioButtonsExcludeEachOther) {
  form->ToneRadioClick();
  EXPECT_TRUE(form->ToneRadio.Checked());
  EXPECT_FALSE(form->PulseRadio.Checked());
  form->PulseRadioClick();
  EXPECT_TRUE(form->PulseRadio.Checked());
  EXPECT_FALSE(form->ToneRadio.Checked());
}

// FormResize snaps back to the recorded size whatever it is given. FitScreen records 720x620 on a
// larger screen and otherwise clamps to the screen. A 0x0 screen gives 640x420.
TEST_F(WizardNavigation, WindowKeepsItsSizeAndTheAuxiliaryPanelSwitches) {
  form->FormResize(1024, 300);
  EXPECT_EQ(form->WindowWidth, form->Width);
  EXPECT_EQ(form->WindowHeight, form->Height);
  // A screen smaller than the design: the recorded size fits it, and is kept as well.
  struct Screen {
    int width, height, expectedWidth, expectedHeight;
  };
  for (const Screen s : {Screen{1280, 900, 720, 620}, Screen{1024, 560, 720, 560}, Screen{640, 420, 640, 420},
                         Screen{0, 0, 640, 420}}) {
    form->FitScreen(s.width, s.height);
    form->FormResize(1024, 300);
    EXPECT_EQ(form->WindowWidth, s.expectedWidth) << s.width;
    EXPECT_EQ(form->WindowHeight, s.expectedHeight) << s.height;
  }

  // The panel starts hidden and carries the version. Toggle flips it, while Show and Hide set it,
  // so two Shows leave it shown.
  EXPECT_FALSE(form->AuxPanel.Visible());
  EXPECT_NE(form->AuxPanel.Caption().find("v3.0"), std::string::npos);
  form->ToggleAuxPanel();
  EXPECT_TRUE(form->AuxPanel.Visible());
  form->ToggleAuxPanel();
  EXPECT_FALSE(form->AuxPanel.Visible());
  form->ShowAuxPanel();
  form->ShowAuxPanel();
  EXPECT_TRUE(form->AuxPanel.Visible());
  form->HideAuxPanel();
  EXPECT_FALSE(form->AuxPanel.Visible());
}

}  // namespace
}  // namespace ps::test
