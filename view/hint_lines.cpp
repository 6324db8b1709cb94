#include "view/hint_lines.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

#include "app/hints.h"
#include "view/icons.h"
#include "view/text.h"

namespace ps::view {

using settings::SettingId;

namespace {

QString SeverityWord(app::HintSeverity severity) {
  return severity == app::HintSeverity::Warning ? QStringLiteral("Предупреждение")
                                                : QStringLiteral("Замечание");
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

HintLines::HintLines(app::TForm1& form, QWidget* window) : QObject(window), form_(form), window_(window) {}

void HintLines::Add(QFormLayout* layout, QWidget* field, SettingId id) {
  Line hint;
  hint.field = field;
  hint.layout = layout;
  hint.line = new HintLineWidget(layout->parentWidget());
  hint.line->setObjectName(field->objectName() + QStringLiteral("/hint"));
  auto* row = new QHBoxLayout(hint.line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  hint.icon = new QLabel(hint.line);
  hint.icon->setObjectName(QStringLiteral("hintIcon"));
  const int iconSize = window_->style()->pixelMetric(QStyle::PM_SmallIconSize);
  hint.icon->setFixedSize(iconSize, iconSize);
  hint.text = new QLabel(hint.line);
  hint.text->setObjectName(QStringLiteral("hintText"));
  hint.text->setTextFormat(Qt::PlainText);
  // From the top left of its row, whatever height the row has for a moment.
  hint.text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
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
  lines_[id] = hint;
}

void HintLines::Refresh() {
  for (const auto& [id, line] : lines_) {
    if (line.shown) Update(id, false);
  }
}

void HintLines::Update(SettingId id, bool appear) {
  Line& hint = lines_.at(id);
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
  hint.text->setAccessibleName(text);
  hint.text->setAccessibleDescription(SeverityWord(severity));
  const int size = window_->style()->pixelMetric(QStyle::PM_SmallIconSize);
  hint.icon->setPixmap(HintIcon(severity).pixmap(QSize(size, size), window_->devicePixelRatioF()));
  hint.icon->setAccessibleName(SeverityWord(severity));
  // Read out with the field when it has the focus.
  hint.field->setAccessibleDescription(description);
  if (!hint.shown) {
    // The line is laid out at once at the width its row will give it (the form's, across
    // both columns), with the height its text needs there: a row shown at the height of a
    // hidden line would paint the text outside it until the next resize.
    const QRect form = hint.layout->contentsRect();
    if (form.width() > 0) {
      hint.line->resize(form.width(), hint.line->height());
      hint.line->FitHeight();
      hint.line->layout()->activate();
    }
    hint.layout->setRowVisible(hint.line, true);
    hint.shown = true;
    hint.layout->activate();
  } else {
    hint.line->FitHeight();
  }
}

bool HintLines::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && deferred_) {
    // Once the release has reached its target.
    QMetaObject::invokeMethod(
        this, [this] { ShowDeferred(); }, Qt::QueuedConnection);
    qApp->removeEventFilter(this);
    return false;
  }
  // A context menu takes the focus for a moment; the field is not left for it.
  if (event->type() == QEvent::FocusOut) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::PopupFocusReason) return false;
    for (const auto& [id, hint] : lines_) {
      if (hint.field != watched) continue;
      if (reason == Qt::MouseFocusReason && QApplication::mouseButtons() != Qt::NoButton) {
        if (deferred_ && *deferred_ != id) Update(*deferred_, true);
        deferred_ = id;
        qApp->installEventFilter(this);
      } else {
        Update(id, true);
      }
      break;
    }
  }
  return false;
}

void HintLines::ShowDeferred() {
  if (!deferred_) return;
  const SettingId id = *deferred_;
  deferred_.reset();
  Update(id, true);
}

}  // namespace ps::view
