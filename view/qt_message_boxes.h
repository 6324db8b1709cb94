#pragma once
// Message boxes in the window. A box owned by the window is window-modal; a box without
// owner is a window of its own, so that the main window stays usable while it is open.
// Any thread may ask: the box is shown on the window's thread and the asking thread waits
// for the answer.
#include <QPointer>
#include <QWidget>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "host/msgbox.h"

namespace ps::view {

class QtMessageBoxes final : public host::IMessageBoxService {
 public:
  void SetWindow(QWidget* window) { window_ = window; }
  host::MbResult Show(const host::MessageBoxRequest& request) override;
  // The program is ending: every open or later question gets its default answer at once
  // (OK for a report, Cancel or No for a question), so that no thread waits for a box.
  void Shutdown();

 private:
  host::MbResult ShowHere(const host::MessageBoxRequest& request);
  QPointer<QWidget> window_;
  std::mutex mutex_;
  bool shutdown_ = false;
  int nextId_ = 0;
  std::map<int, std::shared_ptr<std::promise<host::MbResult>>> pending_;
};

}  // namespace ps::view
