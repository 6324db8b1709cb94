// Installing over a point from the window: the review page's preview shows what the
// installation would change, file by file with the diff coloured, and leaves the folder as
// it was; the settings menu puts kept files back.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>

#include "app/form.h"
#include "host/codepage.h"
#include "host/msgbox.h"
#include "install/dry_run.h"
#include "install/unarc.h"
#include "tests/test_support.h"
#include "tests/view/support.h"
#include "view/changes_dialog.h"
#include "view/main_window.h"
#include "view/qt_message_boxes.h"

namespace ps::view {
namespace {

namespace fs = std::filesystem;

// Every file below `root` with its bytes, by relative path.
std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).generic_string()] = test::ReadFile(entry.path());
  }
  return files;
}

using harness::OpenBox;

template <typename T>
T* OpenDialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* d = dynamic_cast<T*>(w); d != nullptr && d->isVisible()) return d;
  }
  return nullptr;
}

class InstalledPointTest : public ::testing::Test {
 protected:
  InstalledPointTest()
      : windir_("WINDIR", dir_ / "windows"),
        comspec_("COMSPEC", std::nullopt),
        form_(boxes_, app::FormOptions{std::string(PS_BINARY_DIR) + "/"}),
        window_(form_, boxes_) {
    fs::create_directories(dir_ / "windows");
    form_.InstallDirEdit.SetText(host::A(point_));
    window_.show();
  }
  ~InstalledPointTest() override {
    boxes_.Shutdown();
    if (auto worker = form_.Worker()) worker->WaitFor();
  }

  // Installs the demo package into the point's folder with the window's answers, as a
  // first installation (or a later one) would, without the window.
  void InstallWithoutWindow() {
    host::ScriptedMessageBoxes quiet;
    app::TForm1 form(quiet, app::FormOptions{std::string(PS_BINARY_DIR) + "/"});
    form.InstallDirEdit.SetText(host::A(point_));
    const auto worker = std::make_shared<install::TUnarc>(form, form.ArchivePath);
    worker->Start();
    worker->WaitFor();
  }
  void ChooseSpeed(const std::string& speed) {
    const auto items = form_.SpeedCombo.Items();
    const auto it = std::find(items.begin(), items.end(), speed);
    ASSERT_NE(it, items.end());
    form_.SpeedCombo.SetItemIndex(static_cast<int>(it - items.begin()));
  }
  void GoTo(int page) {
    for (int p = 1; p <= app::kPageCount; ++p) {
      if (form_.Pages[static_cast<std::size_t>(p - 1)].Visible()) form_.HidePage(p);
    }
    form_.ShowPage(page);
    window_.Refresh();
  }
  bool WaitFor(const std::function<bool()>& done) { return harness::WaitFor(window_, done); }

  test::TempDir dir_;
  test::ScopedEnv windir_, comspec_;
  std::string point_ = dir_ / "point";
  QtMessageBoxes boxes_;
  app::TForm1 form_;
  MainWindow window_;
};

