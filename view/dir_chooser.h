#pragma once
// The installation page's folder chooser inside the window: "Обзор..." opens a list of the
// folders below the one the box names; a double click or Enter goes into a folder (".."
// up), and the box follows; OK keeps the folder, cancel puts the box's text back.
#include <QObject>
#include <functional>
#include <string>

#include "app/form.h"

class QFormLayout;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

namespace ps::view {

class DirChooser final : public QObject {
 public:
  // Adds the browse button and the chooser (hidden) below the box as rows of `layout`.
  // `changed` repaints the window after a command.
  DirChooser(app::TForm1& form, QFormLayout* layout, std::function<void()> changed);

  // Shows the chooser as the form holds it. `pageShown`: the installation folder's page is
  // the one shown, where the focus follows the chooser's opening and closing.
  void Refresh(bool pageShown);
  // The chooser is open and holds `focus`: Enter and Escape are its own.
  bool Holds(const QWidget* focus) const;
  void Cancel();

 private:
  void RefreshList();

  app::TForm1& form_;
  std::function<void()> changed_;
  QPushButton* browse_ = nullptr;
  QFrame* frame_ = nullptr;
  QLabel* path_ = nullptr;
  QLabel* note_ = nullptr;  // why the box did not follow the list
  QListWidget* list_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool shown_ = false;
  std::string listShown_;
};

}  // namespace ps::view
