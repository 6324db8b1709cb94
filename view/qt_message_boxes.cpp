/*
 * Shows message boxes on the application's main thread and hands each answer back to the thread
 * that asked. Show files a promise under a fresh id in pending_, then runs ShowHere at once or
 * queues it to qApp, and blocks on the future. ShowHere waits in a nested event loop until the box
 * finishes or the application is about to quit. Shutdown sets shutdown_ and answers every pending
 * promise, and mutex_ guards shutdown_, nextId_ and pending_.
 */
#include "view/qt_message_boxes.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>

#include "view/text.h"

namespace ps::view {
namespace {

using host::MbButtons;
using host::MbIcon;
using host::MbResult;

// The answer when no button settles it: Ok for a report, Cancel or No (the choices that do
// nothing) for a question.
host::MbResult DefaultAnswer(MbButtons buttons) {
  switch (buttons) {
    case MbButtons::Ok:
      return MbResult::Ok;
    case MbButtons::OkCancel:
      return MbResult::Cancel;
    case MbButtons::YesNo:
      return MbResult::No;
  }
  return MbResult::Cancel;
}

// A box set up as asked; the caller shows it.
QMessageBox* MakeBox(const host::MessageBoxRequest& r, QWidget* owner) {
  auto* box = new QMessageBox(owner);
  box->setWindowTitle(Q(r.caption));
  box->setText(Q(r.text));
  // A screen reader announces the box by its title (often "!!!"), then this.
  box->setAccessibleDescription(Q(r.text));
  switch (r.icon) {
    case MbIcon::None:
      box->setIcon(QMessageBox::NoIcon);
      break;
    case MbIcon::Stop:
      box->setIcon(QMessageBox::Critical);
      break;
    case MbIcon::Question:
      box->setIcon(QMessageBox::Question);
      break;
    case MbIcon::Information:
      box->setIcon(QMessageBox::Information);
      break;
  }
  switch (r.buttons) {
    case MbButtons::Ok:
      box->setStandardButtons(QMessageBox::Ok);
      break;
    case MbButtons::OkCancel:
      box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box->setEscapeButton(QMessageBox::Cancel);
      break;
    case MbButtons::YesNo:
      box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box->setEscapeButton(QMessageBox::No);
      break;
  }
  // The box deletes itself once closed, so ShowHere holds it only through a QPointer.
  box->setAttribute(Qt::WA_DeleteOnClose);
  return box;
}

MbResult FromButton(int button, MbButtons buttons) {
  switch (button) {
    case QMessageBox::Ok:
      return MbResult::Ok;
    case QMessageBox::Cancel:
      return MbResult::Cancel;
    case QMessageBox::Yes:
      return MbResult::Yes;
    case QMessageBox::No:
      return MbResult::No;
    default:
      return DefaultAnswer(buttons);
  }
}

}  // namespace

MbResult QtMessageBoxes::Show(const host::MessageBoxRequest& request) {
  auto promise = std::make_shared<std::promise<MbResult>>();
  auto answer = promise->get_future();
  int id = 0;
  {
    std::lock_guard l(mutex_);
    // After Shutdown no box is queued; the caller gets the default answer at once.
    if (shutdown_) return DefaultAnswer(request.buttons);
    id = nextId_++;
    pending_[id] = promise;
  }
  // Whichever comes first, this or Shutdown, removes the id and sets the promise; the other finds
  // nothing. A promise set twice would throw.
  auto settle = [this, id](MbResult r) {
    std::shared_ptr<std::promise<MbResult>> p;
    {
      std::lock_guard l(mutex_);
      auto it = pending_.find(id);
      if (it == pending_.end()) return;
      p = it->second;
      pending_.erase(it);
    }
    p->set_value(r);
  };
  const bool onWindowThread = QThread::currentThread() == qApp->thread();
  if (onWindowThread) {
    settle(ShowHere(request));
  } else {
    // The lambda holds its own copy of the request; the asking thread stays blocked in
    // answer.get() until the window's thread has shown the box.
    QMetaObject::invokeMethod(
        qApp, [this, request, settle] { settle(ShowHere(request)); }, Qt::QueuedConnection);
  }
  return answer.get();
}

MbResult QtMessageBoxes::ShowHere(const host::MessageBoxRequest& request) {
  {
    std::lock_guard l(mutex_);
    if (shutdown_) return DefaultAnswer(request.buttons);
  }
  QWidget* owner = request.ownedByWindow ? window_.data() : nullptr;
  QPointer<QMessageBox> box = MakeBox(request, owner);
  box->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::NonModal);
  MbResult result = DefaultAnswer(request.buttons);
  // The nested loop keeps the window working while this call waits; result stays the default
  // unless finished reports a button.
  QEventLoop loop;
  QObject::connect(box, &QMessageBox::finished, &loop, [&](int button) {
    result = FromButton(button, request.buttons);
    loop.quit();
  });
  // A box still open at quit ends the loop and returns the default.
  QObject::connect(qApp, &QApplication::aboutToQuit, &loop, &QEventLoop::quit);
  box->show();
  loop.exec();
  if (box) box->close();
  return result;
}

void QtMessageBoxes::Shutdown() {
  std::map<int, std::shared_ptr<std::promise<MbResult>>> pending;
  {
    std::lock_guard l(mutex_);
    shutdown_ = true;
    pending.swap(pending_);
  }
  // The default for a question whose buttons are unknown here: Cancel and No both mean
  // "do not", which is what an ending program wants.
  for (auto& [id, p] : pending) p->set_value(MbResult::Cancel);
}

}  // namespace ps::view
