#pragma once
// What an installation would change, shown before it is made: the changed files in a list,
// and for the file chosen there its unified diff, the removed lines on red, the added ones
// on green. Also a dialog that stands while the dry run works.
#include <QDialog>
#include <cstdint>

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

// "Please wait" while the dry run works; it closes itself when the run has ended. Its
// cancel button, Escape and closing it reject it: the run is to stop.
class PreviewProgressDialog final : public QDialog {
 public:
  explicit PreviewProgressDialog(QWidget* parent);
};

// Replaced files larger than this are only said to change, with their size: a diff of them
// would not be read, and would take a long time and much memory to show.
inline constexpr std::uint64_t kLargestDiffShown = install::kLineDiffLimit;

}  // namespace ps::view
