#include "view/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "view/dir_chooser.h"
#include "view/hint_lines.h"
#include "view/icons.h"
#include "view/mnemonics.h"
#include "view/preview_runner.h"
#include "view/qt_message_boxes.h"
#include "view/restore_menu.h"
#include "view/review_page.h"
#include "view/spin_edit.h"
#include "view/summary_panel.h"
#include "view/text.h"

namespace ps::view {

using settings::SettingId;

namespace {

void SetBold(QLabel* label, bool bold) {
  QFont f = label->font();
  if (f.bold() != bold) {
    f.setBold(bold);
    label->setFont(f);
  }
}

void SetTextIfChanged(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

// A caption from the form model with its mnemonic on the first letter.
QString WithMnemonic(const QString& caption) {
  return caption.contains(u'&') || caption.isEmpty() ? caption : QStringLiteral("&") + caption;
}

// A caption without its mnemonic's mark, as a screen reader says it.
QString WithoutMnemonic(QString caption) {
  caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  caption.remove(u'&');
  caption.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return caption;
}

// A push button as in a dialog: Enter presses it while it has the focus.
QPushButton* Button(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setAutoDefault(true);
  return button;
}

// The name of a setting's field: its section and key, as the settings file spells them.
QString FieldName(SettingId id) {
  const auto& info = settings::Info(id);
  return QString::fromLatin1(info.section.data(), static_cast<int>(info.section.size())) + '/' +
         QString::fromLatin1(info.key.data(), static_cast<int>(info.key.size()));
}

void SyncCombo(QComboBox* combo, const app::TComboBox& model) {
  const auto items = model.Items();
  if (combo->count() != static_cast<int>(items.size())) {
    const QSignalBlocker block(combo);
    combo->clear();
    for (const auto& item : items) combo->addItem(Q(item));
  }
  const int index = model.ItemIndex();
  if (combo->currentIndex() != index) {
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(index);
  }
}

void SyncEdit(QLineEdit* edit, const std::string& ansi) {
  const QString text = Q(ansi);
  if (edit->text() != text) {
    const QSignalBlocker block(edit);
    edit->setText(text);
  }
}

}  // namespace

MainWindow::MainWindow(app::TForm1& form, QtMessageBoxes& boxes) : form_(form), boxes_(boxes) {
  boxes_.SetWindow(this);
  setWindowIcon(AppIcon());
  // A window of a fixed size: no maximize button, no size grip.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  new LayoutIndependentMnemonics(this);
  hints_ = new HintLines(form_, this);
  auto* central = new QWidget(this);
  auto* outer = new QVBoxLayout(central);
  auto* body = new QHBoxLayout();
  outer->addLayout(body, 1);

  // The step captions down the left side.
  auto* steps = new QFrame(central);
  steps->setObjectName(QStringLiteral("steps"));
  steps->setFrameShape(QFrame::StyledPanel);
  auto* stepsLayout = new QVBoxLayout(steps);
  for (std::size_t i = 0; i < stepCaptions_.size(); ++i) {
    stepCaptions_[i] = new QLabel(steps);
    stepsLayout->addWidget(stepCaptions_[i]);
  }
  stepsLayout->addStretch(1);
  body->addWidget(steps);

  pages_ = new QStackedWidget(central);
  pages_->setObjectName(QStringLiteral("pages"));
  for (int page = 1; page <= app::kPageCount; ++page) pages_->addWidget(BuildPage(page));
  body->addWidget(pages_, 1);

  // The auxiliary panel: what the program is.
  auxPanel_ = new QFrame(central);
  auxPanel_->setFrameShape(QFrame::StyledPanel);
  auto* auxLayout = new QVBoxLayout(auxPanel_);
  auxText_ = new QLabel(auxPanel_);
  auxText_->setWordWrap(true);
  auxLayout->addWidget(auxText_);
  auto* auxClose = Button(QStringLiteral("OK"), auxPanel_);
  connect(auxClose, &QPushButton::clicked, this, [this] { form_.HideAuxPanel(); });
  auxLayout->addWidget(auxClose, 0, Qt::AlignRight);
  outer->addWidget(auxPanel_);

  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  cancel_ = Button(QString(), central);
  cancel_->setObjectName(QStringLiteral("cancel"));
  connect(cancel_, &QPushButton::clicked, this, [this] { close(); });
  bottom->addWidget(cancel_);
  outer->addLayout(bottom);

  setCentralWidget(central);
  BuildMenus();
  SetUpDialogs();
  // The settings file's name stays in the status bar: menus' status tips do not clear it.
  auto* bar = new QStatusBar(this);
  bar->setSizeGripEnabled(false);
  settingsFile_ = new QLabel(bar);
  settingsFile_->setObjectName(QStringLiteral("settingsFile"));
  settingsFile_->setTextFormat(Qt::PlainText);
  bar->addPermanentWidget(settingsFile_, 1);
  setStatusBar(bar);
  previewRunner_ = new PreviewRunner(form_, this, preview_, {central, menuBar()});

  // The form tells of every change, from whichever thread made it; one repaint is posted
  // to the window's thread for any number of changes before it runs.
  form_.Changes.SetListener([this] {
    if (!refreshPosted_.exchange(true)) {
      QMetaObject::invokeMethod(
          this,
          [this] {
            refreshPosted_ = false;
            Refresh();
          },
          Qt::QueuedConnection);
    }
  });
  QScreen* screen = QGuiApplication::primaryScreen();
  FitScreen(screen != nullptr ? screen->availableGeometry().size() : QSize());
  Refresh();
}

MainWindow::~MainWindow() {
  // No notice is posted to a window that is gone.
  form_.Changes.SetListener({});
}

void MainWindow::FitScreen(const QSize& available) {
  // The window manager's frame, as far as it is known before the window is shown: the
  // title bar and the borders; none where there is no window manager.
  QSize frame = frameGeometry().size() - size();
  const QString platform = QGuiApplication::platformName();
  if (frame.isEmpty() && platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal")) {
    const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    frame = QSize(8, title + title / 2 + 8);
  }
  form_.FitScreen(available.isEmpty() ? 0 : available.width() - frame.width(),
                  available.isEmpty() ? 0 : available.height() - frame.height());
  setFixedSize(form_.Width, form_.Height);
  // Narrower than designed, the labels go above their fields where both do not fit beside.
  const auto wrap = form_.Width < form_.DesignWidth ? QFormLayout::WrapLongRows : QFormLayout::DontWrapRows;
  for (QScrollArea* area : fieldAreas_) {
    if (auto* form = qobject_cast<QFormLayout*>(area->widget()->layout())) form->setRowWrapPolicy(wrap);
  }
}

void MainWindow::AddRow(QFormLayout* layout, const QString& label, QWidget* field) {
  auto* name = new QLabel(label, layout->parentWidget());
  name->setBuddy(field);
  field->setAccessibleName(WithoutMnemonic(label));
  // A spin box's text box too, which screen readers may reach on its own.
  for (auto* inner : field->findChildren<QLineEdit*>()) inner->setAccessibleName(WithoutMnemonic(label));
  layout->addRow(name, field);
}

void MainWindow::AddEdit(QFormLayout* layout, const QString& label, SettingId id) {
  auto* edit = new QLineEdit(layout->parentWidget());
  edit->setObjectName(FieldName(id));
  edits_[id] = edit;
  app::TEdit* model = form_.EditFor(id);
  connect(edit, &QLineEdit::textEdited, this, [this, model, id](const QString& text) {
    model->SetText(Ansi(text));
    if (id == SettingId::AkaPointAddr) form_.AkaPointAddrChange();
  });
  if (settings::IsLinkPassword(id)) AddRevealToggle(edit);
  AddRow(layout, label, edit);
  hints_->Add(layout, edit, id);
}

void MainWindow::KeepFocusInView(QScrollArea* scroll) {
  // The fields have their new places once the resize has been dealt with. The whole field
  // is brought into view, not only its cursor as the area itself does.
  QTimer::singleShot(0, scroll, [scroll] {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || !scroll->widget()->isAncestorOf(focus)) return;
    const QRect field(focus->mapTo(scroll->widget(), QPoint(0, 0)), focus->size());
    scroll->ensureVisible(field.center().x(), field.center().y(), field.width() / 2, field.height() / 2 + 4);
  });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    for (QScrollArea* area : fieldAreas_) {
      if (area->widget() == watched) KeepFocusInView(area);
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// A password box hides what is typed; the eye at its end, or Ctrl+H in the box, shows it
// until pressed again.
void MainWindow::AddRevealToggle(QLineEdit* edit) {
  edit->setEchoMode(QLineEdit::Password);
  auto* action = new QAction(edit);
  action->setObjectName(QStringLiteral("reveal"));
  action->setCheckable(true);
  action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  action->setShortcutContext(Qt::WidgetShortcut);
  edit->addAction(action, QLineEdit::TrailingPosition);
  auto show = [edit, action](bool shown) {
    edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    action->setIcon(RevealIcon(shown, edit->palette().color(QPalette::Text)));
    const QString text = shown ? QStringLiteral("Скрыть пароль") : QStringLiteral("Показать пароль");
    action->setText(text);
    action->setToolTip(text + QStringLiteral(" (Ctrl+H)"));
    for (QObject* object : action->associatedObjects()) {
      if (auto* button = qobject_cast<QToolButton*>(object)) button->setAccessibleName(text);
    }
  };
  connect(action, &QAction::toggled, edit, show);
  show(false);
}

QWidget* MainWindow::NavigationRow(int page) {
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  if (page == app::kPageCount - 1) {
    // Before installing over a point: what the installation would change there.
    preview_ = Button(QStringLiteral("Показать &изменения"), row);
    preview_->setObjectName(QStringLiteral("previewChanges"));
    preview_->setToolTip(QStringLiteral(
        "Пробная установка в копию каталога: какие файлы установка добавит и что изменит в них"));
    connect(preview_, &QPushButton::clicked, this, [this] { previewRunner_->Start(); });
    layout->addWidget(preview_);
  }
  layout->addStretch(1);
  if (page >= 2) {
    auto* back = Button(QStringLiteral("< На&зад"), row);
    back->setObjectName(QStringLiteral("back%1").arg(page));
    connect(back, &QPushButton::clicked, this, [this, page] {
      form_.BackClick(page);
      Refresh();
    });
    layout->addWidget(back);
    if (page == app::kPageCount) {
      // Enter on the installation page is the finish button's, once it is enabled: while the
      // installation runs, an Enter on the focused back button must not leave the page.
      back->setAutoDefault(false);
      installBack_ = back;
    }
  }
  if (page <= 9) {
    auto* next = Button(page == 9 ? QStringLiteral("&Установить") : QStringLiteral("&Далее >"), row);
    next->setDefault(true);
    next->setObjectName(QStringLiteral("next%1").arg(page));
    connect(next, &QPushButton::clicked, this, [this, page] {
      form_.NextClick(page);
      Refresh();
    });
    layout->addWidget(next);
    defaultButtons_[static_cast<std::size_t>(page - 1)] = next;
  } else {
    finish_ = Button(QString(), row);
    finish_->setObjectName(QStringLiteral("finish"));
    connect(finish_, &QPushButton::clicked, this, [this] {
      form_.FinishClick();
      Refresh();
    });
    layout->addWidget(finish_);
    defaultButtons_[static_cast<std::size_t>(page - 1)] = finish_;
  }
  return row;
}

QWidget* MainWindow::BuildPage(int page) {
  auto* widget = new QWidget();
  auto* layout = new QVBoxLayout(widget);
  auto* title = new QLabel(widget);
  QFont f = title->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  title->setFont(f);
  pageTitles_[static_cast<std::size_t>(page - 1)] = title;
  layout->addWidget(title);
  // What the page shows scrolls when the screen leaves the window too little room for it
  // (hints below many fields at once, a small screen); the buttons below stay in view. The
  // review's table scrolls by itself.
  auto* fields = new QWidget(widget);
  // The installation page holds its summary below the fields.
  QVBoxLayout* content = nullptr;
  QFormLayout* form = nullptr;
  if (page == app::kPageCount) {
    content = new QVBoxLayout(fields);
    content->setContentsMargins(0, 0, 0, 0);
    form = new QFormLayout();
    content->addLayout(form);
  } else {
    form = new QFormLayout(fields);
  }

  switch (page) {
    case 1: {
      auto* text = new QLabel(
          QStringLiteral("Этот мастер установит пакет программ поинта FidoNet из архива DATA.KIT и настроит "
                         "его по вашим ответам.\n\nНастройки можно загрузить из файла и сохранить в файл "
                         "(меню «Настройки»)."),
          fields);
      text->setWordWrap(true);
      form->addRow(text);
      break;
    }
    case 2:
      AddEdit(form, QStringLiteral("&Каталог установки"), SettingId::MainInstallDir);
      dirChooser_ = new DirChooser(form_, form, [this] { Refresh(); });
      break;
    case 3:
      AddEdit(form, QStringLiteral("&Имя поинта"), SettingId::PointName);
      AddEdit(form, QStringLiteral("&Адрес поинта"), SettingId::PointAddr);
      AddEdit(form, QStringLiteral("С&еть"), SettingId::PointNetName);
      break;
    case 4: {
      AddEdit(form, QStringLiteral("Теле&фон"), SettingId::PointPhone);
      AddEdit(form, QStringLiteral("Н&азвание станции"), SettingId::PointStationName);
      AddEdit(form, QStringLiteral("&Местоположение"), SettingId::PointPlace);
      AddEdit(form, QStringLiteral("О&риджин"), SettingId::PointOrigin);
      AddEdit(form, QStringLiteral("Надпись &хранителя экрана"), SettingId::PointSaverText);
      saverTime_ = new SpinEdit(form_.SaverTimeSpin, fields);
      saverTime_->setObjectName(FieldName(SettingId::PointSaverTime));
      AddRow(form, QStringLiteral("Хранитель экрана &через (мин)"), saverTime_);
      hints_->Add(form, saverTime_, SettingId::PointSaverTime);
      AddEdit(form, QStringLiteral("&Приветствие в письме"), SettingId::PointStartText);
      AddEdit(form, QStringLiteral("Завер&шение письма"), SettingId::PointFinishText);
      break;
    }
    case 5:
      AddEdit(form, QStringLiteral("&Имя босса"), SettingId::BossName);
      AddEdit(form, QStringLiteral("&Адрес босса"), SettingId::BossAddr);
      AddEdit(form, QStringLiteral("С&еть"), SettingId::BossNetName);
      AddEdit(form, QStringLiteral("Теле&фон босса"), SettingId::BossPhone);
      AddEdit(form, QStringLiteral("&Время работы узла"), SettingId::BossWorkTime);
      AddEdit(form, QStringLiteral("&Прием файловых запросов"), SettingId::BossFreqTime);
      break;
    case 6:
      AddEdit(form, QStringLiteral("&Пароль на сессии"), SettingId::BossSessionPas);
      AddEdit(form, QStringLiteral("Пароль на п&акеты"), SettingId::BossPacketPas);
      AddEdit(form, QStringLiteral("Пароль на &эхи"), SettingId::BossEchoPas);
      AddEdit(form, QStringLiteral("Пароль на &фэхи"), SettingId::BossFEchoPas);
      break;
    case 7: {
      AddEdit(form, QStringLiteral("&Часовой пояс (UTC)"), SettingId::PointUTC);
      AddEdit(form, QStringLiteral("&Код страны"), SettingId::ModemCountry);
      AddEdit(form, QStringLiteral("Код &города"), SettingId::ModemCity);
      AddEdit(form, QStringLiteral("&Выход на город"), SettingId::ModemOutLine);
      AddEdit(form, QStringLiteral("Строка инициализации мод&ема"), SettingId::ModemInit);
      AddEdit(form, QStringLiteral("&Флаги модема"), SettingId::ModemFlags);
      port_ = new QComboBox(fields);
      port_->setObjectName(QStringLiteral("Modem/Port"));
      speed_ = new QComboBox(fields);
      speed_->setObjectName(QStringLiteral("Modem/Speed"));
      portSpeed_ = new QComboBox(fields);
      portSpeed_->setObjectName(QStringLiteral("Modem/PortSpeed"));
      connect(port_, &QComboBox::activated, this, [this](int i) { form_.PortCombo.SetItemIndex(i); });
      connect(speed_, &QComboBox::activated, this, [this](int i) { form_.SpeedCombo.SetItemIndex(i); });
      connect(portSpeed_, &QComboBox::activated, this,
              [this](int i) { form_.PortSpeedCombo.SetItemIndex(i); });
      AddRow(form, QStringLiteral("&Порт модема"), port_);
      hints_->Add(form, port_, SettingId::ModemPort);
      AddRow(form, QStringLiteral("Скорость &модема"), speed_);
      AddRow(form, QStringLiteral("Скорость по&рта"), portSpeed_);
      auto* dial = new QWidget(fields);
      auto* dialLayout = new QHBoxLayout(dial);
      dialLayout->setContentsMargins(0, 0, 0, 0);
      // One choice of two: radio buttons to the user and to assistive technology alike (the
      // form keeps them exclusive as well).
      tone_ = new QRadioButton(QStringLiteral("&Тоновый"), dial);
      pulse_ = new QRadioButton(QStringLiteral("&Импульсный"), dial);
      tone_->setObjectName(QStringLiteral("tone"));
      pulse_->setObjectName(QStringLiteral("pulse"));
      connect(tone_, &QRadioButton::clicked, this, [this] { form_.ToneRadioClick(); });
      connect(pulse_, &QRadioButton::clicked, this, [this] { form_.PulseRadioClick(); });
      dialLayout->addWidget(tone_);
      dialLayout->addWidget(pulse_);
      dialLayout->addStretch(1);
      dial->setAccessibleName(QStringLiteral("Тип набора номера"));
      // Not a field of its own: the buttons have their letters.
      form->addRow(new QLabel(QStringLiteral("Тип набора номера"), fields), dial);
      break;
    }
    case 8:
      AddEdit(form, QStringLiteral("&Адрес поинта"), SettingId::AkaPointAddr);
      AddEdit(form, QStringLiteral("С&еть"), SettingId::AkaPointNetName);
      AddEdit(form, QStringLiteral("&Имя босса"), SettingId::AkaBossName);
      AddEdit(form, QStringLiteral("Ад&рес босса"), SettingId::AkaBossAddr);
      AddEdit(form, QStringLiteral("Се&ть босса"), SettingId::AkaBossNetName);
      AddEdit(form, QStringLiteral("Теле&фон узла"), SettingId::AkaBossPhone);
      AddEdit(form, QStringLiteral("&Время работы узла босса"), SettingId::AkaBossWorkTime);
      AddEdit(form, QStringLiteral("&Прием файловых запросов"), SettingId::AkaBossFreqTime);
      AddEdit(form, QStringLiteral("Паро&ль на сессии"), SettingId::AkaPointSessionPas);
      AddEdit(form, QStringLiteral("Пароль на па&кеты"), SettingId::AkaPointPacketPas);
      AddEdit(form, QStringLiteral("Пароль на &эхи"), SettingId::AkaPointEchoPas);
      AddEdit(form, QStringLiteral("Пароль на фэ&хи"), SettingId::AkaPointFEchoPas);
      break;
    case 9:
      review_ = new ReviewPage(form_, widget, layout);
      break;
    case 10: {
      form->setVerticalSpacing(2);  // leaves room for the summary below
      target_ = new QLabel(fields);
      status_ = new QLabel(fields);
      progress_ = new QProgressBar(fields);
      progress_->setAccessibleName(QStringLiteral("Ход установки"));
      form->addRow(QStringLiteral("Каталог:"), target_);
      form->addRow(progress_);
      form->addRow(status_);
      for (auto& label : stepLabels_) {
        label = new QLabel(fields);
        form->addRow(label);
      }
      // The summary of the installation, once it has ended, and what acts on the point.
      summary_ = new SummaryPanel(form_, fields, content);
      break;
    }
    default:
      break;
  }
  if (page == 9) {
    fields->setVisible(false);
  } else {
    auto* scroll = new QScrollArea(widget);
    scroll->setObjectName(QStringLiteral("fields%1").arg(page));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);  // a Tab stop of its own would lead nowhere
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(fields);
    fields->installEventFilter(this);
    fieldAreas_.push_back(scroll);
    layout->addWidget(scroll, 1);
  }
  layout->addWidget(NavigationRow(page));
  return widget;
}

void MainWindow::BuildMenus() {
  auto* settingsMenu = menuBar()->addMenu(QStringLiteral("&Настройки"));
  settingsMenu->setObjectName(QStringLiteral("settingsMenu"));
  settingsMenu->addAction(QStringLiteral("&Загрузить"), this, [this] { form_.LoadSettingsCmd(); });
  settingsMenu->addAction(QStringLiteral("Загрузить &из..."), this, [this] { form_.LoadSettingsFromCmd(); });
  settingsMenu->addAction(QStringLiteral("Настройки по &умолчанию"), this,
                          [this] { form_.LoadDefaultsCmd(); });
  settingsMenu->addSeparator();
  settingsMenu->addAction(QStringLiteral("&Сохранить"), this, [this] { form_.SaveSettingsCmd(); });
  settingsMenu->addAction(QStringLiteral("Сохранить &как..."), this, [this] { form_.SaveSettingsAsCmd(); });
  settingsMenu->addSeparator();
  new RestoreMenu(
      form_, this, settingsMenu, [this] { return previewRunner_->Running(); }, [this] { Refresh(); });
  auto* help = menuBar()->addMenu(QStringLiteral("&Справка"));
  help->setObjectName(QStringLiteral("helpMenu"));
  help->addAction(QStringLiteral("&О программе"), this, [this] { form_.ToggleAuxPanel(); });
}

void MainWindow::SetUpDialogs() {
  const QString filter = QStringLiteral("Файлы настроек (*.ini *.INI);;Все файлы (*)");
  form_.SettingsOpenDialog.SetRunner([this, filter](const std::string& dir) -> std::optional<std::string> {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Загрузить настройки"),
                                                      QString::fromStdString(dir), filter);
    if (file.isEmpty()) return std::nullopt;
    return file.toStdString();
  });
  form_.SettingsSaveDialog.SetRunner([this, filter](const std::string& dir) -> std::optional<std::string> {
    const QString file =
        QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить настройки"),
                                     QString::fromStdString(dir) + QStringLiteral("/KIT.INI"), filter);
    if (file.isEmpty()) return std::nullopt;
    return file.toStdString();
  });
}

