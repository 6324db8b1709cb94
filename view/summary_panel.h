#pragma once
// The end of the installation page: what the installation did (its summary, once the
// worker's work is over) and the buttons that act on the installed point below it.
#include <QObject>
#include <vector>

#include "app/form.h"

class QBoxLayout;
class QHBoxLayout;
class QListWidget;
class QPushButton;
class QWidget;

namespace ps::view {

class SummaryPanel final : public QObject {
 public:
  // Adds the summary and its row of buttons to `layout` of the installation page `page`.
  SummaryPanel(app::TForm1& form, QWidget* page, QBoxLayout* layout);
  // Shows the summary as the form holds it; on every change of the form.
  void Refresh();

 private:
  // In the file manager; says so when none can be started.
  void OpenFolder();
  // The point's program `index` (install::PointPrograms) in DOSBox with the point's
  // DOSBOX.CONF, in a window of its own; says so when DOSBox cannot be started.
  void Launch(std::size_t index);

  app::TForm1& form_;
  QListWidget* summary_ = nullptr;
  QWidget* buttons_ = nullptr;  // the row below the summary: the point's folder, ...
  QPushButton* openFolder_ = nullptr;
  std::vector<QPushButton*> launch_;  // one per program of the point: T-Mail, GoldED
  std::vector<install::SummaryLine> shown_;
};

}  // namespace ps::view
