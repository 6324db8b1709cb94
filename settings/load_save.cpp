#include "settings/load_save.h"

#include <limits>
#include <string_view>

#include "app/form.h"
#include "host/codepage.h"
#include "host/profile.h"
#include "settings/settings.h"

namespace ps::settings {

namespace {
using S = SettingId;

// The text as a whole number, the way the framework's StrToInt reads it: blanks before it,
// an optional sign, decimal digits, nothing after them, within 32 bits. Hexadecimal forms
// ("$1F", "0x1F") are refused: the settings file holds the port as a decimal number.
bool ToInteger(std::string_view text, long long& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
  }
  v = negative ? -v : v;
  if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return false;
  value = v;
  return true;
}

// Letter case in Windows-1251: ASCII and the Cyrillic letters.
unsigned char FoldCase(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
  if (c >= 0xC0 && c <= 0xDF) return static_cast<unsigned char>(c + 0x20);  // А-Я
  if (c == 0xA8) return 0xB8;                                               // Ё
  return c;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Selects the entry whose whole text equals `text` without regard to letter case; none
// when there is no such entry.
void SelectByText(app::TComboBox& combo, const std::string& text) {
  const auto items = combo.Items();
  int found = -1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (SameText(items[i], text)) {
      found = static_cast<int>(i);
      break;
    }
  }
  combo.SetItemIndex(found);
}

void SetEditText(app::TForm1& form, const TSettings& s, S id) {
  if (id == S::PointSaverTime) {
    form.SaverTimeSpin.SetText(s[id]);  // unchecked, as the text of the spin box
  } else {
    form.EditFor(id)->SetText(s[id]);
  }
}

// Copies the staging record into the controls in record order, converting as the binding
// says. Throws when Modem/Port is no whole number, after the first 28 controls.
void CopyToControls(app::TForm1& form, const TSettings& s) {
  for (int i = 0; i <= static_cast<int>(S::ModemFlags); ++i) SetEditText(form, s, static_cast<S>(i));

  long long port = 0;
  if (!ToInteger(s[S::ModemPort], port)) {
    throw SettingsError("'" + s[S::ModemPort] + "' is not a valid integer value");
  }
  const long long index = port - 1;
  const auto count = static_cast<long long>(form.PortCombo.Items().size());
  form.PortCombo.SetItemIndex(index >= 0 && index < count ? static_cast<int>(index) : -1);
  SelectByText(form.SpeedCombo, s[S::ModemSpeed]);
  SelectByText(form.PortSpeedCombo, s[S::ModemPortSpeed]);

  form.ToneRadio.SetChecked(false);
  form.PulseRadio.SetChecked(false);
  if (s[S::ModemPrefix] == "T") {
    form.ToneRadio.SetChecked(true);
  } else {
    form.PulseRadio.SetChecked(true);
  }

  for (int i = static_cast<int>(S::AkaPointAddr); i < static_cast<int>(kSettingCount); ++i) {
    SetEditText(form, s, static_cast<S>(i));
  }
}
}  // namespace

bool LoadSettings(app::TForm1& form, bool defaultsOnly) {
  if (!form.Settings) form.Settings = std::make_unique<TSettings>();
  TSettings& s = *form.Settings;
  if (defaultsOnly) {
    for (const SettingId id : FileOrder()) s[id] = DefaultValue(id);
  } else {
    host::ProfileReader reader(form.SettingsFilePath.Get());
    for (const SettingId id : FileOrder()) {
      const SettingInfo& info = Info(id);
      s[id] = reader.ReadString(info.section, info.key, DefaultValue(id));
    }
  }
  CopyToControls(form, s);
  form.LoadedFromFile.Set(!defaultsOnly);
  return true;
}

bool SaveSettings(app::TForm1& form) {
  const std::string path = form.SettingsFilePath.Get();
  host::ProfileWriter writer(path);
  for (const SettingId id : FileOrder()) {
    const SettingInfo& info = Info(id);
    writer.WriteString(info.section, info.key, ReadSetting(form, id));
  }
  if (!writer.Store()) throw SettingsError("Unable to write to " + host::Utf8ToAnsi(path), writer.Error());
  return true;
}

}  // namespace ps::settings
