// The window on Qt's offscreen platform: the user's clicks and typing reach the form model,
// and what the form model holds is what the window shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

#include "app/form.h"
#include "host/codepage.h"
#include "install/report.h"
#include "install/unarc.h"
#include "tests/test_support.h"
#include "view/main_window.h"
#include "view/qt_message_boxes.h"

namespace ps::view {
namespace {

// Answers the next message box that opens by pressing `button`, and records its text.
void AnswerNextBox(QMessageBox::StandardButton button, QString* text) {
  QTimer::singleShot(0, [button, text] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box != nullptr && box->isVisible()) {
        if (text != nullptr) *text = box->text();
        box->button(button)->click();
        return;
      }
    }
    AnswerNextBox(button, text);  // not open yet: look again on the next turn
  });
}

class WindowTest : public ::testing::Test {
 protected:
  WindowTest()
      : windir_("WINDIR", dir_.Str()),
        form_(boxes_, app::FormOptions{dir_.Str() + "/"}),
        window_(form_, boxes_) {
    window_.show();
  }

  template <typename T>
  T* Find(const QString& name) {
    T* w = window_.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  void Click(const QString& name) {
    Find<QPushButton>(name)->click();
    window_.Refresh();
  }
  int ShownPage() { return Find<QStackedWidget>("pages")->currentIndex() + 1; }

  test::TempDir dir_;
  test::ScopedEnv windir_;
  QtMessageBoxes boxes_;
  app::TForm1 form_;
  MainWindow window_;
};

TEST_F(WindowTest, StartsOnTheFirstPageWithTheVersionInTheTitle) {
  EXPECT_EQ(ShownPage(), 1);
  EXPECT_TRUE(window_.windowTitle().endsWith(" v3.0 (beta 1)")) << window_.windowTitle().toStdString();
  EXPECT_EQ(Find<QLineEdit>("Point/Addr")->text(), "0:0/0.0");
}

TEST_F(WindowTest, TypedCyrillicReachesTheFormAsWindows1251) {
  auto* name = Find<QLineEdit>("Point/Name");
  name->setFocus();
  name->selectAll();
  name->insert(QStringLiteral("Иван Петров"));
  EXPECT_EQ(form_.PointNameEdit.Text(), host::A("Иван Петров"));
  form_.PointPlaceEdit.SetText(host::A("Москва"));
  window_.Refresh();
  EXPECT_EQ(Find<QLineEdit>("Point/Place")->text(), QStringLiteral("Москва"));
}

TEST_F(WindowTest, WalkingThePagesAsksForTheAdditionalAddressAndShowsTheReview) {
  for (int page = 1; page <= 2; ++page) Click(QStringLiteral("next%1").arg(page));
  auto* addr = Find<QLineEdit>("Point/Addr");
  addr->selectAll();
  addr->insert(QStringLiteral("2:5020/100.5"));
  for (int page = 3; page <= 6; ++page) Click(QStringLiteral("next%1").arg(page));
  EXPECT_EQ(Find<QLineEdit>("Boss/Addr")->text(), "2:5020/100");
  EXPECT_EQ(ShownPage(), 7);

  QString question;
  AnswerNextBox(QMessageBox::Cancel, &question);
  Click("next7");
  EXPECT_EQ(question, QStringLiteral("Произвести настройку дополнительного\nадреса?"));
  EXPECT_EQ(ShownPage(), 9);
  auto* review = Find<QTableWidget>("review");
  ASSERT_EQ(review->rowCount(), 30);
  EXPECT_EQ(review->item(2, 1)->text(), QStringLiteral("2:5020/100.5@fidonet"));
  EXPECT_EQ(review->item(29, 0)->text(), QStringLiteral("Тип набора номера"));

  Click("back9");
  EXPECT_EQ(ShownPage(), 7);
  window_.grab().save(QString::fromStdString(std::string(PS_BINARY_DIR) + "/window-modem-page.png"));
}

// A whole installation from the window: the worker's questions appear as boxes of their own
// while the window goes on serving, and the finish button opens at the end.
TEST_F(WindowTest, InstallsTheDemoPackageAndOpensTheFinishButton) {
  app::TForm1 form(boxes_, app::FormOptions{std::string(PS_BINARY_DIR) + "/"});  // beside DATA.KIT
  MainWindow window(form, boxes_);
  window.show();
  const std::string target = dir_ / "point";
  form.InstallDirEdit.SetText(host::A(target));
  auto click = [&](const QString& name) {
    window.findChild<QPushButton*>(name)->click();
    window.Refresh();
  };
  for (int page = 1; page <= 6; ++page) click(QStringLiteral("next%1").arg(page));
  AnswerNextBox(QMessageBox::Cancel, nullptr);  // no additional address
  click("next7");
  click("next9");
  // Enter while the installation runs, with the back button focused, stays on the page:
  // the Enter of this page belongs to the finish button, which is not enabled yet.
  auto* back = window.findChild<QPushButton*>("back10");
  back->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(back, Qt::Key_Return);
  window.Refresh();
  EXPECT_TRUE(form.Pages[app::kPageCount - 1].Visible()) << "Enter went back from the installation page";

  // Every box the worker shows is answered with its escape button (Cancel / No / OK) by a
  // timer, which also runs inside the loop that waits for a box's answer.
  QStringList asked;
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&asked] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box != nullptr && box->isVisible()) {
        asked << box->text();
        QAbstractButton* answer =
            box->escapeButton() != nullptr ? box->escapeButton() : box->buttons().front();
        answer->click();
      }
    }
  });
  answerer.start(5);
  auto* finish = window.findChild<QPushButton*>("finish");
  QElapsedTimer waited;  // a bound against a hang, not a speed check
  waited.start();
  while (!(form.Worker()->Finished() && finish->isEnabled()) && waited.elapsed() < 120000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    window.Refresh();
  }
  answerer.stop();
  boxes_.Shutdown();  // whatever happened, no box may hold the worker now
  form.Worker()->WaitFor();
  window.Refresh();
  ASSERT_TRUE(form.Worker()->Finished());
  EXPECT_TRUE(finish->isEnabled());
  EXPECT_EQ(asked, (QStringList{QStringLiteral("Отправить Ваши данные автору?"),
                                QStringLiteral("Создать письмо вашему боссу?"),
                                QStringLiteral("Вы желаете сохранить файл настроек?")}));
  EXPECT_NE(test::ReadFile(target + "/T-MAIL/T-MAIL.CTL").find("Address   0:0/0.0@fidonet"),
            std::string::npos);
  window.grab().save(QString::fromStdString(std::string(PS_BINARY_DIR) + "/window-installed.png"));
}

