#pragma once
// The wizard driven as a user drives it: a form model with scripted message boxes, in a
// temporary Windows directory and home.
#include <memory>
#include <string>
#include <vector>

#include "app/form.h"
#include "host/msgbox.h"
#include "tests/test_support.h"

namespace ps::test {

// A temporary Windows directory and home, and a form whose program directory is there too
// (so its DATA.KIT does not exist).
class WizardEnv {
 public:
  TempDir dir;
  ScopedEnv windir{"WINDIR", dir.Str()};
  ScopedEnv home{"HOME", dir.Str()};

  std::unique_ptr<app::TForm1> MakeForm(host::IMessageBoxService& boxes) const {
    return std::make_unique<app::TForm1>(boxes, app::FormOptions{dir.Str() + "/"});
  }
};

// The pages shown and the step captions in bold, 1-based.
inline std::vector<int> VisiblePages(const app::TForm1& form) {
  std::vector<int> pages;
  for (int i = 0; i < app::kPageCount; ++i) {
    if (form.Pages[static_cast<std::size_t>(i)].Visible()) pages.push_back(i + 1);
  }
  return pages;
}
inline std::vector<int> BoldSteps(const app::TForm1& form) {
  std::vector<int> steps;
  for (int i = 0; i < app::kStepCaptionCount; ++i) {
    if (form.StepCaptions[static_cast<std::size_t>(i)].Bold()) steps.push_back(i + 1);
  }
  return steps;
}

// Presses next from page 1 up to page 7 (the modem page).
inline void NextToModemPage(app::TForm1& form) {
  for (int page = 1; page < 7; ++page) form.NextClick(page);
}

}  // namespace ps::test
