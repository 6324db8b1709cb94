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

 private:
  QWidget* BuildPage(int page);
  void AddEdit(QFormLayout* layout, const QString& label, settings::SettingId id);
  QWidget* NavigationRow(int page);
  void BuildMenus();
  void SetUpDialogs();
  void RefreshDirList();

  app::TForm1& form_;
  QtMessageBoxes& boxes_;
  std::uint64_t seen_ = ~std::uint64_t{0};

  std::array<QLabel*, app::kStepCaptionCount> stepCaptions_{};
  QStackedWidget* pages_ = nullptr;
  std::array<QLabel*, app::kPageCount> pageTitles_{};
  std::map<settings::SettingId, QLineEdit*> edits_;
  QLineEdit* saverTime_ = nullptr;
  QComboBox* port_ = nullptr;
  QComboBox* speed_ = nullptr;
  QComboBox* portSpeed_ = nullptr;
  QRadioButton* tone_ = nullptr;
  QRadioButton* pulse_ = nullptr;
  QFrame* dirChooser_ = nullptr;
  QListWidget* dirList_ = nullptr;
  QLabel* dirPath_ = nullptr;
  std::string dirListShown_;
  QTableWidget* review_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* target_ = nullptr;
  QLabel* status_ = nullptr;
  std::array<QLabel*, app::kConfigStepCount> stepLabels_{};
  QPushButton* installBack_ = nullptr;
  QPushButton* finish_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QFrame* auxPanel_ = nullptr;
  QLabel* auxText_ = nullptr;
};

}  // namespace ps::view
