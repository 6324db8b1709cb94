/*
 * Builds the review page's read-only two-column table, a label for the current row's hints and a
 * count row, and keeps them in step with the form. Refresh copies ReviewGrid's cells into the
 * table, touching only the items whose text changed, and calls RefreshHints while the page is
 * shown. RefreshHints builds a signature of the row count and every hint and stops if it equals
 * shown_. Otherwise it sets each row's tooltip, accessible description and first-column icon, then
 * the count, and ends with ShowRowHints. ShowRowHints copies the current row's description into
 * the label and into the table's accessible description.
 */
#include "view/review_page.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableWidget>

#include "app/hints.h"
#include "view/icons.h"
#include "view/text.h"

namespace ps::view {

namespace {

// Any severity other than Warning is worded as a note.
QString SeverityWord(app::HintSeverity severity) {
  return severity == app::HintSeverity::Warning ? QStringLiteral("Предупреждение")
                                                : QStringLiteral("Замечание");
}

}  // namespace

ReviewPage::ReviewPage(app::TForm1& form, QWidget* page, QBoxLayout* layout) : QObject(page), form_(form) {
  table_ = new QTableWidget(page);
  table_->setObjectName(QStringLiteral("review"));
  table_->setAccessibleName(QStringLiteral("Ваши ответы"));
  table_->setColumnCount(2);
  table_->horizontalHeader()->setVisible(false);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Tab leaves the table for the buttons; the arrow keys move between its cells.
  table_->setTabKeyNavigation(false);
  // One line per answer, so that more of them fit.
  table_->setWordWrap(false);
  // Rows one line of text tall plus 8 pixels, since text does not wrap.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
  layout->addWidget(table_, 1);
  // Moving the cursor fills the label below from the description stored in the row's items.
  connect(table_, &QTableWidget::currentCellChanged, this, [this] { ShowRowHints(); });

  // The hints of the row with the cursor, readable without a mouse.
  rowHints_ = new QLabel(page);
  rowHints_->setObjectName(QStringLiteral("rowHints"));
  rowHints_->setTextFormat(Qt::PlainText);
  rowHints_->setWordWrap(true);
  rowHints_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  rowHints_->setVisible(false);
  layout->addWidget(rowHints_);

  // How many hints the answers have.
  countRow_ = new QWidget(page);
  auto* countLayout = new QHBoxLayout(countRow_);
  countLayout->setContentsMargins(0, 0, 0, 0);
  countIcon_ = new QLabel(countRow_);
  count_ = new QLabel(countRow_);
  count_->setObjectName(QStringLiteral("hintCount"));
  count_->setTextFormat(Qt::PlainText);
  countLayout->addWidget(countIcon_);
  countLayout->addWidget(count_, 1);
  // Shown only once RefreshHints has a nonempty count text.
  countRow_->setVisible(false);
  layout->addWidget(countRow_);
}

void ReviewPage::Refresh(bool pageShown) {
  const int rows = form_.ReviewGrid.RowCount();
  // Extra rows are dropped and new ones start without items; the loop below creates the missing
  // items.
  table_->setRowCount(rows);
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < 2; ++col) {
      const QString text = Q(form_.ReviewGrid.Cell(col, row));
      QTableWidgetItem* item = table_->item(row, col);
      if (item == nullptr) {
        table_->setItem(row, col, new QTableWidgetItem(text));
      } else if (item->text() != text) {
        item->setText(text);
      }
    }
  }
  // While the page is hidden, its marks stay as last worked out; rows added meanwhile get theirs
  // on the next call with the page shown.
  if (pageShown) RefreshHints();
}

void ReviewPage::RefreshHints() {
  const app::ReviewHints hints = app::ReviewHintsOf(form_);
  const int rows = table_->rowCount();
  // For 12 rows and one hint on row 3 the signature is "12", a newline, "3", the severity as a
  // number and the tooltip. Any change in rows, severity or text makes it differ.
  QString shown = QString::number(rows);
  for (const auto& mark : hints.rows) {
    shown += QStringLiteral("\n%1 %2 ").arg(mark.row).arg(static_cast<int>(mark.severity)) + Q(mark.tooltip);
  }
  if (shown == shown_) return;
  shown_ = shown;

  // One slot per row: a hint for a row outside the table is ignored, and of two hints for the same
  // row the later one wins.
  std::vector<const app::ReviewRowHints*> marks(static_cast<std::size_t>(rows), nullptr);
  for (const auto& mark : hints.rows) {
    if (mark.row >= 0 && mark.row < rows) marks[static_cast<std::size_t>(mark.row)] = &mark;
  }
  for (int row = 0; row < rows; ++row) {
    const app::ReviewRowHints* mark = marks[static_cast<std::size_t>(row)];
    // A row without a hint gets an empty tooltip, a null description and no icon, which clears an
    // earlier mark.
    const QString tip = mark != nullptr ? Q(mark->tooltip) : QString();
    const QVariant description =
        mark != nullptr ? QVariant(SeverityWord(mark->severity) + QStringLiteral(": ") + tip) : QVariant();
    for (int col = 0; col < 2; ++col) {
      QTableWidgetItem* item = table_->item(row, col);
      if (item == nullptr) continue;
      item->setToolTip(tip);
      item->setData(Qt::AccessibleDescriptionRole, description);
      if (col == 0) item->setIcon(mark != nullptr ? HintIcon(mark->severity) : QIcon());
    }
  }

  const QString count = Q(hints.countText);
  count_->setText(count);
  // One warning is enough for the count to show the warning sign; otherwise it shows the note
  // sign.
  const app::HintSeverity strongest =
      hints.count.warnings > 0 ? app::HintSeverity::Warning : app::HintSeverity::Note;
  const int size = table_->style()->pixelMetric(QStyle::PM_SmallIconSize);
  countIcon_->setPixmap(HintIcon(strongest).pixmap(QSize(size, size), table_->devicePixelRatioF()));
  countIcon_->setAccessibleName(SeverityWord(strongest));
  countRow_->setVisible(!count.isEmpty());
  // Called last, because it reads the descriptions just stored in the items.
  ShowRowHints();
}

void ReviewPage::ShowRowHints() {
  const int row = table_->currentRow();
  // Both columns carry the same description, so column 0 alone is read.
  QTableWidgetItem* item = row >= 0 ? table_->item(row, 0) : nullptr;
  const QVariant description = item != nullptr ? item->data(Qt::AccessibleDescriptionRole) : QVariant();
  const QString text = description.toString();
  rowHints_->setText(text);
  rowHints_->setVisible(!text.isEmpty());
  // Said with the table, which has the focus on this page: the row's hints, then the count.
  QStringList said;
  if (!text.isEmpty()) said << text;
  if (!count_->text().isEmpty()) said << count_->text();
  // For example "Предупреждение: text. count", or just one part, or empty when the row has no hint
  // and there is no count.
  table_->setAccessibleDescription(said.join(QStringLiteral(". ")));
}

}  // namespace ps::view
