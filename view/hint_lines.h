#pragma once
// The hint lines of the answer fields: below a field, once the user has left it, a warning
// or note sign and the hints' texts (app/hints.h), read by screen readers with the field.
// A line that is shown follows the value as it changes.
#include <QObject>
#include <QPointer>
#include <map>
#include <optional>

#include "app/form.h"
#include "settings/settings.h"

class QFormLayout;
class QLabel;

namespace ps::view {

class HintLineWidget;

class HintLines final : public QObject {
 public:
  HintLines(app::TForm1& form, QWidget* window);

  // Adds the hint line of `field`, the box of setting `id`, as a row of `layout` below it;
  // hidden while it has nothing to show.
  void Add(QFormLayout* layout, QWidget* field, settings::SettingId id);
  // The lines shown follow the answers; on every change of the form.
  void Refresh();

 protected:
  // A field left shows its hints. Left by a click elsewhere, the hints wait for the mouse
  // button's release: what lies under the pointer does not move between press and release,
  // so the click lands where it was aimed (the eye of the next password box, say).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Line {
    QWidget* field = nullptr;
    QFormLayout* layout = nullptr;
    HintLineWidget* line = nullptr;
    QLabel* icon = nullptr;
    QLabel* text = nullptr;
    bool shown = false;
  };
  // Shows the field's hints in its line, or hides the line when there are none. Hints appear
  // only when `appear` (the user has left the field); a line already shown follows the value.
  void Update(settings::SettingId id, bool appear);
  void ShowDeferred();

  app::TForm1& form_;
  QWidget* window_;
  std::map<settings::SettingId, Line> lines_;
  std::optional<settings::SettingId> deferred_;  // left by a press whose release is awaited
};

}  // namespace ps::view
