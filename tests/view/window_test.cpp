// The window on Qt's offscreen platform: the user's clicks and typing reach the form model,
// and what the form model holds is what the window shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <functional>

#include "app/form.h"
#include "host/codepage.h"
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

}  // namespace
}  // namespace ps::view

int main(int argc, char** argv) {
  // The window needs no screen: Qt's offscreen platform unless one is chosen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
