#pragma once
// The wizard's window: shows the form model and turns what the user does into the form's
// event handlers. It holds no logic of its own: the form tells it of every change (from any
// thread), and it repaints once on its own thread, through the parts that show each feature
// (view/hint_lines.h, view/dir_chooser.h, view/review_page.h, view/summary_panel.h,
// view/preview_runner.h, view/restore_menu.h).
#include <QMainWindow>
#include <array>
#include <atomic>
#include <map>
#include <vector>

#include "app/form.h"

class QComboBox;
class QFormLayout;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStackedWidget;

namespace ps::view {

class DirChooser;
class HintLines;
class PreviewRunner;
class QtMessageBoxes;
class ReviewPage;
class SpinEdit;
class SummaryPanel;

class MainWindow final : public QMainWindow {
 public:
  MainWindow(app::TForm1& form, QtMessageBoxes& boxes);
  ~MainWindow() override;

  // Repaints from the form model: posted by the form's notice of a change, and called after
  // the window's own commands.
  void Refresh();
  // Fixes the window's size: the design's, or less where the screen's free area
  // `available` is smaller (the pages then scroll, the buttons stay in view).
  void FitScreen(const QSize& available);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Enter presses the page's default button (next, install, finish), Escape the window's
  // cancel button; in the directory chooser they stay with the chooser.
  void keyPressEvent(QKeyEvent* event) override;
  // A page of answers that changes its height keeps the field with the focus in view.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildPage(int page);
  // A field row: `label` (with its mnemonic) names `field` on the screen and for screen
  // readers, and Alt with its letter puts the focus there.
  void AddRow(QFormLayout* layout, const QString& label, QWidget* field);
  void AddEdit(QFormLayout* layout, const QString& label, settings::SettingId id);
  void AddRevealToggle(QLineEdit* edit);
  // Hint lines that appear or go make the fields of a page taller or shorter, and move the
  // field with the focus: it is scrolled back into view.
  void KeepFocusInView(QScrollArea* scroll);
  QWidget* NavigationRow(int page);
  void BuildMenus();
  void SetUpDialogs();
  // Puts the focus on the page's first field (its first widget in the tab order).
  void FocusFirstField(int page);
  // A label whose text turns bold keeps its width: it is reserved for the bold text.
  static void ReserveBoldWidth(QLabel* label);

  app::TForm1& form_;
  QtMessageBoxes& boxes_;
  std::atomic<bool> refreshPosted_{false};
  std::uint64_t seen_ = ~std::uint64_t{0};

  std::array<QLabel*, app::kStepCaptionCount> stepCaptions_{};
  QStackedWidget* pages_ = nullptr;
  int shownPage_ = 0;
  std::array<QPushButton*, app::kPageCount> defaultButtons_{};
  std::array<QLabel*, app::kPageCount> pageTitles_{};
  std::map<settings::SettingId, QLineEdit*> edits_;
  HintLines* hints_ = nullptr;
  std::vector<QScrollArea*> fieldAreas_;  // the scrolling fields of the pages
  SpinEdit* saverTime_ = nullptr;
  QComboBox* port_ = nullptr;
  QComboBox* speed_ = nullptr;
  QComboBox* portSpeed_ = nullptr;
  QRadioButton* tone_ = nullptr;
  QRadioButton* pulse_ = nullptr;
  DirChooser* dirChooser_ = nullptr;
  ReviewPage* review_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* target_ = nullptr;
  QLabel* status_ = nullptr;
  std::array<QLabel*, app::kConfigStepCount> stepLabels_{};
  SummaryPanel* summary_ = nullptr;
  QPushButton* installBack_ = nullptr;
  QPushButton* finish_ = nullptr;
  bool finishEnabled_ = false;
  QPushButton* cancel_ = nullptr;
  QFrame* auxPanel_ = nullptr;
  QLabel* auxText_ = nullptr;
  QLabel* settingsFile_ = nullptr;  // the status bar's text
  QPushButton* preview_ = nullptr;
  PreviewRunner* previewRunner_ = nullptr;
};

}  // namespace ps::view