void MainWindow::Refresh() {
  if (form_.Terminated.Get()) {
    close();
    return;
  }
  const std::uint64_t now = form_.Changes.Value();
  if (now == seen_) return;
  seen_ = now;

  const QString title = Q(form_.Caption.Caption());
  if (windowTitle() != title) setWindowTitle(title);
  SetTextIfChanged(settingsFile_, Q(form_.StatusBar.SimpleText()));
  for (std::size_t i = 0; i < stepCaptions_.size(); ++i) {
    SetTextIfChanged(stepCaptions_[i], Q(form_.StepCaptions[i].Caption()));
    ReserveBoldWidth(stepCaptions_[i]);
    SetBold(stepCaptions_[i], form_.StepCaptions[i].Bold());
  }
  int visiblePage = 0;
  for (std::size_t i = 0; i < pageTitles_.size(); ++i) {
    SetTextIfChanged(pageTitles_[i], Q(form_.Pages[i].Caption()));
    if (form_.Pages[i].Visible()) {
      visiblePage = static_cast<int>(i) + 1;
      if (pages_->currentIndex() != static_cast<int>(i)) pages_->setCurrentIndex(static_cast<int>(i));
    }
  }
  for (const auto& [id, edit] : edits_) SyncEdit(edit, form_.EditFor(id)->Text());
  saverTime_->Sync();
  hints_->Refresh();
  SyncCombo(port_, form_.PortCombo);
  SyncCombo(speed_, form_.SpeedCombo);
  SyncCombo(portSpeed_, form_.PortSpeedCombo);
  // The checked one first: an exclusive radio button is unchecked by checking the other.
  const bool tone = form_.ToneRadio.Checked();
  const bool pulse = form_.PulseRadio.Checked();
  (tone ? tone_ : pulse_)->setChecked(tone ? tone : pulse);
  (tone ? pulse_ : tone_)->setChecked(tone ? pulse : tone);

  dirChooser_->Refresh(visiblePage == 2);
  auxPanel_->setVisible(form_.AuxPanel.Visible());
  SetTextIfChanged(auxText_, Q(form_.AuxPanel.Caption()));
  review_->Refresh(visiblePage == 9);

  // A bar of range 0 to 0 would show Qt's busy animation: it is shown empty instead.
  const int max = form_.ProgressBar.Max();
  if (max > 0) {
    progress_->setRange(0, max);
    progress_->setValue(form_.ProgressBar.Position());
  } else {
    progress_->setRange(0, 1);
    progress_->setValue(0);
  }
  SetTextIfChanged(target_, Q(form_.TargetLabel.Caption()));
  SetTextIfChanged(status_, Q(form_.StatusLabel.Caption()));
  for (std::size_t i = 0; i < stepLabels_.size(); ++i) {
    SetTextIfChanged(stepLabels_[i], Q(form_.StepLabels[i].Caption()));
    ReserveBoldWidth(stepLabels_[i]);
    SetBold(stepLabels_[i], form_.StepLabels[i].Bold());
  }
  summary_->Refresh();
  finish_->setText(WithMnemonic(Q(form_.FinishButton.Caption())));
  const bool finishEnabled = form_.FinishButton.Enabled();
  finish_->setEnabled(finishEnabled);
  installBack_->setEnabled(form_.InstallBackButton.Enabled());
  cancel_->setText(WithMnemonic(Q(form_.CancelButton.Caption())));
  cancel_->setEnabled(form_.CancelButton.Enabled());

  // The focus follows what the user is to do next: the first field of a page that has
  // just been shown, the chooser's list while it is open, the finish button once the
  // installation has ended.
  if (visiblePage != shownPage_) {
    shownPage_ = visiblePage;
    FocusFirstField(visiblePage);
  }
  if (finishEnabled != finishEnabled_) {
    finishEnabled_ = finishEnabled;
    if (finishEnabled && visiblePage == app::kPageCount) finish_->setFocus(Qt::OtherFocusReason);
  }
}

