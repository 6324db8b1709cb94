#pragma once
// The wizard's window: shows the form model and turns what the user does into the form's
// event handlers. It holds no logic of its own; it repaints when the form reports a change.
#include <QMainWindow>
#include <array>
#include <map>
#include <memory>
#include <vector>

#include "app/form.h"
#include "app/hints.h"
#include "app/preview.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStackedWidget;
class QTableWidget;
class QFrame;
class QFormLayout;
class QKeyEvent;
class QAction;
class QTimer;

namespace ps::view {

class QtMessageBoxes;
class HintLineWidget;
class PreviewProgressDialog;

class MainWindow final : public QMainWindow {
 public:
  MainWindow(app::TForm1& form, QtMessageBoxes& boxes);

  // Repaints from the form model (also done by a timer whenever the form changed).
  void Refresh();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Enter presses the page's default button (next, install, finish), Escape the window's
  // cancel button; in the directory chooser they stay with the chooser.
  void keyPressEvent(QKeyEvent* event) override;
  // A field that loses the focus shows its hints below it; a page of answers that changes
  // its height keeps the field with the focus in view.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildPage(int page);
  void AddEdit(QFormLayout* layout, const QString& label, settings::SettingId id);
  void AddRevealToggle(QLineEdit* edit);
  // The hint line of a field: a row of its own below the field, hidden while it has nothing
  // to show.
  void AddHintLine(QFormLayout* layout, QLineEdit* field, settings::SettingId id);
  // Shows the field's hints in its line, or hides the line when there are none. Hints appear
  // only when `appear` (the user has left the field); a line already shown follows the value.
  void UpdateHintLine(settings::SettingId id, bool appear);
  // Hint lines that appear or go make the fields of a page taller or shorter, and move the
  // field with the focus: it is scrolled back into view.
  void KeepFocusInView(QScrollArea* scroll);
  // The marks of the review rows and the count below the table.
  void RefreshReviewHints();
  QWidget* NavigationRow(int page);
  void BuildMenus();
  // The settings menu's restore command: offered while the installation folder holds
  // backups and nothing installs; the backup to put back is chosen when there are several.
  void RestoreBackup();
  // The review page's preview: a dry run with the answers on a thread of its own, a dialog
  // that waits for it, then the changes.
  void PreviewChanges();
  void PreviewEnded();
  void SetUpDialogs();
  void RefreshDirList();
  void RefreshSummary();
  // Puts the focus on the page's first field (its first widget in the tab order).
  void FocusFirstField(int page);
  // A label whose text turns bold keeps its width: it is reserved for the bold text.
  static void ReserveBoldWidth(QLabel* label);

  app::TForm1& form_;
  QtMessageBoxes& boxes_;
  std::uint64_t seen_ = ~std::uint64_t{0};

  std::array<QLabel*, app::kStepCaptionCount> stepCaptions_{};
  QStackedWidget* pages_ = nullptr;
  int shownPage_ = 0;
  std::array<QPushButton*, app::kPageCount> defaultButtons_{};
  std::array<QLabel*, app::kPageCount> pageTitles_{};
  std::map<settings::SettingId, QLineEdit*> edits_;
  struct HintLine {
    QLineEdit* field = nullptr;
    QFormLayout* layout = nullptr;
    HintLineWidget* line = nullptr;
    QLabel* icon = nullptr;
    QLabel* text = nullptr;
    bool shown = false;
  };
  std::map<settings::SettingId, HintLine> hintLines_;
  std::vector<QScrollArea*> fieldAreas_;  // the scrolling fields of the pages of answers
  QLineEdit* saverTime_ = nullptr;
  QComboBox* port_ = nullptr;
  QComboBox* speed_ = nullptr;
  QComboBox* portSpeed_ = nullptr;
  QRadioButton* tone_ = nullptr;
  QRadioButton* pulse_ = nullptr;
  QFrame* dirChooser_ = nullptr;
  bool dirChooserShown_ = false;
  QPushButton* browse_ = nullptr;
  QPushButton* dirOk_ = nullptr;
  QPushButton* dirCancel_ = nullptr;
  QListWidget* dirList_ = nullptr;
  QLabel* dirPath_ = nullptr;
  std::string dirListShown_;
  QTableWidget* review_ = nullptr;
  QWidget* hintCountRow_ = nullptr;
  QLabel* hintCountIcon_ = nullptr;
  QLabel* hintCount_ = nullptr;
  QString reviewHintsShown_;  // what the marks and the count show now, to repaint on a change
  QProgressBar* progress_ = nullptr;
  QLabel* target_ = nullptr;
  QLabel* status_ = nullptr;
  std::array<QLabel*, app::kConfigStepCount> stepLabels_{};
  QListWidget* summary_ = nullptr;
  QPushButton* openFolder_ = nullptr;
  std::vector<install::SummaryLine> summaryShown_;
  QPushButton* installBack_ = nullptr;
  QPushButton* finish_ = nullptr;
  bool finishEnabled_ = false;
  QPushButton* cancel_ = nullptr;
  QFrame* auxPanel_ = nullptr;
  QLabel* auxText_ = nullptr;
  QAction* restoreBackup_ = nullptr;
  QPushButton* preview_ = nullptr;
  app::ChangesPreview changesPreview_;
  PreviewProgressDialog* previewProgress_ = nullptr;
  QTimer* previewPoll_ = nullptr;
};

}  // namespace ps::view
