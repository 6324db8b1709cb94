// Placeholder until the wizard's navigation lands.
#include "app/form.h"

#include "install/unarc.h"

namespace ps::app {
void TForm1::ShowPage(int page) {
  StepCaptions[0].SetBold(true);
  Pages[static_cast<std::size_t>(page - 1)].SetVisible(true);
}
void TForm1::HidePage(int page) { Pages[static_cast<std::size_t>(page - 1)].SetVisible(false); }
void TForm1::NextClick(int) {}
void TForm1::BackClick(int) {}
void TForm1::FinishClick() { Terminated.Set(true); }
bool TForm1::CloseQuery() { return true; }
void TForm1::BrowseClick() {}
void TForm1::DirListChange(const std::string&) {}
void TForm1::DirOkClick() {}
void TForm1::DirCancelClick() {}
void TForm1::PulseRadioClick() {}
void TForm1::ToneRadioClick() {}
void TForm1::AkaPointAddrChange() {}
void TForm1::FormResize(int, int) {}
void TForm1::ShowAuxPanel() {}
void TForm1::HideAuxPanel() {}
void TForm1::ToggleAuxPanel() {}
void TForm1::BuildReview() {}
std::shared_ptr<install::TUnarc> TForm1::Worker() const {
  std::lock_guard l(workerMutex_);
  return worker_;
}
}  // namespace ps::app
