#pragma once
// What an installation would change, shown before it is made: the changed files in a list,
// and for the file chosen there its unified diff, the removed lines on red, the added ones
// on green. Also a dialog that stands while the dry run works.
#include <QDialog>

#include "app/preview.h"

class QListWidget;
class QTextEdit;

namespace ps::view {

class ChangesDialog final : public QDialog {
 public:
  ChangesDialog(app::PreviewResult result, QWidget* parent);

 private:
  void ShowFile(int row);

  app::PreviewResult result_;
  QListWidget* files_ = nullptr;
  QTextEdit* diff_ = nullptr;
};

// "Please wait" while the dry run works: it cannot be closed, it closes itself.
class PreviewProgressDialog final : public QDialog {
 public:
  explicit PreviewProgressDialog(QWidget* parent);
  void reject() override {}
};

}  // namespace ps::view
