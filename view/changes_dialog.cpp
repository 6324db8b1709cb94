#include "view/changes_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "app/plural.h"
#include "view/text.h"

namespace ps::view {

namespace {

using Kind = install::FileChange::Kind;

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

QString ModeText(unsigned mode) { return QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0')); }

QString Bytes(std::uint64_t n) {
  return Q(app::CountText(static_cast<long long>(n), "байт", "байта", "байт"));
}

// A colour between the page's background and `tint`: readable in light and dark styles.
QColor Blend(const QColor& base, const QColor& tint, double share) {
  return QColor::fromRgbF(static_cast<float>(base.redF() * (1 - share) + tint.redF() * share),
                          static_cast<float>(base.greenF() * (1 - share) + tint.greenF() * share),
                          static_cast<float>(base.blueF() * (1 - share) + tint.blueF() * share));
}

QString Heading(const install::DryRunResult& run) {
  const QString folder = Utf8(run.installFolder);
  if (!run.Ran()) return QStringLiteral("Пробную установку выполнить не удалось: ") + Utf8(run.error);
  if (run.changes.empty()) return QStringLiteral("Установка ничего не изменит в каталоге ") + folder + '.';
  const auto added = static_cast<long long>(run.Count(Kind::Added));
  const auto replaced = static_cast<long long>(run.Count(Kind::Replaced));
  const auto removed = static_cast<long long>(run.Count(Kind::Removed));
  QStringList parts;
  if (added > 0) parts << QStringLiteral("добавит ") + Q(app::CountText(added, "файл", "файла", "файлов"));
  if (replaced > 0)
    parts << QStringLiteral("изменит ") + Q(app::CountText(replaced, "файл", "файла", "файлов"));
  if (removed > 0) parts << QStringLiteral("удалит ") + Q(app::CountText(removed, "файл", "файла", "файлов"));
  QString text = QStringLiteral("Установка в каталог ") + folder + ' ' + parts.join(QStringLiteral(", ")) +
                 QStringLiteral(". Каталог пока не изменен.");
  // What an installation over a point replaces, it keeps first.
  if (replaced > 0 || removed > 0) {
    text += QStringLiteral(
        " Прежние версии файлов установка сохранит в резервной копии: вернуть их можно из меню «Настройки».");
  }
  return text;
}

// What the installation would say or was told on the user's behalf.
QString Notes(const app::PreviewResult& result) {
  QStringList notes;
  for (const auto& text : result.errors) {
    notes << QStringLiteral("Установка сообщила бы об ошибке: ") + Q(text).simplified();
  }
  for (const auto& text : result.answered) {
    notes << QStringLiteral("На вопрос «") + Q(text).simplified() +
                 QStringLiteral("» принят ответ «да»: установка спросит о нем сама.");
  }
  return notes.join('\n');
}

// Whether the file's lines are shown: a text file small enough to read a diff of.
bool LinesShown(const install::FileChange& c) {
  return !c.binary && !c.diffOmitted && c.oldSize <= kLargestDiffShown && c.newSize <= kLargestDiffShown;
}

QString KindText(const install::FileChange& c) {
  switch (c.kind) {
    case Kind::Added:
      return QStringLiteral("новый");
    case Kind::Removed:
      return QStringLiteral("будет удален");
    case Kind::Replaced:
      if (!c.contentChanged) return QStringLiteral("права доступа");
      if (!LinesShown(c)) return QStringLiteral("изменится, ") + Bytes(c.newSize);
      return QStringLiteral("изменится");
  }
  return {};
}

}  // namespace

ChangesDialog::ChangesDialog(app::PreviewResult result, QWidget* parent)
    : QDialog(parent), result_(std::move(result)) {
  setObjectName(QStringLiteral("changesDialog"));
  setWindowTitle(QStringLiteral("Изменения при установке"));
  auto* layout = new QVBoxLayout(this);

  auto* heading = new QLabel(Heading(result_.run), this);
  heading->setObjectName(QStringLiteral("changesHeading"));
  heading->setWordWrap(true);
  heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(heading);
  if (const QString notes = Notes(result_); !notes.isEmpty()) {
    auto* label = new QLabel(notes, this);
    label->setObjectName(QStringLiteral("changesNotes"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
  }

  auto* splitter = new QSplitter(this);
  files_ = new QListWidget(splitter);
  files_->setObjectName(QStringLiteral("changedFiles"));
  files_->setAccessibleName(QStringLiteral("Измененные файлы"));
  for (const auto& c : result_.run.changes) {
    auto* item = new QListWidgetItem(Utf8(c.path) + QStringLiteral(" — ") + KindText(c), files_);
    item->setData(Qt::UserRole, Utf8(c.path));
  }
  diff_ = new QTextEdit(splitter);
  diff_->setObjectName(QStringLiteral("fileDiff"));
  diff_->setAccessibleName(QStringLiteral("Изменения файла"));
  diff_->setReadOnly(true);
  diff_->setLineWrapMode(QTextEdit::NoWrap);
  diff_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Tab moves on to the next control rather than into the text.
  diff_->setTabChangesFocus(true);
  diff_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  splitter->setChildrenCollapsible(false);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setVisible(!result_.run.changes.empty());
  layout->addWidget(splitter, 1);
  connect(files_, &QListWidget::currentRowChanged, this, [this](int row) { ShowFile(row); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* close = buttons->button(QDialogButtonBox::Close);
  close->setText(QStringLiteral("&Закрыть"));
  close->setDefault(true);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  if (files_->count() > 0) {
    // The first file whose content changes, else the first file.
    int first = 0;
    for (int i = 0; i < static_cast<int>(result_.run.changes.size()); ++i) {
      const install::FileChange& c = result_.run.changes[static_cast<std::size_t>(i)];
      if (c.kind == Kind::Replaced && c.contentChanged) {
        first = i;
        break;
      }
    }
    files_->setCurrentRow(first);
    files_->setFocus();
  }
  resize(parent != nullptr ? parent->size() * 0.95 : QSize(760, 520));
  // The list as wide as its longest line, up to two fifths of the dialog.
  const int listWidth =
      std::min(files_->sizeHintForColumn(0) + 2 * files_->frameWidth() + 8, width() * 2 / 5);
  splitter->setSizes({listWidth, std::max(1, width() - listWidth)});
}

void ChangesDialog::ShowFile(int row) {
  diff_->clear();
  if (row < 0 || row >= static_cast<int>(result_.run.changes.size())) return;
  const install::FileChange& c = result_.run.changes[static_cast<std::size_t>(row)];

  const QColor base = diff_->palette().color(QPalette::Base);
  QTextCharFormat plain;
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  QTextCharFormat hunk;
  hunk.setForeground(Blend(diff_->palette().color(QPalette::Text), QColor(0x20, 0x60, 0xc0), 0.7));
  QTextBlockFormat noBackground;
  QTextBlockFormat removed, added;
  removed.setBackground(Blend(base, QColor(0xe0, 0x30, 0x30), 0.25));
  added.setBackground(Blend(base, QColor(0x30, 0xb0, 0x40), 0.25));

  QTextCursor cursor(diff_->document());
  bool firstLine = true;
  auto line = [&](const QString& text, const QTextBlockFormat& block, const QTextCharFormat& chars) {
    if (firstLine) {
      cursor.setBlockFormat(block);
      firstLine = false;
    } else {
      cursor.insertBlock(block);
    }
    cursor.insertText(text, chars);
  };

  switch (c.kind) {
    case Kind::Added:
      line(QStringLiteral("Новый файл, ") + Bytes(c.newSize) + '.', noBackground, plain);
      break;
    case Kind::Removed:
      line(QStringLiteral("Файл будет удален."), noBackground, plain);
      break;
    case Kind::Replaced:
      if (c.oldMode != c.newMode) {
        line(QStringLiteral("Права доступа: ") + ModeText(c.oldMode) + QStringLiteral(" → ") +
                 ModeText(c.newMode),
             noBackground, plain);
      }
      if (c.contentChanged && c.binary) {
        line(QStringLiteral("Двоичный файл изменится: ") + Bytes(c.oldSize) + QStringLiteral(" → ") +
                 Bytes(c.newSize) + '.',
             noBackground, plain);
      } else if (c.contentChanged && c.diffOmitted && c.oldSize <= kLargestDiffShown &&
                 c.newSize <= kLargestDiffShown) {
        line(QStringLiteral("Файл изменится: ") + Bytes(c.oldSize) + QStringLiteral(" → ") +
                 Bytes(c.newSize) + QStringLiteral(". Изменений слишком много, чтобы показать их построчно."),
             noBackground, plain);
      } else if (c.contentChanged && !LinesShown(c)) {
        line(QStringLiteral("Файл изменится: ") + Bytes(c.oldSize) + QStringLiteral(" → ") +
                 Bytes(c.newSize) + QStringLiteral(". Построчно показываются изменения файлов до ") +
                 Bytes(kLargestDiffShown) + '.',
             noBackground, plain);
      } else if (c.contentChanged) {
        // The unified diff as the unattended program prints it; each line coloured by
        // what the diff says of it, not by how its text begins.
        line(QStringLiteral("--- a/") + Utf8(c.path), noBackground, bold);
        line(QStringLiteral("+++ b/") + Utf8(c.path), noBackground, bold);
        for (const install::DiffHunk& h : c.hunks) {
          QStringList text = Utf8(install::FormatHunks({h})).split('\n');
          if (!text.isEmpty() && text.back().isEmpty()) text.removeLast();
          int next = 0;
          if (next < text.size()) line(text[next++], noBackground, hunk);
          for (const install::DiffLine& d : h.lines) {
            if (next >= text.size()) break;
            const QTextBlockFormat& block = d.kind == install::DiffLine::Kind::Removed ? removed
                                            : d.kind == install::DiffLine::Kind::Added ? added
                                                                                       : noBackground;
            line(text[next++], block, plain);
            if (d.noNewline && next < text.size()) line(text[next++], noBackground, hunk);
          }
        }
      }
      break;
  }
  diff_->moveCursor(QTextCursor::Start);
}

PreviewProgressDialog::PreviewProgressDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("previewProgress"));
  setWindowTitle(QStringLiteral("Изменения при установке"));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(
      QStringLiteral("Пробная установка в копию каталога: каталог установки при этом не меняется..."), this);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* bar = new QProgressBar(this);
  bar->setRange(0, 0);  // it runs as long as an installation: no steps to count here
  bar->setAccessibleName(text->text());
  layout->addWidget(bar);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("stopPreview"));
  cancel->setText(QStringLiteral("О&становить"));
  cancel->setDefault(true);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setMinimumWidth(380);
}

}  // namespace ps::view