void MainWindow::ReserveBoldWidth(QLabel* label) {
  QFont bold = label->font();
  bold.setBold(true);
  const int width = QFontMetrics(bold).horizontalAdvance(label->text()) + 2;
  if (label->minimumWidth() < width) label->setMinimumWidth(width);
}

void MainWindow::FocusFirstField(int page) {
  if (page < 1 || page > app::kPageCount) return;
  QWidget* container = pages_->widget(page - 1);
  for (QWidget* w = container->nextInFocusChain(); w != nullptr && w != container;
       w = w->nextInFocusChain()) {
    if (!container->isAncestorOf(w)) continue;
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
      w->setFocus(Qt::TabFocusReason);
      if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
      return;
    }
  }
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const bool inChooser = dirChooser_->Holds(focusWidget());
  if (mods == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // In the chooser's list Enter opens the folder (done by the list itself).
        if (!inChooser && shownPage_ >= 1) {
          QPushButton* button = defaultButtons_[static_cast<std::size_t>(shownPage_ - 1)];
          if (button != nullptr && button->isVisible() && button->isEnabled()) button->click();
        }
        event->accept();
        return;
      case Qt::Key_Escape:
        if (inChooser) {
          dirChooser_->Cancel();
        } else if (cancel_->isEnabled()) {
          cancel_->click();
        }
        event->accept();
        return;
      default:
        break;
    }
  }
  QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The finish button ends the program without a question; every other way asks, also
  // while a dry run runs, which then stops.
  if (form_.Terminated.Get() || form_.CloseQuery()) {
    previewRunner_->Cancel();
    event->accept();
    QApplication::quit();
  } else {
    event->ignore();
  }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  form_.FormResize(width(), height());
  if (width() != form_.WindowWidth || height() != form_.WindowHeight) {
    QTimer::singleShot(0, this, [this] { resize(form_.WindowWidth, form_.WindowHeight); });
  }
}

}  // namespace ps::view
