#include "view/spin_edit.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <algorithm>

#include "view/text.h"

namespace ps::view {

SpinEdit::SpinEdit(app::TSpinEdit& model, QWidget* parent) : QAbstractSpinBox(parent), model_(model) {
  setKeyboardTracking(true);
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  connect(lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.SetText(Ansi(text)); });
  Sync();
}

void SpinEdit::Sync() {
  const QString text = Q(model_.Text());
  if (lineEdit()->text() != text) {
    const QSignalBlocker block(lineEdit());
    lineEdit()->setText(text);
  }
  update();  // the arrows' enabled state follows the value
}

void SpinEdit::stepBy(int steps) {
  const int value = std::clamp(model_.Value() + steps, model_.MinValue(), model_.MaxValue());
  model_.SetValue(value);
  Sync();
  lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
  const int value = model_.Value();
  StepEnabled enabled = StepNone;
  if (value < model_.MaxValue()) enabled |= StepUpEnabled;
  if (value > model_.MinValue()) enabled |= StepDownEnabled;
  return enabled;
}

}  // namespace ps::view
