#include "settings/load_save.h"

#include "app/form.h"
#include "settings/settings.h"

namespace ps::settings {

namespace {
using S = SettingId;

// Copies the staging record into the controls in record order, converting as the binding
// says. Throws when Modem/Port is not a whole number, after the first 28 controls.
void CopyToControls(app::TForm1& form, const TSettings& s) {
  for (int i = 0; i <= static_cast<int>(S::ModemFlags); ++i) {
    const auto id = static_cast<S>(i);
    if (id == S::PointSaverTime) {
      form.SaverTimeSpin.SetText(s[id]);
    } else {
      form.EditFor(id)->SetText(s[id]);
    }
  }
  // TODO(settings file): strict decimal conversion with the invalid-integer error.
  form.PortCombo.SetItemIndex(std::stoi(s[S::ModemPort]) - 1);
  auto selectByText = [](app::TComboBox& combo, const std::string& text) {
    const auto items = combo.Items();
    int found = -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i] == text) {
        found = static_cast<int>(i);
        break;
      }
    }
    combo.SetItemIndex(found);
  };
  selectByText(form.SpeedCombo, s[S::ModemSpeed]);
  selectByText(form.PortSpeedCombo, s[S::ModemPortSpeed]);
  form.ToneRadio.SetChecked(false);
  form.PulseRadio.SetChecked(false);
  if (s[S::ModemPrefix] == "T") {
    form.ToneRadio.SetChecked(true);
  } else {
    form.PulseRadio.SetChecked(true);
  }
  for (int i = static_cast<int>(S::AkaPointAddr); i < static_cast<int>(kSettingCount); ++i) {
    const auto id = static_cast<S>(i);
    form.EditFor(id)->SetText(s[id]);
  }
}
}  // namespace

bool LoadSettings(app::TForm1& form, bool defaultsOnly) {
  if (!form.Settings) form.Settings = std::make_unique<TSettings>();
  TSettings& s = *form.Settings;
  for (const SettingId id : FileOrder()) {
    // TODO(settings file): read from form.SettingsFilePath unless defaultsOnly.
    s[id] = std::string(Info(id).defaultValue);
  }
  CopyToControls(form, s);
  form.LoadedFromFile.Set(!defaultsOnly);
  return true;
}

bool SaveSettings(app::TForm1& /*form*/) {
  // TODO(settings file)
  return true;
}

}  // namespace ps::settings