// Another modem speed over an installed point: the dialog lists the changed files and shows
// the same diff of T-MAIL.CTL the dry run reports, removed lines on red and added ones on
// green; the letters the installation would ask about are shown as new files with a note;
// not one byte of the folder changes.
TEST_F(InstalledPointTest, ThePreviewShowsTheDiffColouredAndChangesNothing) {
  InstallWithoutWindow();
  const auto before = Files(point_);
  ASSERT_TRUE(before.count("T-MAIL/T-MAIL.CTL"));
  ChooseSpeed("19200");
  GoTo(9);

  auto* button = window_.findChild<QPushButton*>("previewChanges");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible());
  button->click();
  ASSERT_TRUE(WaitFor([] { return OpenDialog<ChangesDialog>() != nullptr; }));
  ChangesDialog* dialog = OpenDialog<ChangesDialog>();
  EXPECT_EQ(OpenDialog<PreviewProgressDialog>(), nullptr) << "the waiting dialog is gone";

  const QString heading = dialog->findChild<QLabel*>("changesHeading")->text();
  EXPECT_TRUE(heading.startsWith(QStringLiteral("Установка в каталог ") + QString::fromStdString(point_)))
      << heading.toStdString();
  auto* notes = dialog->findChild<QLabel*>("changesNotes");
  ASSERT_NE(notes, nullptr);
  EXPECT_TRUE(notes->text().contains(QStringLiteral("Создать письмо вашему боссу?")))
      << notes->text().toStdString();

  auto* files = dialog->findChild<QListWidget*>("changedFiles");
  QStringList listed;
  for (int i = 0; i < files->count(); ++i) listed << files->item(i)->text();
  EXPECT_TRUE(listed.contains(QStringLiteral("T-MAIL/T-MAIL.CTL — изменится")))
      << listed.join('\n').toStdString();
  EXPECT_TRUE(listed.filter(QStringLiteral(".msg — новый")).size() >= 1) << listed.join('\n').toStdString();

  // The same diff as the dry run the unattended program prints.
  host::ScriptedMessageBoxes agree({host::MbResult::Ok, host::MbResult::Ok, host::MbResult::Ok});
  const install::DryRunResult direct = install::DryRun(form_, agree);
  ASSERT_TRUE(direct.Ran()) << direct.error;
  std::string expected;
  for (const auto& change : direct.changes) {
    if (change.path == "T-MAIL/T-MAIL.CTL") expected = install::FormatFileDiff(change);
  }
  ASSERT_NE(expected.find("-Baud   38400\n+Baud   19200\n"), std::string::npos) << expected;

  files->setCurrentRow(static_cast<int>(listed.indexOf(QStringLiteral("T-MAIL/T-MAIL.CTL — изменится"))));
  auto* diff = dialog->findChild<QTextEdit*>("fileDiff");
  EXPECT_EQ(diff->toPlainText().toStdString() + "\n", expected);
  std::map<QString, QColor> backgrounds;
  for (QTextBlock b = diff->document()->begin(); b.isValid(); b = b.next()) {
    backgrounds[b.text()] = b.blockFormat().background().color();
  }
  const QColor removed = backgrounds[QStringLiteral("-Baud   38400")];
  const QColor added = backgrounds[QStringLiteral("+Baud   19200")];
  EXPECT_GT(removed.red(), removed.green()) << "removed lines on red";
  EXPECT_GT(added.green(), added.red()) << "added lines on green";
  EXPECT_EQ(diff->document()->begin().blockFormat().background().style(), Qt::NoBrush);

  // By keys: the arrows walk the files, Escape closes and gives the focus back to the button.
  QTest::keyClick(files, Qt::Key_Up);
  EXPECT_TRUE(diff->toPlainText().startsWith(QStringLiteral("Новый файл, ")))
      << diff->toPlainText().toStdString();
  QTest::keyClick(files, Qt::Key_Escape);
  ASSERT_TRUE(WaitFor([] { return OpenDialog<ChangesDialog>() == nullptr; }));
  EXPECT_EQ(window_.focusWidget(), button);
  EXPECT_EQ(Files(point_), before) << "the preview changed nothing in the folder";
  EXPECT_FALSE(fs::exists(point_ + "/.pointsmith-backup"));
}

// The dry run stops from its waiting dialog (Escape, as its button and closing it do) and
// from the window's close after the abort question; it leaves no changes dialog and no
// temporary copy, and the window waits only as long as it runs.
TEST_F(InstalledPointTest, ThePreviewStopsByEscapeAndByClosingTheWindow) {
  const std::string temp = dir_ / "tmp";  // where the dry runs make their copies
  fs::create_directories(temp);
  const test::ScopedEnv tmpdir("TMPDIR", temp);
  InstallWithoutWindow();
  const auto before = Files(point_);
  GoTo(9);
  auto* button = window_.findChild<QPushButton*>("previewChanges");
  ASSERT_NE(button, nullptr);
  auto* pages = window_.findChild<QStackedWidget*>("pages");

  button->click();
  PreviewProgressDialog* progress = OpenDialog<PreviewProgressDialog>();
  ASSERT_NE(progress, nullptr);
  EXPECT_FALSE(pages->isEnabled()) << "the answers wait while the dry run reads them";
  QTest::keyClick(progress, Qt::Key_Escape);
  EXPECT_EQ(OpenDialog<PreviewProgressDialog>(), nullptr) << "gone at once";
  ASSERT_TRUE(WaitFor([pages] { return pages->isEnabled(); }));
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(OpenDialog<ChangesDialog>(), nullptr) << "a stopped preview shows nothing";
  EXPECT_EQ(window_.focusWidget(), button);

  // Its button, once more, and then the window's close: the abort question, then the end.
  button->click();
  progress = OpenDialog<PreviewProgressDialog>();
  ASSERT_NE(progress, nullptr);
  QString asked;
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&asked] {
    if (QMessageBox* box = OpenBox()) {
      asked = box->text();
      box->button(QMessageBox::Ok)->click();
    }
  });
  answerer.start(5);
  EXPECT_TRUE(window_.close());
  EXPECT_EQ(asked, QStringLiteral("Вы желаете прервать процесс установки?"));
  EXPECT_TRUE(form_.Terminated.Get());
  EXPECT_EQ(OpenDialog<PreviewProgressDialog>(), nullptr);
  ASSERT_TRUE(WaitFor([pages] { return pages->isEnabled(); })) << "the dry run has ended";
  EXPECT_EQ(Files(point_), before);
  EXPECT_TRUE(fs::is_empty(temp)) << "the copies are gone";
}

