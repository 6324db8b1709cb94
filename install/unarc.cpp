#include "install/unarc.h"

#include "app/form.h"

namespace ps::install {

TUnarc::TUnarc(app::TForm1& form, std::string archivePath, std::shared_ptr<TUnarc> previous)
    : form_(&form), archivePath_(std::move(archivePath)), previous_(std::move(previous)) {
  form_->ProgressBar.SetMax(0);
  form_->ProgressBar.SetPosition(0);
}

TUnarc::~TUnarc() { WaitFor(); }

void TUnarc::Execute() {
  if (previous_) previous_->WaitFor();
  // TODO(worker): list pass, extract pass, configuration sequence.
}

}  // namespace ps::install
