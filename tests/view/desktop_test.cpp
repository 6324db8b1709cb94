// The window as a desktop program: a whole installation by key events alone, mnemonics
// whatever the keyboard layout, tab order and focus, masked passwords, Qt's own texts in
// Russian, the summary at the end with the folder button, and the look of the pages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>
#include <QWindow>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "app/form.h"
#include "app/hints.h"
#include "host/codepage.h"
#include "install/report.h"
#include "install/unarc.h"
#include "tests/test_support.h"
#include "tests/view/support.h"
#include "view/main_window.h"
#include "view/mnemonics.h"
#include "view/qt_message_boxes.h"
#include "view/text.h"
#include "view/translations.h"

namespace ps::view {
namespace {

using settings::SettingId;

const std::vector<QString> kPasswordBoxes = {
    "Boss/SessionPas",      "Boss/PacketPas",      "Boss/EchoPas",      "Boss/FEchoPas",
    "AKA_POINT/SessionPas", "AKA_POINT/PacketPas", "AKA_POINT/EchoPas", "AKA_POINT/FEchoPas"};

// The widget that gets what the keyboard sends: the application's focus widget, or the
// one the window keeps for when it is active again.
QWidget* KeyboardTarget(QWidget* window) {
  if (QWidget* w = QApplication::activePopupWidget()) return w;
  if (QWidget* w = QApplication::focusWidget()) return w;
  return window->focusWidget() != nullptr ? window->focusWidget() : window;
}

using harness::OpenBox;

// Records where the desktop was asked to open a folder instead of opening it.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void Open(const QUrl& url) { urls << url; }
};

class DesktopTest : public ::testing::Test {
 protected:
  // `programDir`: where the window looks for DATA.KIT.
  explicit DesktopTest(std::string programDir = {})
      : windir_("WINDIR", dir_.Str()),
        comspec_("COMSPEC", std::nullopt),
        form_(boxes_, app::FormOptions{programDir.empty() ? dir_.Str() + "/" : programDir}),
        window_(form_, boxes_) {
    window_.show();
    window_.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
  }
  ~DesktopTest() override {
    boxes_.Shutdown();
    if (auto worker = form_.Worker()) worker->WaitFor();
  }

  template <typename T>
  T* Find(const QString& name) {
    T* w = window_.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  int ShownPage() { return Find<QStackedWidget>("pages")->currentIndex() + 1; }
  QWidget* Focus() {
    // A window manager gives the window back the keyboard when a box on it has closed.
    if (OpenBox() == nullptr && QApplication::activePopupWidget() == nullptr &&
        QApplication::activeWindow() != &window_) {
      window_.windowHandle()->requestActivate();
      QApplication::processEvents();
    }
    return KeyboardTarget(&window_);
  }
  // A key as the keyboard sends it; a letter key beyond ASCII (a Cyrillic one) carries its
  // character as its text.
  void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    if (key > 0x7f && key <= 0xffff) {
      QTest::sendKeyEvent(QTest::Click, Focus(), static_cast<Qt::Key>(key),
                          QString(QChar(static_cast<char16_t>(key))).toLower(), mods);
    } else {
      QTest::keyClick(Focus(), static_cast<Qt::Key>(key), mods);
    }
    window_.Refresh();
  }
  // Typing, one key press per character.
  void Type(const QString& text) {
    for (const QChar c : text) {
      QTest::sendKeyEvent(QTest::Click, Focus(), static_cast<Qt::Key>(c.toUpper().unicode()), QString(c),
                          Qt::NoModifier);
    }
  }
  // Shows a page through the form model, as navigation would.
  void GoTo(int page) {
    for (int p = 1; p <= app::kPageCount; ++p) {
      if (form_.Pages[static_cast<std::size_t>(p - 1)].Visible()) form_.HidePage(p);
    }
    form_.ShowPage(page);
    window_.Refresh();
    QApplication::processEvents();
  }
  bool WaitFor(const std::function<bool()>& done) { return harness::WaitFor(window_, done); }

