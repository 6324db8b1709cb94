#pragma once
// The wizard's window: shows the form model and turns what the user does into the form's
// event handlers. It holds no logic of its own; it repaints when the form reports a change.
#include <QMainWindow>
#include <array>
#include <map>
#include <vector>

#include "app/form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QFrame;
class QFormLayout;
class QKeyEvent;

namespace ps::view {

class QtMessageBoxes;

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

 private:
  QWidget* BuildPage(int page);
  void AddEdit(QFormLayout* layout, const QString& label, settings::SettingId id);
  void AddRevealToggle(QLineEdit* edit);
  QWidget* NavigationRow(int page);
  void BuildMenus();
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
};

}  // namespace ps::view