// The end page offers to start the point's mailer and editor in DOSBox with the point's
// DOSBOX.CONF, each only when its program is in the point; DOSBox is started detached in
// the point's folder (here a recorder named by POINTSMITH_DOSBOX).
TEST_F(WindowTest, TheEndPageStartsThePointsProgramsThatAreThere) {
  const std::string point = dir_ / "point";
  std::filesystem::create_directories(point + "/T-MAIL");
  test::WriteFile(point + "/T-MAIL/T-MAIL.EXE", "MZ");
  test::WriteFile(point + "/DOSBOX.CONF", "[autoexec]\n");
  const std::string recorder = dir_ / "dosbox.sh";
  const std::string record = dir_ / "record.txt";
  test::WriteFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$(pwd)\" \"$@\" > '" + record + "'\n");
  ::chmod(recorder.c_str(), 0755);
  test::ScopedEnv dosbox("POINTSMITH_DOSBOX", recorder);

  form_.SummaryPanel.SetSummary({{install::SummaryMark::Done, "x"}}, point);
  window_.Refresh();
  auto* tmail = Find<QPushButton>("launch T-Mail");
  auto* golded = Find<QPushButton>("launch GoldED");
  ASSERT_FALSE(tmail->isHidden()) << "offered once the summary shows";
  EXPECT_TRUE(tmail->isEnabled());
  EXPECT_FALSE(golded->isEnabled()) << "no GOLDED/GOLDED.EXE in the point";
  EXPECT_EQ(tmail->text(), QStringLiteral("Запустить &T-Mail"));

  tmail->click();
  QElapsedTimer waited;
  waited.start();
  while (test::ReadFile(record).empty() && waited.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(test::ReadFile(record),
            point + "\n-conf\n" + point + "/DOSBOX.CONF\n-c\ncd \\T-MAIL\n-c\nT-MAIL.EXE\n");
}

}  // namespace
}  // namespace ps::view

int main(int argc, char** argv) {
  // The window needs no screen: Qt's offscreen platform unless one is chosen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