  test::TempDir dir_;
  test::ScopedEnv windir_, comspec_;
  QtMessageBoxes boxes_;
  app::TForm1 form_;
  MainWindow window_;
};

class KeyboardTest : public DesktopTest {
 protected:
  KeyboardTest() : DesktopTest(std::string(PS_BINARY_DIR) + "/") {}
};

// A whole installation of the demo package without a mouse: Enter for the page's default
// button, typing into the focused field, Tab out of the review table, Alt with the Latin
// key of a Cyrillic mnemonic, Escape and Enter in the message boxes.
TEST_F(KeyboardTest, InstallsTheDemoPackageByKeysAlone) {
  const std::string target = dir_ / "point";
  QStringList asked;
  QTimer answerer;  // answers each box by a key, as the user at the keyboard does
  QObject::connect(&answerer, &QTimer::timeout, [&asked] {
    QMessageBox* box = OpenBox();
    if (box == nullptr) return;
    asked << box->text();
    const bool noAka = box->text().startsWith(QStringLiteral("Произвести настройку"));
    QTest::keyClick(box, noAka ? Qt::Key_Escape : Qt::Key_Return);
  });
  answerer.start(5);

  ASSERT_EQ(ShownPage(), 1);
  EXPECT_EQ(Focus()->objectName(), "next1") << "the welcome page has no field: its button has the focus";
  Press(Qt::Key_Return);
  ASSERT_EQ(ShownPage(), 2);
  EXPECT_EQ(Focus()->objectName(), "Main/InstallDir");
  Type(QString::fromStdString(target));  // the text is selected: typing replaces it
  Press(Qt::Key_Return);
  ASSERT_EQ(ShownPage(), 3);
  EXPECT_EQ(Focus()->objectName(), "Point/Name");
  Type(QStringLiteral("Иван Петров"));
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focus()->objectName(), "Point/Addr");
  Type(QStringLiteral("2:5020/1234.56"));
  Press(Qt::Key_Return);
  Press(Qt::Key_Return);
  ASSERT_EQ(ShownPage(), 5);
  EXPECT_EQ(form_.BossAddrEdit.Text(), "2:5020/1234");
  Press(Qt::Key_Return);
  ASSERT_EQ(ShownPage(), 6);
  EXPECT_EQ(Focus()->objectName(), "Boss/SessionPas");
  Type(QStringLiteral("SECRET"));
  EXPECT_EQ(static_cast<QLineEdit*>(Focus())->echoMode(), QLineEdit::Password);
  Press(Qt::Key_Return);
  ASSERT_EQ(ShownPage(), 7);
  Press(Qt::Key_Return);  // the additional-address question, answered Cancel by Escape
  ASSERT_EQ(ShownPage(), 9);

  // The review table lets Tab go: to the preview button, the back button, then to install.
  EXPECT_EQ(Focus()->objectName(), "review");
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focus()->objectName(), "previewChanges");
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focus()->objectName(), "back9");
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focus()->objectName(), "next9");
  Press(Qt::Key_Backtab);
  EXPECT_EQ(Focus()->objectName(), "back9");
  // "&Установить": Alt with the key of У on the Latin layout.
  Press(Qt::Key_E, Qt::AltModifier);
  ASSERT_EQ(ShownPage(), 10);

  ASSERT_TRUE(WaitFor([this] { return form_.FinishButton.Enabled(); }));
  answerer.stop();
  EXPECT_EQ(Focus()->objectName(), "finish");
  {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    auto* open = Find<QPushButton>("openFolder");
    EXPECT_TRUE(open->isVisible());
    open->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(catcher.urls, (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(target))}));
    Find<QPushButton>("finish")->setFocus(Qt::OtherFocusReason);
  }
  Press(Qt::Key_Return);
  EXPECT_TRUE(form_.Terminated.Get()) << "Enter on the last page is finish";

  EXPECT_EQ(asked, (QStringList{
                       QStringLiteral("Произвести настройку дополнительного\nадреса?"),
                       QStringLiteral("Отправить Ваши данные автору?"),
                       QStringLiteral("Создать письмо вашему боссу?"),
                       QStringLiteral("Вы желаете сохранить файл настроек?"),
                       QStringLiteral("Настройки сохранены в ") + QString::fromStdString(dir_ / "KIT.INI")}));
  EXPECT_NE(test::ReadFile(target + "/T-MAIL/PASSWORD.LST").find("2:5020/1234 SECRET"), std::string::npos);
  EXPECT_NE(test::ReadFile(dir_ / "KIT.INI").find("Addr=2:5020/1234.56"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_regular_file(target + "/ECHO/MSG/3.msg"));
}

TEST(Mnemonics, KeyPlacesOfTheRussianAndTheLatinLayoutMeet) {
  const std::vector<std::pair<QChar, QChar>> cases = {
      {u'Д', u'l'}, {u'д', u'l'}, {u'У', u'e'}, {u'з', u'p'}, {u'Н', u'y'}, {u'б', u','},
      {u'ж', u';'}, {u'ё', u'`'}, {u'L', u'l'}, {u'o', u'o'}, {u'7', u'7'},
  };
  for (const auto& [in, place] : cases) {
    EXPECT_EQ(KeyPlace(in), place) << QString(in).toStdString();
  }
  EXPECT_FALSE(KeyPlace(u'ß'));
  EXPECT_EQ(MnemonicOf(QStringLiteral("< На&зад")), u'з');
  EXPECT_EQ(MnemonicOf(QStringLiteral("R&&D &Отмена")), u'О');
  EXPECT_FALSE(MnemonicOf(QStringLiteral("OK")));
}

TEST_F(DesktopTest, MnemonicsWorkWithTheCyrillicAndTheLatinKey) {
  Press(0x0414 /* Д */, Qt::AltModifier);  // "&Далее >" with the Russian layout
  EXPECT_EQ(ShownPage(), 2);
  Press(Qt::Key_L, Qt::AltModifier);  // the same key with the Latin layout
  EXPECT_EQ(ShownPage(), 3);
  Press(Qt::Key_P, Qt::AltModifier);  // "< На&зад"
  EXPECT_EQ(ShownPage(), 2);

  // The menu opens by Alt with the key of Н, and its item "Настройки по &умолчанию" by
  // the key of У without Alt.
  form_.PointNameEdit.SetText("changed");
  Press(Qt::Key_Y, Qt::AltModifier);
  auto* menu = Find<QMenu>("settingsMenu");
  ASSERT_TRUE(WaitFor([menu] { return menu->isVisible(); }));
  Press(Qt::Key_E);
  EXPECT_TRUE(WaitFor([this] { return form_.PointNameEdit.Text() != "changed"; }))
      << "the defaults came back";
  EXPECT_FALSE(menu->isVisible());
}

