/*
 * Adds a restore command to a menu and carries it out. The action's enabled state is worked out
 * anew each time the menu is about to show, and Restore checks the same conditions again before it
 * acts. With one backup it restores that one directly; with several the user picks one from a
 * fixed list. The restored callback runs after RestoreBackupCmd.
 */
#include "view/restore_menu.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <algorithm>

#include "app/backups.h"
#include "view/text.h"

namespace ps::view {

RestoreMenu::RestoreMenu(app::TForm1& form, QWidget* window, QMenu* menu, std::function<bool()> busy,
                         std::function<void()> restored)
    : QObject(window), form_(form), window_(window), busy_(std::move(busy)), restored_(std::move(restored)) {
  action_ = menu->addAction(QStringLiteral("&Восстановить файлы из резервной копии..."), this,
                            [this] { Restore(); });
  action_->setObjectName(QStringLiteral("restoreBackup"));
  connect(menu, &QMenu::aboutToShow, this, [this] { action_->setEnabled(Offered()); });
}

bool RestoreMenu::Offered() const {
  return !app::InstallationRunning(form_) && !busy_() && !app::BackupsOf(form_).empty();
}

void RestoreMenu::Restore() {
  // Checked here too, not only when the menu opens.
  if (app::InstallationRunning(form_) || busy_()) return;
  const std::vector<app::BackupChoice> backups = app::BackupsOf(form_);
  if (backups.empty()) return;
  std::size_t chosen = 0;
  if (backups.size() > 1) {
    QStringList labels;
    for (const auto& backup : backups) labels << Q(backup.label);
    QInputDialog dialog(window_);
    dialog.setObjectName(QStringLiteral("backupChooser"));
    dialog.setWindowTitle(QStringLiteral("Восстановление файлов"));
    dialog.setLabelText(QStringLiteral("&Резервная копия (последняя первой):"));
    dialog.setComboBoxItems(labels);
    dialog.setComboBoxEditable(false);
    dialog.setTextValue(labels.front());
    // Wide enough for its title beside the window manager's buttons, as far as the screen
    // lets it.
    const int title = dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) * 3 / 2 + 120;
    // A title 200 pixels wide gives 200 * 3 / 2 + 120 = 420 pixels, but never more than the
    // window's width.
    dialog.setMinimumWidth(std::min(title, window_->width()));
    if (dialog.exec() != QDialog::Accepted) return;
    // indexOf gives -1 for a text not among the labels; max turns that into 0, the first backup.
    // Of two equal labels, the first is taken.
    chosen = static_cast<std::size_t>(std::max<qsizetype>(0, labels.indexOf(dialog.textValue())));
  }
  app::RestoreBackupCmd(form_, backups[chosen]);
  restored_();
}

}  // namespace ps::view
