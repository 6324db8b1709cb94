#pragma once
// What the window's tests share: finding the open message box and letting the event loop
// run until something has happened.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <functional>

#include "view/main_window.h"

namespace ps::view::harness {

// The message box open now, or none.
inline QMessageBox* OpenBox() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

// Runs the event loop, repainting `window` from its form model, until `done` or a bound
// against a hang (not a speed check).
inline bool WaitFor(MainWindow& window, const std::function<bool()>& done) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < 120000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    window.Refresh();
  }
  return done();
}

}  // namespace ps::view::harness