TEST_F(DesktopTest, EscapeIsCancelWithItsQuestion) {
  GoTo(3);
  QString question;
  QTimer::singleShot(0, [&question] {
    if (QMessageBox* box = OpenBox()) {
      question = box->text();
      QTest::keyClick(box, Qt::Key_Escape);  // and Cancel to it
    }
  });
  Press(Qt::Key_Escape);
  EXPECT_EQ(question, QStringLiteral("Вы желаете прервать процесс установки?"));
  EXPECT_TRUE(window_.isVisible());
  EXPECT_FALSE(form_.Terminated.Get());
}

// On every page the first field has the focus when it is shown, and Tab walks the window
// top to bottom, left to right.
TEST_F(DesktopTest, TabOrderFollowsThePageFromItsFirstField) {
  for (int page = 1; page <= 9; ++page) {
    SCOPED_TRACE(page);
    GoTo(page);
    QWidget* first = Focus();
    std::vector<QWidget*> chain;
    for (QWidget* w = first; w != nullptr; w = w->nextInFocusChain()) {
      if (!chain.empty() && w == first) break;
      if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
        chain.push_back(w);
      if (chain.size() > 100) break;
    }
    ASSERT_GE(chain.size(), 2u);
    ASSERT_TRUE(Find<QStackedWidget>("pages")->currentWidget()->isAncestorOf(first)) << "focus on the page";
    // From the first field to the window's cancel button, the last one on the screen.
    for (std::size_t i = 0; i + 1 < chain.size() && chain[i]->objectName() != "cancel"; ++i) {
      const QRect a(chain[i]->mapTo(&window_, QPoint(0, 0)), chain[i]->size());
      const QRect b(chain[i + 1]->mapTo(&window_, QPoint(0, 0)), chain[i + 1]->size());
      const bool below = b.top() >= a.center().y();
      const bool rightOnSameRow =
          std::abs(a.center().y() - b.center().y()) < std::min(a.height(), b.height()) / 2 + 2 &&
          b.left() > a.left();
      EXPECT_TRUE(below || rightOnSameRow)
          << chain[i]->objectName().toStdString() << " then " << chain[i + 1]->objectName().toStdString();
    }
    if (page >= 2 && page <= 8) {
      EXPECT_TRUE(qobject_cast<QLineEdit*>(first) != nullptr) << first->objectName().toStdString();
    }
  }
}

TEST_F(DesktopTest, PasswordsAreMaskedWithARevealToggleAndShownAsTypedInTheReview) {
  for (const QString& name : kPasswordBoxes) {
    SCOPED_TRACE(name.toStdString());
    auto* edit = Find<QLineEdit>(name);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    auto* reveal = edit->findChild<QAction*>("reveal");
    ASSERT_NE(reveal, nullptr);
    QToolButton* button = nullptr;
    for (QObject* o : reveal->associatedObjects()) {
      if (auto* b = qobject_cast<QToolButton*>(o)) button = b;
    }
    ASSERT_NE(button, nullptr) << "the toggle sits in the box";
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Показать пароль"));
    button->click();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Скрыть пароль"));
    button->click();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  }
  EXPECT_EQ(Find<QLineEdit>("Boss/Name")->echoMode(), QLineEdit::Normal) << "only the passwords";

  GoTo(6);
  Type(QStringLiteral("S3cr%t"));
  EXPECT_EQ(form_.BossSessionPasEdit.Text(), "S3cr%t");
  GoTo(9);
  EXPECT_EQ(Find<QTableWidget>("review")->item(16, 1)->text(), QStringLiteral("S3cr%t"));
}

TEST(QtTexts, ARussianLocaleTranslatesStandardButtonsAndTheFileDialog) {
  auto cancelText = [] {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    return box.button(QMessageBox::Cancel)->text().remove(u'&');
  };
  ASSERT_EQ(cancelText(), QStringLiteral("Cancel"));
  {
    const auto russian = InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia));
    ASSERT_NE(russian, nullptr) << "qtbase_ru.qm in "
                                << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
    EXPECT_EQ(cancelText(), QStringLiteral("Отмена"));
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("Отмена"));
  }
  EXPECT_EQ(cancelText(), QStringLiteral("Cancel")) << "gone with the translator";
  // The program's own choice, whatever the locale it runs under (here C or English).
  const auto programs = InstallQtTranslations();
  ASSERT_NE(programs, nullptr);
  EXPECT_EQ(cancelText(), QStringLiteral("Отмена"));
}

TEST_F(DesktopTest, TheReviewFillsThePageAndTheSidePanelKeepsItsWidth) {
  std::set<int> pageLeft;
  for (int page = 1; page <= 9; ++page) {
    GoTo(page);
    pageLeft.insert(Find<QStackedWidget>("pages")->mapTo(&window_, QPoint(0, 0)).x());
  }
  EXPECT_EQ(pageLeft.size(), 1u) << "the page does not move when a caption turns bold";
  auto* review = Find<QTableWidget>("review");
  EXPECT_GT(review->height(), Find<QStackedWidget>("pages")->height() * 3 / 4);
  EXPECT_FALSE(review->tabKeyNavigation());

  const QIcon icon = window_.windowIcon();
  for (const int size : {16, 32, 48, 256})
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
}

