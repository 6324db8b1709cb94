#pragma once
// The form model's spin edit as a spin box: its text as typed (the form keeps it unchecked,
// as the settings file may hold any text), Up and Down (and the arrows) step the number
// within the form's range, one Tab stop.
#include <QAbstractSpinBox>

#include "app/controls.h"

namespace ps::view {

class SpinEdit final : public QAbstractSpinBox {
 public:
  SpinEdit(app::TSpinEdit& model, QWidget* parent);
  // Shows the model's text.
  void Sync();
  void stepBy(int steps) override;
  // Any text is taken: the form decides what it means.
  QValidator::State validate(QString& /*input*/, int& /*pos*/) const override {
    return QValidator::Acceptable;
  }
  void fixup(QString& /*input*/) const override {}

 protected:
  StepEnabled stepEnabled() const override;

 private:
  app::TSpinEdit& model_;
};

}  // namespace ps::view
