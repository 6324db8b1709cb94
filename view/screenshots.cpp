// pointsmith-screenshots: pictures of the wizard's main pages for the README, taken from
// the real window (tools/screenshots.sh runs it on Qt's offscreen platform). It fills in a
// sample point, walks the pages, installs the demo package (DATA.KIT beside this program)
// into a temporary folder and saves one PNG per page into the folder given.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/form.h"
#include "host/codepage.h"
#include "install/unarc.h"
#include "view/changes_dialog.h"
#include "view/icons.h"
#include "view/main_window.h"
#include "view/qt_message_boxes.h"
#include "view/translations.h"

namespace {

using ps::settings::SettingId;

// Answers every message box as a user setting up a first point would: no additional
// address, both letters, save the settings.
void AnswerBoxes() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box == nullptr || !box->isVisible()) continue;
    QAbstractButton* answer = nullptr;
    if (box->text().startsWith(QStringLiteral("Произвести настройку"))) {
      answer = box->button(QMessageBox::Cancel);
    } else if (box->button(QMessageBox::Yes) != nullptr) {
      answer = box->button(QMessageBox::Yes);
    } else {
      answer = box->button(QMessageBox::Ok);
    }
    if (answer != nullptr) answer->click();
  }
}

void Set(ps::app::TForm1& form, SettingId id, const char* utf8) {
  form.EditFor(id)->SetText(ps::host::A(utf8));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setWindowIcon(ps::view::AppIcon());
  const auto qtTexts = ps::view::InstallQtTranslations();
  // Absolute: the installation changes the current directory (the nodelist step).
  const QDir out(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
  if (!out.exists() && !QDir().mkpath(out.path())) {
    std::fprintf(stderr, "cannot make %s\n", argv[1]);
    return 1;
  }
  // The settings file and the point go into a scratch folder, never into the user's; its
  // name is fixed, so that the pictures do not change from one run to the next.
  QDir scratch(QDir::temp().filePath(QStringLiteral("pointsmith-screenshots")));
  scratch.removeRecursively();
  if (!scratch.mkpath(QStringLiteral("."))) return 1;
  const std::string home = scratch.absolutePath().toStdString();
  ::setenv("WINDIR", home.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);

  ps::view::QtMessageBoxes boxes;
  ps::app::TForm1 form(boxes, ps::app::FormOptions{});
  ps::view::MainWindow window(form, boxes);
  // The designed size, as on a usual screen, whatever the offscreen screen's size.
  window.FitScreen(QSize(1280, 900));
  form.InstallDirEdit.SetText(ps::host::A(home + "/fido-point"));
  Set(form, SettingId::PointName, "Иван Петров");
  Set(form, SettingId::PointAddr, "2:5020/1234.56");
  Set(form, SettingId::PointStationName, "Берлога");
  Set(form, SettingId::PointPlace, "Москва");
  Set(form, SettingId::PointPhone, "7-495-111-22-33");
  Set(form, SettingId::BossName, "Сергей Сидоров");
  Set(form, SettingId::BossSessionPas, "SECRET");
  Set(form, SettingId::BossPacketPas, "PKT1");
  Set(form, SettingId::BossEchoPas, "ECHO2");
  Set(form, SettingId::BossFEchoPas, "FILE3");
  window.show();

  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [] { AnswerBoxes(); });
  answerer.start(20);

  auto settle = [&window] {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    window.Refresh();
    QApplication::processEvents();
  };
  bool ok = true;
  auto shoot = [&](const char* name) {
    settle();
    const QString file = out.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    if (!window.grab().save(file)) {
      std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
      ok = false;
    }
  };
  auto next = [&](int page) {
    form.NextClick(page);
    settle();
  };

  shoot("1-welcome");
  next(1);
  shoot("2-folder");
  next(2);
  shoot("3-point");
  // A domain typed into the address: its hint once the field is left.
  if (auto* addr = window.findChild<QLineEdit*>(QStringLiteral("Point/Addr"))) {
    addr->setFocus(Qt::TabFocusReason);
    addr->setText(QStringLiteral("2:5020/1234.56@fidonet"));
    Set(form, SettingId::PointAddr, "2:5020/1234.56@fidonet");
    if (auto* net = window.findChild<QLineEdit*>(QStringLiteral("Point/NetName")))
      net->setFocus(Qt::TabFocusReason);
    shoot("3-hint");
    Set(form, SettingId::PointAddr, "2:5020/1234.56");
  }
  next(3);
  // The station's page on a small screen (a 1280x900 one at twice the scale, say): the
  // fields scroll, the buttons stay.
  window.FitScreen(QSize(640, 420));
  shoot("4-small-screen");
  window.FitScreen(QSize(1280, 900));
  next(4);
  next(5);
  // One password shown as typed, the others hidden.
  if (auto* edit = window.findChild<QLineEdit*>(QStringLiteral("Boss/SessionPas"))) {
    if (auto* reveal = edit->findChild<QAction*>(QStringLiteral("reveal"))) reveal->setChecked(true);
  }
  shoot("6-passwords");
  next(6);
  shoot("7-modem");
  next(7);  // the additional-address question is answered No
  shoot("9-review");
  next(9);
  QElapsedTimer waited;
  waited.start();
  while (!form.FinishButton.Enabled() && waited.elapsed() < 120000) settle();
  shoot("10-installed");

  // The same point installed over: the user had added a line to T-MAIL.CTL by hand and now
  // picks another modem speed. The review page's preview, then the installation's summary
  // with the kept file.
  if (auto worker = form.Worker()) worker->WaitFor();
  {
    const std::string ctl = home + "/fido-point/T-MAIL/T-MAIL.CTL";
    if (std::FILE* f = std::fopen(ctl.c_str(), "ab")) {
      std::fputs("; the modem hangs up without this\r\nInit3   ATS0=0|\r\n", f);
      std::fclose(f);
    }
  }
  const auto speeds = form.SpeedCombo.Items();
  for (std::size_t i = 0; i < speeds.size(); ++i) {
    if (speeds[i] == "19200") form.SpeedCombo.SetItemIndex(static_cast<int>(i));
  }
  form.HidePage(ps::app::kPageCount);
  form.ShowPage(ps::app::kPageCount - 1);
  settle();
  if (auto* preview = window.findChild<QPushButton*>(QStringLiteral("previewChanges"))) preview->click();
  ps::view::ChangesDialog* changes = nullptr;
  waited.restart();
  while (changes == nullptr && waited.elapsed() < 120000) {
    settle();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = dynamic_cast<ps::view::ChangesDialog*>(w); d != nullptr && d->isVisible()) changes = d;
    }
  }
  if (changes == nullptr) {
    std::fprintf(stderr, "the preview did not open\n");
    ok = false;
  } else {
    settle();
    const QString file = out.filePath(QStringLiteral("9-changes.png"));
    if (!changes->grab().save(file)) ok = false;
    changes->reject();
  }
  next(9);
  waited.restart();
  while (!form.FinishButton.Enabled() && waited.elapsed() < 120000) settle();
  shoot("10-reinstalled");
  answerer.stop();
  boxes.Shutdown();
  if (auto worker = form.Worker()) worker->WaitFor();
  const bool ended = form.FinishButton.Enabled();
  scratch.removeRecursively();
  if (!ended) {
    std::fprintf(stderr, "the installation did not end\n");
    return 1;
  }
  return ok ? 0 : 1;
}