// A package that cannot be opened: an empty bar, not Qt's busy animation, and the summary
// tells why.
TEST_F(DesktopTest, AnEmptyRangeShowsAnEmptyBarAndTheSummarySaysWhy) {
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [] {
    if (QMessageBox* box = OpenBox()) box->button(QMessageBox::Ok)->click();
  });
  answerer.start(5);
  GoTo(10);
  auto* summary = Find<QListWidget>("summary");
  ASSERT_TRUE(WaitFor([summary] { return summary->isVisible(); }));
  auto* bar = window_.findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(form_.ProgressBar.Max(), 0);
  EXPECT_GT(bar->maximum(), 0) << "a range of 0 to 0 would animate";
  EXPECT_EQ(bar->value(), bar->minimum());
  EXPECT_TRUE(
      summary->item(0)->text().startsWith(QStringLiteral("✗ Пакет не распакован: Не возможно открыть")))
      << summary->item(0)->text().toStdString();
}

class SummaryViewTest : public DesktopTest {
 protected:
  SummaryViewTest() : DesktopTest(std::string(PS_BINARY_DIR) + "/") {}
};

TEST_F(SummaryViewTest, AFailedInstallationShowsTheFileAndReasonAndOpensTheFolder) {
  test::WriteFile(dir_ / "blocker", "a file, not a folder");
  const std::string target = dir_ / "blocker/point";
  form_.InstallDirEdit.SetText(host::A(target));
  QTimer answerer;
  int boxes = 0;
  QObject::connect(&answerer, &QTimer::timeout, [&boxes] {
    if (QMessageBox* box = OpenBox()) {
      ++boxes;
      QAbstractButton* b = box->escapeButton() != nullptr ? box->escapeButton() : box->buttons().front();
      b->click();
    }
  });
  answerer.start(5);
  GoTo(10);
  ASSERT_TRUE(WaitFor([this] { return form_.FinishButton.Enabled(); }));
  answerer.stop();

  auto* summary = Find<QListWidget>("summary");
  EXPECT_TRUE(summary->isVisible());
  QStringList lines;
  for (int i = 0; i < summary->count(); ++i) lines << summary->item(i)->text();
  const int tmail = lines.indexOf(QStringLiteral("✗ Настройка T-Mail: ошибка"));
  ASSERT_GE(tmail, 0) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[tmail + 1].trimmed(),
            QString::fromStdString(target +
                                   "/T-MAIL/T-MAIL.CTL: " + host::AnsiToUtf8(install::ErrorText(ENOTDIR))));
  EXPECT_TRUE(lines.contains(QStringLiteral("Каталог установки: ") + QString::fromStdString(target)));
  EXPECT_EQ(boxes, 11) << "the failures (the letters' among them) are told by their own boxes, no more";

  EXPECT_FALSE(Find<QPushButton>("openFolder")->isVisible()) << "no folder was made: none to open";
}

