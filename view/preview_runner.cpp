#include "view/preview_runner.h"

#include <QPushButton>
#include <QWidget>

#include "view/changes_dialog.h"

namespace ps::view {

PreviewRunner::PreviewRunner(app::TForm1& form, QWidget* window, QPushButton* button, QList<QWidget*> busy)
    : QObject(window), window_(window), button_(button), busy_(std::move(busy)), preview_(form) {}

// The dry run's thread must not post to a runner that is gone: it is stopped and joined
// (by the preview's destructor) before the rest of the runner goes.
PreviewRunner::~PreviewRunner() { preview_.Cancel(); }

void PreviewRunner::Start() {
  const QPointer<PreviewRunner> self(this);
  const bool started = preview_.Start([self] {
    // Posted to the window's thread; the runner is alive as long as the thread runs.
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (self) self->Ended();
        },
        Qt::QueuedConnection);
  });
  if (!started) return;
  for (QWidget* w : busy_) w->setEnabled(false);
  progress_ = new PreviewProgressDialog(window_);
  connect(progress_, &QDialog::rejected, this, [this] { Cancel(); });
  progress_->show();
}

void PreviewRunner::Cancel() {
  preview_.Cancel();
  if (progress_ != nullptr) {
    PreviewProgressDialog* dialog = progress_;
    progress_ = nullptr;
    dialog->hide();
    dialog->deleteLater();
  }
}

void PreviewRunner::Ended() {
  if (preview_.Running()) return;  // an earlier run's word, come late
  for (QWidget* w : busy_) w->setEnabled(true);
  std::optional<app::PreviewResult> result = preview_.Take();
  if (progress_ == nullptr) {  // cancelled
    button_->setFocus(Qt::OtherFocusReason);
    return;
  }
  PreviewProgressDialog* dialog = progress_;
  progress_ = nullptr;
  dialog->done(QDialog::Accepted);
  dialog->deleteLater();
  if (!result) return;
  auto* changes = new ChangesDialog(std::move(*result), window_);
  changes->setAttribute(Qt::WA_DeleteOnClose);
  // The focus comes back to the button that opened it.
  connect(changes, &QDialog::finished, this, [this] {
    if (button_->isVisible()) button_->setFocus(Qt::OtherFocusReason);
  });
  changes->open();
}

}  // namespace ps::view
