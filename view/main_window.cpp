#include "view/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/backups.h"
#include "view/changes_dialog.h"
#include "view/icons.h"
#include "view/mnemonics.h"
#include "view/qt_message_boxes.h"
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

// What a screen reader says for a hint's mark, which it cannot see.
QString SeverityWord(app::HintSeverity severity) {
  return severity == app::HintSeverity::Warning ? QStringLiteral("Предупреждение")
                                                : QStringLiteral("Замечание");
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

// The line below a field that shows its hints: an icon and the texts, wrapped to the line's
// width. It takes the height its text needs at the width the form gives it, and tells the
// form that height as a fixed one rather than as a height for a width: a form layout inside
// a scrolling area, asked for its height at several widths while the area decides on its
// scroll bar, may lay a row out with the height measured for another width, and cut off a
// line of the text.
class HintLineWidget final : public QWidget {
 public:
  using QWidget::QWidget;
  bool hasHeightForWidth() const override { return false; }
  // After the text changed, and whenever the width does.
  void FitHeight() {
    if (layout() == nullptr) return;
    const int height = layout()->totalHeightForWidth(width());
    if (height > 0 && (minimumHeight() != height || maximumHeight() != height)) setFixedHeight(height);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    FitHeight();
  }
};

MainWindow::MainWindow(app::TForm1& form, QtMessageBoxes& boxes)
    : form_(form), boxes_(boxes), changesPreview_(form) {
  boxes_.SetWindow(this);
  setWindowIcon(AppIcon());
  new LayoutIndependentMnemonics(this);
  auto* central = new QWidget(this);
  auto* outer = new QVBoxLayout(central);
  auto* body = new QHBoxLayout();
  outer->addLayout(body, 1);

  // The step captions down the left side.
  auto* steps = new QFrame(central);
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
  setStatusBar(new QStatusBar(this));

  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this] { Refresh(); });
  timer->start(40);
  resize(form_.Width, form_.Height);
  Refresh();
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
  layout->addRow(label, edit);
  AddHintLine(layout, edit, id);
}