// The hints below the fields: they appear as the user leaves a field by Tab, never block
// Next, and the review page carries them as marks with tooltips and a count.
TEST_F(DesktopTest, ADomainTypedIntoTheAddressIsHintedWhenTheFieldIsLeftAndMarkedInTheReview) {
  QTimer answerer;  // no additional address
  QObject::connect(&answerer, &QTimer::timeout, [] {
    if (QMessageBox* box = OpenBox()) QTest::keyClick(box, Qt::Key_Escape);
  });
  answerer.start(5);

  GoTo(3);
  ASSERT_EQ(Focus()->objectName(), "Point/Name");
  Type(QStringLiteral("Иван Петров"));
  Press(Qt::Key_Tab);
  EXPECT_FALSE(Find<QWidget>("Point/Name/hint")->isVisible()) << "a fine name has no hint";
  ASSERT_EQ(Focus()->objectName(), "Point/Addr");
  Type(QStringLiteral("2:5020/1234.56@fidonet"));
  auto* hint = Find<QWidget>("Point/Addr/hint");
  EXPECT_FALSE(hint->isVisible()) << "not while the user is typing";
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focus()->objectName(), "Point/NetName");
  ASSERT_TRUE(hint->isVisible());

  const std::vector<app::Hint> expected = app::FieldHints(form_, SettingId::PointAddr);
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(expected[0].kind, app::HintKind::AddressDomain);
  const QString text = Q(expected[0].text);
  auto* label = hint->findChild<QLabel*>("hintText");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), text);
  EXPECT_EQ(label->accessibleName(), text);
  EXPECT_FALSE(hint->findChild<QLabel*>("hintIcon")->pixmap().isNull());
  auto* addr = Find<QLineEdit>("Point/Addr");
  EXPECT_EQ(addr->accessibleDescription(), QStringLiteral("Предупреждение: ") + text);
  EXPECT_EQ(addr->text(), QStringLiteral("2:5020/1234.56@fidonet")) << "the value stays as typed";
  EXPECT_EQ(window_.size(), QSize(form_.Width, form_.Height));

  // Next goes on as always, up to the review.
  Press(Qt::Key_Return);
  ASSERT_EQ(ShownPage(), 4);
  for (int page = 4; page <= 7; ++page) Press(Qt::Key_Return);
  ASSERT_EQ(ShownPage(), 9);
  EXPECT_EQ(form_.PointAddrEdit.Text(), "2:5020/1234.56@fidonet");
  auto* review = Find<QTableWidget>("review");
  const int row = app::ReviewRowOf(SettingId::PointAddr);
  EXPECT_FALSE(review->item(row, 0)->icon().isNull());
  EXPECT_TRUE(review->item(row, 0)->toolTip().contains(text))
      << review->item(row, 0)->toolTip().toStdString();
  EXPECT_EQ(review->item(row, 1)->toolTip(), review->item(row, 0)->toolTip());
  EXPECT_TRUE(review->item(app::ReviewRowOf(SettingId::PointName), 0)->icon().isNull());
  EXPECT_TRUE(review->item(app::ReviewRowOf(SettingId::PointName), 0)->toolTip().isEmpty());
  auto* count = Find<QLabel>("hintCount");
  EXPECT_TRUE(count->isVisible());
  EXPECT_EQ(count->text(), Q(app::ReviewHintsOf(form_).countText));
  EXPECT_TRUE(count->text().contains(QStringLiteral("предупрежд"))) << count->text().toStdString();

  // Corrected, the hint goes as soon as the value no longer calls for it, and so do the
  // review's mark and count once no answer has a hint left.
  GoTo(3);
  addr->setFocus(Qt::TabFocusReason);
  addr->selectAll();
  Type(QStringLiteral("2:5020/1234.56"));
  window_.Refresh();
  EXPECT_FALSE(hint->isVisible());
  EXPECT_TRUE(addr->accessibleDescription().isEmpty());
  form_.BossAddrEdit.SetText("2:5020/1234");
  form_.BossPhoneEdit.SetText("7-495-123-45-67");
  for (auto* edit : {&form_.BossSessionPasEdit, &form_.BossPacketPasEdit, &form_.BossEchoPasEdit,
                     &form_.BossFEchoPasEdit}) {
    edit->SetText("SECRET");
  }
  ASSERT_EQ(app::ReviewHintsOf(form_).countText, "");
  GoTo(7);
  Press(Qt::Key_Return);
  ASSERT_EQ(ShownPage(), 9);
  for (int r = 0; r < review->rowCount(); ++r) {
    EXPECT_TRUE(review->item(r, 0)->icon().isNull()) << r;
    EXPECT_TRUE(review->item(r, 1)->toolTip().isEmpty()) << r;
  }
  EXPECT_FALSE(count->isVisible());
}

// The pages with the most fields keep the window's size with a hint below every field (the
// modem port's list included): the
// hints show whole, the passwords' page needs no scrolling, and where a page runs longer
// than the window the field with the focus stays in view.
TEST_F(DesktopTest, HintsBelowEveryFieldKeepTheWindowSizeAndShowWhole) {
  const QString password = QStringLiteral("my long password");  // a blank, and longer than 8
  const std::map<QString, QString> bad = {
      {"Boss/SessionPas", password},
      {"Boss/PacketPas", password},
      {"Boss/EchoPas", password},
      {"Boss/FEchoPas", password},
      {"Point/UTC", "three hours"},
      {"Modem/Country", "seven"},
      {"Modem/City", "city"},
      {"Modem/OutLine", "9€"},
      {"Modem/Init", "ATZ€"},
      {"Modem/Flags", "V34€"},
      {"AKA_POINT/Addr", "2:5020/1234@fidonet"},
      {"AKA_POINT/NetName", "fidonet.org"},
      {"AKA_BOSS/Name", "Сергей Сидоров, узел 2:5020/1234 в Москве"},
      {"AKA_BOSS/Addr", "2:5020/99999"},
      {"AKA_BOSS/NetName", "fidonet.org"},
      {"AKA_BOSS/Phone", "(495) 123 45 67"},
      {"AKA_BOSS/WorkTime", "always"},
      {"AKA_BOSS/FreqTime", "never"},
      {"AKA_POINT/SessionPas", password},
      {"AKA_POINT/PacketPas", password},
      {"AKA_POINT/EchoPas", password},
      {"AKA_POINT/FEchoPas", password},
  };
  const std::map<int, int> fieldsOnPage = {{6, 4}, {7, 7}, {8, 12}};
  for (const auto& [page, count] : fieldsOnPage) {
    SCOPED_TRACE(page);
    GoTo(page);
    auto* scroll = Find<QScrollArea>(QStringLiteral("fields%1").arg(page));
    int fields = 0;
    while (auto* edit = qobject_cast<QLineEdit*>(Focus())) {
      const QString name = edit->objectName();
      ASSERT_TRUE(bad.count(name)) << name.toStdString();
      edit->selectAll();
      edit->insert(bad.at(name));
      Press(Qt::Key_Tab);
      for (int i = 0; i < 5; ++i) QApplication::processEvents();  // the page makes room for the line
      QWidget* focus = Focus();
      if (scroll->widget()->isAncestorOf(focus)) {
        const int top = focus->mapTo(scroll->viewport(), QPoint(0, 0)).y();
        EXPECT_GE(top, 0) << "after " << name.toStdString();
        EXPECT_LE(top + focus->height(), scroll->viewport()->height()) << "after " << name.toStdString();
      }
      ++fields;
    }
    // The modem page ends with the port's list: a port DOSBox does not have gets a hint too.
    if (auto* port = qobject_cast<QComboBox*>(Focus());
        port != nullptr && port->objectName() == "Modem/Port") {
      Press(Qt::Key_End);
      ASSERT_GT(form_.PortCombo.ItemIndex(), 3);
      Press(Qt::Key_Tab);
      for (int i = 0; i < 5; ++i) QApplication::processEvents();
      ++fields;
    }
    EXPECT_EQ(fields, count);
    EXPECT_EQ(window_.size(), QSize(form_.Width, form_.Height));
    if (page == 6) {
      EXPECT_EQ(Focus()->objectName(), "back6") << "the scrolling area is no Tab stop";
      EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "four hints fit without scrolling";
    }
    int lines = 0;
    for (QWidget* line : scroll->widget()->findChildren<QWidget*>()) {
      if (!line->objectName().endsWith("/hint")) continue;
      SCOPED_TRACE(line->objectName().toStdString());
      EXPECT_TRUE(line->isVisible());
      auto* label = line->findChild<QLabel*>("hintText");
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "every line of the text";
      EXPECT_GT(label->width(), scroll->viewport()->width() / 2);
      ++lines;
    }
    EXPECT_EQ(lines, fields);
  }
}