// Replaced files above the size limit, binary ones and texts with too many changes for the
// line diff are only said to change, with their size; other text files show their lines.
TEST(ChangesDialogTest, ShowsLinesOnlyOfTextFilesBelowTheLimit) {
  app::PreviewResult result;
  result.run.installFolder = "/p";
  auto change = [](std::string path, bool binary, std::uint64_t size) {
    install::FileChange c;
    c.kind = install::FileChange::Kind::Replaced;
    c.path = std::move(path);
    c.binary = binary;
    c.contentChanged = true;
    c.oldSize = size;
    c.newSize = size + 1;
    c.oldMode = c.newMode = 0644;
    return c;
  };
  install::FileChange tooManyChanges = change("NODELIST.TXT", false, 5000);
  tooManyChanges.diffOmitted = true;  // the line diff gave up within its budget
  result.run.changes = {change("BIG.LOG", false, kLargestDiffShown + 1), change("NODELIST.BIN", true, 10),
                        change("T-MAIL.CTL", false, 100), tooManyChanges};
  ChangesDialog dialog(std::move(result), nullptr);
  auto* files = dialog.findChild<QListWidget*>("changedFiles");
  ASSERT_EQ(files->count(), 4);
  EXPECT_EQ(files->item(0)->text(), QStringLiteral("BIG.LOG — изменится, 1048578 байт"));
  EXPECT_EQ(files->item(1)->text(), QStringLiteral("NODELIST.BIN — изменится, 11 байт"));
  EXPECT_EQ(files->item(2)->text(), QStringLiteral("T-MAIL.CTL — изменится"));
  EXPECT_EQ(files->item(3)->text(), QStringLiteral("NODELIST.TXT — изменится, 5001 байт"));
  auto* diff = dialog.findChild<QTextEdit*>("fileDiff");
  files->setCurrentRow(0);
  EXPECT_FALSE(diff->toPlainText().contains(QStringLiteral("--- a/"))) << diff->toPlainText().toStdString();
  files->setCurrentRow(3);
  EXPECT_TRUE(diff->toPlainText().contains(QStringLiteral("Изменений слишком много")))
      << diff->toPlainText().toStdString();
}

// A second installation kept the file the user had edited; the settings menu offers to put
// it back (after a question) and does, byte for byte. Without backups it offers nothing.
TEST_F(InstalledPointTest, TheSettingsMenuPutsKeptFilesBack) {
  auto* restore = window_.findChild<QAction*>("restoreBackup");
  ASSERT_NE(restore, nullptr);
  auto* menu = window_.findChild<QMenu*>("settingsMenu");
  ASSERT_NE(menu, nullptr);
  emit menu->aboutToShow();
  EXPECT_FALSE(restore->isEnabled()) << "no installation, no backups";

  InstallWithoutWindow();
  emit menu->aboutToShow();
  EXPECT_FALSE(restore->isEnabled()) << "a first installation keeps nothing";

  const std::string ctl = point_ + "/T-MAIL/T-MAIL.CTL";
  const std::string edited = test::ReadFile(ctl) + "; my own line\r\n";
  test::WriteFile(ctl, edited);
  InstallWithoutWindow();
  ASSERT_NE(test::ReadFile(ctl), edited);
  emit menu->aboutToShow();
  ASSERT_TRUE(restore->isEnabled());

  QStringList texts;
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&texts] {
    if (QMessageBox* box = OpenBox()) {
      texts << box->text();
      QAbstractButton* yes = box->button(QMessageBox::Yes);
      (yes != nullptr ? yes : box->button(QMessageBox::Ok))->click();
    }
  });
  answerer.start(5);
  restore->trigger();
  answerer.stop();
  ASSERT_EQ(texts.size(), 2) << texts.join('\n').toStdString();
  EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Вернуть в каталог ") + QString::fromStdString(point_)));
  EXPECT_TRUE(texts[1].startsWith(QStringLiteral("Восстановлено 1 из 1 файла"))) << texts[1].toStdString();
  EXPECT_EQ(test::ReadFile(ctl), edited);
}

// Two installations over the point left two backups: the menu asks which one, newest first,
// and the older one chosen is the one that goes back.
TEST_F(InstalledPointTest, SeveralBackupsAreChosenFromNewestFirst) {
  InstallWithoutWindow();
  const std::string ctl = point_ + "/T-MAIL/T-MAIL.CTL";
  const std::string first = test::ReadFile(ctl) + "; first edit\r\n";
  test::WriteFile(ctl, first);
  InstallWithoutWindow();
  const std::string second = test::ReadFile(ctl) + "; second edit\r\n";
  test::WriteFile(ctl, second);
  InstallWithoutWindow();

  QStringList offered;
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&offered] {
    if (auto* chooser = OpenDialog<QInputDialog>()) {
      offered = chooser->comboBoxItems();
      if (offered.size() == 2) chooser->setTextValue(offered[1]);
      chooser->accept();
    } else if (QMessageBox* box = OpenBox()) {
      QAbstractButton* yes = box->button(QMessageBox::Yes);
      (yes != nullptr ? yes : box->button(QMessageBox::Ok))->click();
    }
  });
  answerer.start(5);
  window_.findChild<QAction*>("restoreBackup")->trigger();
  answerer.stop();
  ASSERT_EQ(offered.size(), 2);
  EXPECT_EQ(test::ReadFile(ctl), first) << "the second one offered is the older";
}

}  // namespace
}  // namespace ps::view
