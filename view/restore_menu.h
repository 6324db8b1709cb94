#pragma once
// The settings menu's "Восстановить файлы из резервной копии...": offered while the
// installation folder holds backups and nothing installs or runs a dry run; the backup to
// put back is chosen when there are several, newest first.
#include <QObject>
#include <functional>

#include "app/form.h"

class QAction;
class QMenu;
class QWidget;

namespace ps::view {

class RestoreMenu final : public QObject {
 public:
  // Adds the command to `menu`. `busy` says whether a dry run runs; `restored` is called
  // after files were put back.
  RestoreMenu(app::TForm1& form, QWidget* window, QMenu* menu, std::function<bool()> busy,
              std::function<void()> restored);

 private:
  bool Offered() const;
  void Restore();

  app::TForm1& form_;
  QWidget* window_;
  std::function<bool()> busy_;
  std::function<void()> restored_;
  QAction* action_ = nullptr;
};

}  // namespace ps::view