// The hint's text lies inside its row as soon as the field is left, from its top left, and
// the row has the height of every line of it: no resize or scrolling is needed to read it.
TEST_F(DesktopTest, AHintShowsWholeInsideItsRowAtOnce) {
  struct Case {
    int page;
    QString field, value;
  };
  for (const Case& c : {Case{3, "Point/Addr", "2:5020/1.2@fidonet"}, Case{5, "Boss/WorkTime", "9-18"},
                        Case{6, "Boss/SessionPas", "CHANGEME"}}) {
    SCOPED_TRACE(c.field.toStdString());
    GoTo(c.page);
    auto* edit = Find<QLineEdit>(c.field);
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
    Type(c.value);
    QTest::keyClick(edit, Qt::Key_Tab);  // no event loop run after it
    auto* line = Find<QWidget>(c.field + "/hint");
    ASSERT_TRUE(line->isVisible());
    auto* text = line->findChild<QLabel*>("hintText");
    EXPECT_FALSE(text->text().isEmpty());
    EXPECT_TRUE(text->alignment() & Qt::AlignTop);
    EXPECT_TRUE(text->alignment() & Qt::AlignLeft);
    const QRect row = line->rect();
    EXPECT_TRUE(row.contains(text->geometry())) << "the text lies inside its row";
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "every line of it";
    const QRect onScreen(line->mapTo(&window_, QPoint(0, 0)), line->size());
    const QRect fieldOnScreen(edit->mapTo(&window_, QPoint(0, 0)), edit->size());
    EXPECT_GE(onScreen.top(), fieldOnScreen.bottom()) << "below its field";
  }
}

