#pragma once
// "Показать изменения" on the review page: runs the dry run with the answers on a thread
// of its own, shows a dialog meanwhile that stops it (its button, Escape, closing it), and
// then the changes (view/changes_dialog.h). While it runs the window's pages and menus
// wait; the window can still be closed, which stops it too.
#include <QObject>
#include <QPointer>
#include <atomic>

#include "app/preview.h"

class QPushButton;
class QWidget;

namespace ps::view {

class PreviewProgressDialog;

class PreviewRunner final : public QObject {
 public:
  // `button` starts it and gets the focus back when the changes are closed; `busy` are the
  // parts of `window` that wait while the dry run runs.
  PreviewRunner(app::TForm1& form, QWidget* window, QPushButton* button, QList<QWidget*> busy);
  ~PreviewRunner() override;

  void Start();
  // Stops a dry run that runs; it leaves no result. Not waited for.
  void Cancel();
  // True from Start until the dry run's thread has ended (also after Cancel).
  bool Running() const { return preview_.Running(); }

 private:
  // On the window's thread, when the dry run has ended.
  void Ended();

  QWidget* window_;
  QPushButton* button_;
  QList<QWidget*> busy_;
  app::ChangesPreview preview_;
  QPointer<PreviewProgressDialog> progress_;
};

}  // namespace ps::view