void MainWindow::AddHintLine(QFormLayout* layout, QLineEdit* field, SettingId id) {
  HintLine hint;
  hint.field = field;
  hint.layout = layout;
  hint.line = new HintLineWidget(layout->parentWidget());
  hint.line->setObjectName(FieldName(id) + QStringLiteral("/hint"));
  auto* row = new QHBoxLayout(hint.line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  hint.icon = new QLabel(hint.line);
  hint.icon->setObjectName(QStringLiteral("hintIcon"));
  const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
  hint.icon->setFixedSize(iconSize, iconSize);
  hint.text = new QLabel(hint.line);
  hint.text->setObjectName(QStringLiteral("hintText"));
  hint.text->setTextFormat(Qt::PlainText);
  // In a smaller type on a row of its own below the field, across the label column too so
  // that long texts take fewer lines; wrapped, so that the page keeps its width.
  hint.text->setWordWrap(true);
  QFont small = hint.text->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  hint.text->setFont(small);
  row->addWidget(hint.icon, 0, Qt::AlignTop);
  row->addWidget(hint.text, 1);
  layout->addRow(hint.line);
  layout->setRowVisible(hint.line, false);
  field->installEventFilter(this);
  hintLines_[id] = hint;
}

void MainWindow::UpdateHintLine(SettingId id, bool appear) {
  HintLine& hint = hintLines_.at(id);
  const std::vector<app::Hint> hints = app::FieldHints(form_, id);
  if (hints.empty() || (!hint.shown && !appear)) {
    if (hint.shown) {
      hint.layout->setRowVisible(hint.line, false);
      hint.field->setAccessibleDescription(QString());
      hint.shown = false;
    }
    return;
  }
  const app::HintSeverity severity = app::StrongestSeverity(hints);
  const QString text = Q(app::HintTexts(hints));
  const QString description = SeverityWord(severity) + QStringLiteral(": ") + text;
  if (hint.shown && hint.field->accessibleDescription() == description) return;
  hint.text->setText(text);
  hint.line->FitHeight();
  hint.text->setAccessibleName(text);
  hint.text->setAccessibleDescription(SeverityWord(severity));
  const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
  hint.icon->setPixmap(HintIcon(severity).pixmap(QSize(size, size), devicePixelRatioF()));
  hint.icon->setAccessibleName(SeverityWord(severity));
  // Read out with the field when it has the focus.
  hint.field->setAccessibleDescription(description);
  if (!hint.shown) {
    hint.layout->setRowVisible(hint.line, true);
    hint.shown = true;
  }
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
  // A context menu takes the focus for a moment; the field is not left for it.
  if (event->type() == QEvent::FocusOut &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
    for (const auto& [id, hint] : hintLines_) {
      if (hint.field == watched) {
        UpdateHintLine(id, true);
        break;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// A password box hides what is typed; the eye at its end shows it until pressed again.
void MainWindow::AddRevealToggle(QLineEdit* edit) {
  edit->setEchoMode(QLineEdit::Password);
  auto* action = new QAction(edit);
  action->setObjectName(QStringLiteral("reveal"));
  action->setCheckable(true);
  edit->addAction(action, QLineEdit::TrailingPosition);
  auto show = [edit, action](bool shown) {
    edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    action->setIcon(RevealIcon(shown, edit->palette().color(QPalette::Text)));
    const QString text = shown ? QStringLiteral("Скрыть пароль") : QStringLiteral("Показать пароль");
    action->setText(text);
    action->setToolTip(text);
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
    connect(preview_, &QPushButton::clicked, this, [this] { PreviewChanges(); });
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
    if (page == app::kPageCount) installBack_ = back;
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
  auto* fields = new QWidget(widget);
  auto* form = new QFormLayout(fields);
  // The pages of answers scroll (see below); the others hold their fields directly.
  const bool answers = page >= 3 && page <= 8;
  if (!answers) layout->addWidget(fields);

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
    case 2: {
      AddEdit(form, QStringLiteral("Каталог установки"), SettingId::MainInstallDir);
      browse_ = Button(QStringLiteral("О&бзор..."), fields);
      browse_->setObjectName(QStringLiteral("browse"));
      connect(browse_, &QPushButton::clicked, this, [this] {
        form_.BrowseClick();
        Refresh();
      });
      form->addRow(QString(), browse_);
      dirChooser_ = new QFrame(fields);
      dirChooser_->setFrameShape(QFrame::StyledPanel);
      auto* chooser = new QVBoxLayout(dirChooser_);
      dirPath_ = new QLabel(dirChooser_);
      chooser->addWidget(dirPath_);
      dirList_ = new QListWidget(dirChooser_);
      connect(dirList_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const std::string target = item->data(Qt::UserRole).toString().toStdString();
        form_.DirListChange(target);
        Refresh();
      });
      chooser->addWidget(dirList_);
      auto* buttons = new QHBoxLayout();
      buttons->addStretch(1);
      dirOk_ = Button(QStringLiteral("&OK"), dirChooser_);
      connect(dirOk_, &QPushButton::clicked, this, [this] {
        form_.DirOkClick();
        Refresh();
      });
      dirCancel_ = Button(QStringLiteral("О&тмена"), dirChooser_);
      connect(dirCancel_, &QPushButton::clicked, this, [this] {
        form_.DirCancelClick();
        Refresh();
      });
      buttons->addWidget(dirOk_);
      buttons->addWidget(dirCancel_);
      chooser->addLayout(buttons);
      form->addRow(dirChooser_);
      break;
    }
    case 3:
      AddEdit(form, QStringLiteral("Имя поинта"), SettingId::PointName);
      AddEdit(form, QStringLiteral("Адрес поинта"), SettingId::PointAddr);
      AddEdit(form, QStringLiteral("Сеть"), SettingId::PointNetName);
      break;
    case 4: {
      AddEdit(form, QStringLiteral("Телефон"), SettingId::PointPhone);
      AddEdit(form, QStringLiteral("Название станции"), SettingId::PointStationName);
      AddEdit(form, QStringLiteral("Местоположение"), SettingId::PointPlace);
      AddEdit(form, QStringLiteral("Ориджин"), SettingId::PointOrigin);
      AddEdit(form, QStringLiteral("Надпись хранителя экрана"), SettingId::PointSaverText);
      auto* spin = new QWidget(fields);
      auto* spinLayout = new QHBoxLayout(spin);
      spinLayout->setContentsMargins(0, 0, 0, 0);
      saverTime_ = new QLineEdit(spin);
      saverTime_->setObjectName(FieldName(SettingId::PointSaverTime));
      connect(saverTime_, &QLineEdit::textEdited, this,
              [this](const QString& text) { form_.SaverTimeSpin.SetText(Ansi(text)); });
      auto* up = new QToolButton(spin);
      up->setArrowType(Qt::UpArrow);
      connect(up, &QToolButton::clicked, this, [this] {
        const int v = form_.SaverTimeSpin.Value();
        if (v < form_.SaverTimeSpin.MaxValue()) form_.SaverTimeSpin.SetValue(v + 1);
      });
      auto* down = new QToolButton(spin);
      down->setArrowType(Qt::DownArrow);
      connect(down, &QToolButton::clicked, this, [this] {
        const int v = form_.SaverTimeSpin.Value();
        if (v > form_.SaverTimeSpin.MinValue()) form_.SaverTimeSpin.SetValue(v - 1);
      });
      spinLayout->addWidget(saverTime_);
      spinLayout->addWidget(up);
      spinLayout->addWidget(down);
      form->addRow(QStringLiteral("Хранитель экрана через (мин)"), spin);
      AddHintLine(form, saverTime_, SettingId::PointSaverTime);
      AddEdit(form, QStringLiteral("Приветствие в письме"), SettingId::PointStartText);
      AddEdit(form, QStringLiteral("Завершение письма"), SettingId::PointFinishText);
      break;
    }
    case 5:
      AddEdit(form, QStringLiteral("Имя босса"), SettingId::BossName);
      AddEdit(form, QStringLiteral("Адрес босса"), SettingId::BossAddr);
      AddEdit(form, QStringLiteral("Сеть"), SettingId::BossNetName);
      AddEdit(form, QStringLiteral("Телефон босса"), SettingId::BossPhone);
      AddEdit(form, QStringLiteral("Время работы узла"), SettingId::BossWorkTime);
      AddEdit(form, QStringLiteral("Прием файловых запросов"), SettingId::BossFreqTime);
      break;
    case 6:
      AddEdit(form, QStringLiteral("Пароль на сессии"), SettingId::BossSessionPas);
      AddEdit(form, QStringLiteral("Пароль на пакеты"), SettingId::BossPacketPas);
      AddEdit(form, QStringLiteral("Пароль на эхи"), SettingId::BossEchoPas);
      AddEdit(form, QStringLiteral("Пароль на фэхи"), SettingId::BossFEchoPas);
      break;
    case 7: {
      AddEdit(form, QStringLiteral("Часовой пояс (UTC)"), SettingId::PointUTC);
      AddEdit(form, QStringLiteral("Код страны"), SettingId::ModemCountry);
      AddEdit(form, QStringLiteral("Код города"), SettingId::ModemCity);
      AddEdit(form, QStringLiteral("Выход на город"), SettingId::ModemOutLine);
      AddEdit(form, QStringLiteral("Строка инициализации модема"), SettingId::ModemInit);
      AddEdit(form, QStringLiteral("Флаги модема"), SettingId::ModemFlags);
      port_ = new QComboBox(fields);
      speed_ = new QComboBox(fields);
      portSpeed_ = new QComboBox(fields);
      connect(port_, &QComboBox::activated, this, [this](int i) { form_.PortCombo.SetItemIndex(i); });
      connect(speed_, &QComboBox::activated, this, [this](int i) { form_.SpeedCombo.SetItemIndex(i); });
      connect(portSpeed_, &QComboBox::activated, this,
              [this](int i) { form_.PortSpeedCombo.SetItemIndex(i); });
      form->addRow(QStringLiteral("Порт модема"), port_);
      form->addRow(QStringLiteral("Скорость модема"), speed_);
      form->addRow(QStringLiteral("Скорость порта"), portSpeed_);
      auto* dial = new QWidget(fields);
      auto* dialLayout = new QHBoxLayout(dial);
      dialLayout->setContentsMargins(0, 0, 0, 0);
      tone_ = new QRadioButton(QStringLiteral("&Тоновый"), dial);
      pulse_ = new QRadioButton(QStringLiteral("&Импульсный"), dial);
      tone_->setAutoExclusive(false);
      pulse_->setAutoExclusive(false);
      connect(tone_, &QRadioButton::clicked, this, [this] { form_.ToneRadioClick(); });
      connect(pulse_, &QRadioButton::clicked, this, [this] { form_.PulseRadioClick(); });
      dialLayout->addWidget(tone_);
      dialLayout->addWidget(pulse_);
      form->addRow(QStringLiteral("Тип набора номера"), dial);
      break;
    }
    case 8:
      AddEdit(form, QStringLiteral("Адрес поинта"), SettingId::AkaPointAddr);
      AddEdit(form, QStringLiteral("Сеть"), SettingId::AkaPointNetName);
      AddEdit(form, QStringLiteral("Имя босса"), SettingId::AkaBossName);
      AddEdit(form, QStringLiteral("Адрес босса"), SettingId::AkaBossAddr);
      AddEdit(form, QStringLiteral("Сеть босса"), SettingId::AkaBossNetName);
      AddEdit(form, QStringLiteral("Телефон узла"), SettingId::AkaBossPhone);
      AddEdit(form, QStringLiteral("Время работы узла босса"), SettingId::AkaBossWorkTime);
      AddEdit(form, QStringLiteral("Прием файловых запросов"), SettingId::AkaBossFreqTime);
      AddEdit(form, QStringLiteral("Пароль на сессии"), SettingId::AkaPointSessionPas);
      AddEdit(form, QStringLiteral("Пароль на пакеты"), SettingId::AkaPointPacketPas);
      AddEdit(form, QStringLiteral("Пароль на эхи"), SettingId::AkaPointEchoPas);
      AddEdit(form, QStringLiteral("Пароль на фэхи"), SettingId::AkaPointFEchoPas);
      break;
    case 9:
      review_ = new QTableWidget(fields);
      review_->setObjectName(QStringLiteral("review"));
      review_->setColumnCount(2);
      review_->horizontalHeader()->setVisible(false);
      review_->verticalHeader()->setVisible(false);
      review_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
      review_->horizontalHeader()->setStretchLastSection(true);
      review_->setEditTriggers(QAbstractItemView::NoEditTriggers);
      // Tab leaves the table for the buttons; the arrow keys move between its cells.
      review_->setTabKeyNavigation(false);
      // One line per answer, so that more of them fit.
      review_->setWordWrap(false);
      review_->verticalHeader()->setDefaultSectionSize(review_->fontMetrics().height() + 8);
      break;
    case 10: {
      form->setVerticalSpacing(2);  // leaves room for the summary below
      target_ = new QLabel(fields);
      status_ = new QLabel(fields);
      progress_ = new QProgressBar(fields);
      form->addRow(QStringLiteral("Каталог:"), target_);
      form->addRow(progress_);
      form->addRow(status_);
      for (auto& label : stepLabels_) {
        label = new QLabel(fields);
        form->addRow(label);
      }
      // The summary of the installation, once it has ended.
      summary_ = new QListWidget(widget);
      summary_->setObjectName(QStringLiteral("summary"));
      summary_->setAccessibleName(QStringLiteral("Итоги установки"));
      summary_->setSelectionMode(QAbstractItemView::NoSelection);
      summary_->setVisible(false);
      openFolder_ = Button(QStringLiteral("Открыть &папку установки"), widget);
      openFolder_->setObjectName(QStringLiteral("openFolder"));
      openFolder_->setVisible(false);
      connect(openFolder_, &QPushButton::clicked, this, [this] {
        const std::string folder = form_.SummaryPanel.Folder();
        if (!folder.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
      });
      break;
    }
    default:
      break;
  }
  if (page == 9) {
    // The table takes the whole page.
    fields->setVisible(false);
    layout->addWidget(review_, 1);
    // How many hints the answers have; the rows carry them as marks and tooltips.
    hintCountRow_ = new QWidget(widget);
    auto* countLayout = new QHBoxLayout(hintCountRow_);
    countLayout->setContentsMargins(0, 0, 0, 0);
    hintCountIcon_ = new QLabel(hintCountRow_);
    hintCount_ = new QLabel(hintCountRow_);
    hintCount_->setObjectName(QStringLiteral("hintCount"));
    hintCount_->setTextFormat(Qt::PlainText);
    countLayout->addWidget(hintCountIcon_);
    countLayout->addWidget(hintCount_, 1);
    hintCountRow_->setVisible(false);
    layout->addWidget(hintCountRow_);
  } else if (page == 10) {
    layout->addWidget(summary_, 1);
    auto* folderRow = new QHBoxLayout();
    folderRow->addWidget(openFolder_);
    folderRow->addStretch(1);
    layout->addLayout(folderRow);
    layout->addStretch(0);  // takes the room while there is no summary
  } else if (answers) {
    // Hints below many fields at once may need more room than the page has: the fields
    // then scroll (Tab brings the next one into view) and the window keeps its size.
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
  } else {
    layout->addStretch(1);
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
  restoreBackup_ = settingsMenu->addAction(QStringLiteral("&Восстановить файлы из резервной копии..."), this,
                                           [this] { RestoreBackup(); });
  restoreBackup_->setObjectName(QStringLiteral("restoreBackup"));
  connect(settingsMenu, &QMenu::aboutToShow, this, [this] {
    restoreBackup_->setEnabled(!app::InstallationRunning(form_) && !changesPreview_.Running() &&
                               !app::BackupsOf(form_).empty());
  });
  auto* help = menuBar()->addMenu(QStringLiteral("&Справка"));
  help->setObjectName(QStringLiteral("helpMenu"));
  help->addAction(QStringLiteral("&О программе"), this, [this] { form_.ToggleAuxPanel(); });
}

void MainWindow::RestoreBackup() {
  if (app::InstallationRunning(form_) || changesPreview_.Running()) return;
  const std::vector<app::BackupChoice> backups = app::BackupsOf(form_);
  if (backups.empty()) return;
  std::size_t chosen = 0;
  if (backups.size() > 1) {
    QStringList labels;
    for (const auto& backup : backups) labels << Q(backup.label);
    bool ok = false;
    const QString label =
        QInputDialog::getItem(this, QStringLiteral("Восстановление файлов"),
                              QStringLiteral("&Резервная копия (последняя первой):"), labels, 0, false, &ok);
    if (!ok) return;
    chosen = static_cast<std::size_t>(std::max<qsizetype>(0, labels.indexOf(label)));
  }
  app::RestoreBackupCmd(form_, backups[chosen]);
  Refresh();
}

void MainWindow::PreviewChanges() {
  if (!changesPreview_.Start()) return;
  previewProgress_ = new PreviewProgressDialog(this);
  previewProgress_->open();
  if (previewPoll_ == nullptr) {
    previewPoll_ = new QTimer(this);
    connect(previewPoll_, &QTimer::timeout, this, [this] {
      if (!changesPreview_.Running()) PreviewEnded();
    });
  }
  previewPoll_->start(30);
}

void MainWindow::PreviewEnded() {
  previewPoll_->stop();
  if (previewProgress_ != nullptr) {
    previewProgress_->done(QDialog::Accepted);
    previewProgress_->deleteLater();
    previewProgress_ = nullptr;
  }
  std::optional<app::PreviewResult> result = changesPreview_.Take();
  if (!result) return;
  auto* dialog = new ChangesDialog(std::move(*result), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The focus comes back to the button that opened it.
  connect(dialog, &QDialog::finished, this, [this] {
    if (preview_->isVisible()) preview_->setFocus(Qt::OtherFocusReason);
  });
  dialog->open();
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

void MainWindow::RefreshDirList() {
  const std::string dir = form_.DirList.Directory();
  if (dir == dirListShown_) return;
  dirListShown_ = dir;
  dirList_->clear();
  dirPath_->setText(QString::fromStdString(dir));
  if (dir.empty()) return;
  auto* up = new QListWidgetItem(QStringLiteral(".."), dirList_);
  up->setData(Qt::UserRole, QString::fromStdString(form_.DirList.Parent()));
  for (const auto& name : form_.DirList.Folders()) {
    auto* item = new QListWidgetItem(QString::fromStdString(name), dirList_);
    item->setData(Qt::UserRole, QString::fromStdString(form_.DirList.SubFolder(name)));
  }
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
  statusBar()->showMessage(Q(form_.StatusBar.SimpleText()));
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
  SyncEdit(saverTime_, form_.SaverTimeSpin.Text());
  for (const auto& [id, hint] : hintLines_) {
    if (hint.shown) UpdateHintLine(id, false);
  }
  SyncCombo(port_, form_.PortCombo);
  SyncCombo(speed_, form_.SpeedCombo);
  SyncCombo(portSpeed_, form_.PortSpeedCombo);
  tone_->setChecked(form_.ToneRadio.Checked());
  pulse_->setChecked(form_.PulseRadio.Checked());

  const bool chooser = form_.DirChooserPanel.Visible();
  dirChooser_->setVisible(chooser);
  if (chooser) RefreshDirList();
  auxPanel_->setVisible(form_.AuxPanel.Visible());
  SetTextIfChanged(auxText_, Q(form_.AuxPanel.Caption()));

  const int rows = form_.ReviewGrid.RowCount();
  review_->setRowCount(rows);
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < 2; ++col) {
      const QString text = Q(form_.ReviewGrid.Cell(col, row));
      QTableWidgetItem* item = review_->item(row, col);
      if (item == nullptr) {
        review_->setItem(row, col, new QTableWidgetItem(text));
      } else if (item->text() != text) {
        item->setText(text);
      }
    }
  }

  if (visiblePage == 9) RefreshReviewHints();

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
  RefreshSummary();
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
  if (chooser != dirChooserShown_) {
    dirChooserShown_ = chooser;
    if (chooser) {
      dirList_->setFocus(Qt::OtherFocusReason);
    } else if (visiblePage == 2) {
      browse_->setFocus(Qt::OtherFocusReason);
    }
  }
  if (finishEnabled != finishEnabled_) {
    finishEnabled_ = finishEnabled;
    if (finishEnabled && visiblePage == app::kPageCount) finish_->setFocus(Qt::OtherFocusReason);
  }
}

void MainWindow::RefreshReviewHints() {
  const app::ReviewHints hints = app::ReviewHintsOf(form_);
  const int rows = review_->rowCount();
  QString shown = QString::number(rows);
  for (const auto& mark : hints.rows) {
    shown += QStringLiteral("\n%1 %2 ").arg(mark.row).arg(static_cast<int>(mark.severity)) + Q(mark.tooltip);
  }
  if (shown == reviewHintsShown_) return;
  reviewHintsShown_ = shown;

  std::vector<const app::ReviewRowHints*> marks(static_cast<std::size_t>(rows), nullptr);
  for (const auto& mark : hints.rows) {
    if (mark.row >= 0 && mark.row < rows) marks[static_cast<std::size_t>(mark.row)] = &mark;
  }
  for (int row = 0; row < rows; ++row) {
    const app::ReviewRowHints* mark = marks[static_cast<std::size_t>(row)];
    const QString tip = mark != nullptr ? Q(mark->tooltip) : QString();
    const QVariant description =
        mark != nullptr ? QVariant(SeverityWord(mark->severity) + QStringLiteral(": ") + tip) : QVariant();
    for (int col = 0; col < 2; ++col) {
      QTableWidgetItem* item = review_->item(row, col);
      if (item == nullptr) continue;
      item->setToolTip(tip);
      item->setData(Qt::AccessibleDescriptionRole, description);
      if (col == 0) item->setIcon(mark != nullptr ? HintIcon(mark->severity) : QIcon());
    }
  }

  const QString count = Q(hints.countText);
  hintCount_->setText(count);
  const app::HintSeverity strongest =
      hints.count.warnings > 0 ? app::HintSeverity::Warning : app::HintSeverity::Note;
  const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
  hintCountIcon_->setPixmap(HintIcon(strongest).pixmap(QSize(size, size), devicePixelRatioF()));
  hintCountIcon_->setAccessibleName(SeverityWord(strongest));
  hintCountRow_->setVisible(!count.isEmpty());
  // Said with the table, which has the focus on this page.
  review_->setAccessibleDescription(count);
}

void MainWindow::ReserveBoldWidth(QLabel* label) {
  QFont bold = label->font();
  bold.setBold(true);
  const int width = QFontMetrics(bold).horizontalAdvance(label->text()) + 2;
  if (label->minimumWidth() < width) label->setMinimumWidth(width);
}

void MainWindow::RefreshSummary() {
  const auto lines = form_.SummaryPanel.Lines();
  if (lines == summaryShown_) return;
  summaryShown_ = lines;
  summary_->clear();
  for (const auto& line : lines) {
    QString text;
    if (line.mark == install::SummaryMark::Detail) {
      text = QStringLiteral("      ");
    } else if (const std::string mark = install::MarkSymbol(line.mark); !mark.empty()) {
      text = QString::fromStdString(mark) + u' ';
    }
    text += Q(line.text);
    auto* item = new QListWidgetItem(text, summary_);
    if (line.mark == install::SummaryMark::Failed) {
      item->setForeground(QColor(0xb0, 0x00, 0x20));
      QFont f = item->font();
      f.setBold(true);
      item->setFont(f);
    }
  }
  summary_->setVisible(!lines.empty());
  openFolder_->setVisible(!lines.empty() && !form_.SummaryPanel.Folder().empty());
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
  const bool inChooser = dirChooser_->isVisible() && dirChooser_->isAncestorOf(focusWidget());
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
          dirCancel_->click();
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
  // A dry run reads the answers until it ends; it ends by itself.
  if (changesPreview_.Running()) {
    event->ignore();
    return;
  }
  // The finish button ends the program without a question; every other way asks.
  if (form_.Terminated.Get() || form_.CloseQuery()) {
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