// The eye of a password box takes the click that leaves the box above it with a hint: the
// fields do not move between the press and the release. Ctrl+H in the box does the same.
TEST_F(DesktopTest, TheEyeTakesItsFirstClickWhenTheBoxAboveShowsAHint) {
  GoTo(6);
  auto* session = Find<QLineEdit>("Boss/SessionPas");
  auto* packet = Find<QLineEdit>("Boss/PacketPas");
  ASSERT_EQ(Focus(), session);
  session->selectAll();
  Type(QStringLiteral("CHANGEME"));
  QToolButton* eye = nullptr;
  for (auto* b : packet->findChildren<QToolButton*>()) {
    if (b->isVisible()) eye = b;
  }
  ASSERT_NE(eye, nullptr);
  const QPoint at = eye->rect().center();
  const QPoint before = eye->mapTo(&window_, at);
  QTest::mousePress(eye, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(eye->mapTo(&window_, at), before) << "nothing moved under the pointer";
  QTest::mouseRelease(eye, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(packet->echoMode(), QLineEdit::Normal) << "the first click shows the password";
  ASSERT_TRUE(WaitFor([this] { return Find<QWidget>("Boss/SessionPas/hint")->isVisible(); }))
      << "the hint shows once the button is released";

  auto* echo = Find<QLineEdit>("Boss/EchoPas");
  echo->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(echo->echoMode(), QLineEdit::Password);
  QTest::keyClick(echo, Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(echo->echoMode(), QLineEdit::Normal);
  EXPECT_TRUE(echo->actions().front()->toolTip().contains(QStringLiteral("Ctrl+H")));
  QTest::keyClick(echo, Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(echo->echoMode(), QLineEdit::Password);
}

// The window has one size, which the window manager is told (no maximize, no size grip),
// and which fits the screen: on a small one every page's buttons, the cancel button and the
// status bar stay on it, and the page's fields scroll instead.
TEST_F(DesktopTest, TheFixedSizeFitsASmallScreenWithEveryButtonInView) {
  QTimer answerer;  // the installation page starts one, which fails here: its boxes
  QObject::connect(&answerer, &QTimer::timeout, [] {
    if (QMessageBox* box = OpenBox()) QTest::keyClick(box, Qt::Key_Escape);
  });
  answerer.start(5);
  EXPECT_FALSE(window_.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(window_.statusBar()->isSizeGripEnabled());
  const QSize design(form_.DesignWidth, form_.DesignHeight);
  for (const QSize available : {QSize(1280, 900), QSize(1024, 560), QSize(640, 420)}) {
    SCOPED_TRACE(available.height());
    window_.FitScreen(available);
    QApplication::processEvents();
    EXPECT_EQ(window_.size(), QSize(form_.Width, form_.Height)) << "the recorded size";
    EXPECT_EQ(window_.minimumSize(), window_.maximumSize()) << "a fixed size";
    const QSize frame = window_.frameGeometry().size();
    if (available.width() > design.width() + 40 && available.height() > design.height() + 40) {
      EXPECT_EQ(window_.size(), design);
    } else {
      EXPECT_LE(frame.width(), available.width());
      EXPECT_LE(frame.height(), available.height());
      EXPECT_GE(frame.height(), available.height() - 40) << "the room there is";
    }
    for (int page = 1; page <= app::kPageCount; ++page) {
      SCOPED_TRACE(page);
      GoTo(page);
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      std::vector<QWidget*> shown = {Find<QWidget>("cancel"), window_.statusBar()};
      for (auto* b : Find<QStackedWidget>("pages")->currentWidget()->findChildren<QPushButton*>()) {
        if (b->isVisible() && b->objectName().contains(QRegularExpression("^(next|back|finish)")))
          shown.push_back(b);
      }
      EXPECT_GE(shown.size(), page == 1 ? 3u : 4u);
      for (QWidget* w : shown) {
        const QRect r(w->mapTo(&window_, QPoint(0, 0)), w->size());
        EXPECT_TRUE(window_.rect().contains(r)) << w->objectName().toStdString();
        EXPECT_GE(w->height(), w->minimumSizeHint().height()) << w->objectName().toStdString();
      }
      // The fields and their labels lie across the page's width, none cut at its sides.
      if (auto* scroll = window_.findChild<QScrollArea*>(QStringLiteral("fields%1").arg(page))) {
        for (auto* label : scroll->widget()->findChildren<QLabel*>()) {
          if (label->buddy() == nullptr || !label->isVisible()) continue;
          for (QWidget* w : {static_cast<QWidget*>(label), label->buddy()}) {
            const int left = w->mapTo(scroll->viewport(), QPoint(0, 0)).x();
            EXPECT_GE(left, 0) << label->text().toStdString();
            EXPECT_LE(left + w->width(), scroll->viewport()->width()) << label->text().toStdString();
          }
        }
      }
    }
  }
}

// The settings file's name stays in the status bar after a menu was open (whose items'
// status tips once cleared it).
TEST_F(DesktopTest, TheStatusBarKeepsTheSettingsFileAfterAMenu) {
  auto* file = Find<QLabel>("settingsFile");
  const QString text = Q(form_.StatusBar.SimpleText());
  ASSERT_TRUE(text.startsWith(QStringLiteral("Файл настроек"))) << text.toStdString();
  EXPECT_EQ(file->text(), text);
  auto* menu = Find<QMenu>("settingsMenu");
  menu->popup(window_.mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator()) QTest::mouseMove(menu, menu->actionGeometry(action).center());
  }
  QTest::keyClick(menu, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(menu->isVisible());
  EXPECT_TRUE(file->isVisible());
  EXPECT_EQ(file->text(), text);
}

// The form tells the window of its changes, from any thread; an idle window sleeps: no
// timer wakes it.
TEST_F(DesktopTest, TheFormsNoticesRepaintAndAnIdleWindowSleeps) {
  GoTo(3);
  auto* name = Find<QLineEdit>("Point/Name");
  std::thread other([this] { form_.PointNameEdit.SetText(host::A("Из другого потока")); });
  other.join();
  QElapsedTimer waited;
  waited.start();
  while (name->text() != QStringLiteral("Из другого потока") && waited.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);  // no Refresh() called here
  }
  EXPECT_EQ(name->text(), QStringLiteral("Из другого потока"));

  GoTo(1);  // no blinking cursor on the welcome page
  struct TimerCounter : QObject {
    int timers = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Timer) ++timers;
      return false;
    }
  } counter;
  QApplication::processEvents();
  qApp->installEventFilter(&counter);
  QElapsedTimer idle;
  idle.start();
  while (idle.elapsed() < 600) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  qApp->removeEventFilter(&counter);
  EXPECT_EQ(counter.timers, 0);
}

// Every control of the pages is named for screen readers by its label (a combo box not by
// its value); the dial type's buttons are radio buttons to them; the saver time is a spin
// box that Up and Down step; a message box is read with its text.
TEST_F(DesktopTest, EveryControlIsNamedAndHasTheRoleItShows) {
  for (int page = 2; page <= 9; ++page) {
    SCOPED_TRACE(page);
    GoTo(page);
    QWidget* current = Find<QStackedWidget>("pages")->currentWidget();
    for (QWidget* w : current->findChildren<QWidget*>()) {
      if (!w->isVisible() || (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) continue;
      if (qobject_cast<QAbstractSpinBox*>(w->parentWidget()) != nullptr) continue;  // the box's own
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
      ASSERT_NE(a, nullptr);
      const QString name = a->text(QAccessible::Name);
      EXPECT_FALSE(name.isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
      // Qt gives a combo box on Linux its value as its name, and its label by the relation
      // "labelled by", which screen readers read first.
      if (qobject_cast<QComboBox*>(w) != nullptr) {
        bool labelled = false;
        for (const auto& [other, relation] : a->relations(QAccessible::Label)) {
          labelled = labelled || !other->text(QAccessible::Name).isEmpty();
        }
        EXPECT_TRUE(labelled) << w->objectName().toStdString();
      }
    }
  }
  GoTo(7);
  for (const char* radio : {"tone", "pulse"}) {
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Find<QWidget>(radio))->role(), QAccessible::RadioButton);
  }
  EXPECT_EQ(Find<QWidget>("Modem/Port")->accessibleName(), QStringLiteral("Порт модема"));

  GoTo(4);
  auto* saver = Find<QAbstractSpinBox>("Point/SaverTime");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(saver)->role(), QAccessible::SpinBox);
  EXPECT_EQ(saver->accessibleName(), QStringLiteral("Хранитель экрана через (мин)"));
  form_.SaverTimeSpin.SetValue(15);
  window_.Refresh();
  saver->setFocus(Qt::TabFocusReason);
  QTest::keyClick(saver, Qt::Key_Up);
  EXPECT_EQ(form_.SaverTimeSpin.Value(), 16);
  QTest::keyClick(saver, Qt::Key_Down);
  QTest::keyClick(saver, Qt::Key_Down);
  EXPECT_EQ(form_.SaverTimeSpin.Value(), 14);
  EXPECT_EQ(saver->text(), QStringLiteral("14"));
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focus()->objectName(), "Point/StartText") << "one Tab stop";

  QTimer reader;
  QString description;
  QObject::connect(&reader, &QTimer::timeout, [&description] {
    if (QMessageBox* box = OpenBox()) {
      description = box->accessibleDescription();
      box->button(QMessageBox::Cancel)->click();
    }
  });
  reader.start(5);
  Press(Qt::Key_Escape);  // the abort question
  EXPECT_EQ(description, QStringLiteral("Вы желаете прервать процесс установки?"));
}

// Alt with a label's underlined letter puts the focus into its field, with the Russian and
// the Latin key alike; on no page does a letter serve two labels or a label and a button.
TEST_F(DesktopTest, FieldLabelsHaveMnemonicsThatClashWithNothingOnTheirPage) {
  for (int page = 2; page <= 8; ++page) {
    SCOPED_TRACE(page);
    GoTo(page);
    std::map<QChar, QString> used;
    auto use = [&used](const QString& caption) {
      const auto m = MnemonicOf(caption);
      if (!m) return;
      const QChar place = KeyPlace(*m).value_or(*m);
      EXPECT_FALSE(used.count(place)) << caption.toStdString() << " and " << used[place].toStdString();
      used[place] = caption;
    };
    for (auto* b : window_.findChildren<QAbstractButton*>()) {
      if (b->isVisible()) use(b->text());
    }
    for (QAction* a : window_.menuBar()->actions()) use(a->text());
    int labels = 0;
    for (auto* l : Find<QStackedWidget>("pages")->currentWidget()->findChildren<QLabel*>()) {
      if (l->buddy() == nullptr || !l->isVisible()) continue;
      ++labels;
      EXPECT_TRUE(MnemonicOf(l->text()).has_value()) << l->text().toStdString();
      use(l->text());
    }
    EXPECT_GT(labels, 0);
  }
  GoTo(3);
  Press(0x0410, Qt::AltModifier);  // Alt+А
  EXPECT_EQ(Focus()->objectName(), "Point/Addr");
  Press(Qt::Key_B, Qt::AltModifier);  // the Latin key of И
  EXPECT_EQ(Focus()->objectName(), "Point/Name");
}

// The review page says the selected row's hints below the table, without a mouse, and
// with the table to a screen reader.
TEST_F(DesktopTest, TheReviewShowsTheSelectedRowsHintsBelowTheTable) {
  form_.PointAddrEdit.SetText("2:5020/1234.56@fidonet");
  GoTo(9);
  auto* review = Find<QTableWidget>("review");
  auto* hints = Find<QLabel>("rowHints");
  review->setFocus(Qt::TabFocusReason);
  review->setCurrentCell(app::ReviewRowOf(SettingId::PointName), 0);
  EXPECT_FALSE(hints->isVisible());
  review->setCurrentCell(app::ReviewRowOf(SettingId::PointAddr), 0);
  ASSERT_TRUE(hints->isVisible());
  const QString text = Q(app::FieldHints(form_, SettingId::PointAddr).front().text);
  EXPECT_TRUE(hints->text().contains(text)) << hints->text().toStdString();
  EXPECT_TRUE(review->accessibleDescription().contains(text));
  QTest::keyClick(review, Qt::Key_Up);
  EXPECT_FALSE(hints->isVisible()) << "the row above has none";
}

}  // namespace
}  // namespace ps::view

#include "desktop_test.moc"
