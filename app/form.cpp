/*
 * Builds the wizard's form and implements its settings commands. The constructor fills the three
 * combos, hides every page and sets up the wizard. It then selects the defaults and derives the
 * archive and settings-file paths. It loads the default settings and finally appends the version
 * to the caption and copies it into the application title. EditFor maps each setting to its edit
 * box through one switch. Each settings command wraps LoadSettings or SaveSettings and catches
 * SettingsError into the framework's error box.
 */
#include "app/form.h"

#include "app/version.h"
#include "host/codepage.h"
#include "host/paths.h"
#include "install/unarc.h"
#include "settings/load_save.h"

namespace ps::app {

using settings::SettingId;

namespace {
std::vector<std::string> PortItems() {
  std::vector<std::string> items;
  // Gives "COM1" through "COM8"; index 0 (COM1) is the default selected later.
  for (int i = 1; i <= 8; ++i) items.push_back("COM" + std::to_string(i));
  return items;
}
// The defaults sit at the positions the construction selects (7 and 8).
std::vector<std::string> SpeedItems() {
  // Index 7 here is "38400"; in PortSpeedItems, index 8 is "115200".
  return {"300", "1200", "2400", "4800", "9600", "14400", "19200", "38400", "57600", "115200"};
}
std::vector<std::string> PortSpeedItems() {
  return {"1200", "2400", "4800", "9600", "14400", "19200", "38400", "57600", "115200"};
}
}  // namespace

TForm1::TForm1(host::IMessageBoxService& boxes, FormOptions options)
    : boxes_(&boxes), options_(std::move(options)) {
  // The application object's title, set by the program's entry before the window exists.
  ApplicationTitle.Set(std::string(kApplicationTitle));

  // The window's design.
  Caption.SetCaption("Pointsmith");
  PortCombo.SetItems(PortItems());
  SpeedCombo.SetItems(SpeedItems());
  PortSpeedCombo.SetItems(PortSpeedItems());
  // Every page starts hidden before the wizard is put on page 1.
  for (auto& page : Pages) page.SetVisible(false);
  FinishButton.SetEnabled(false);
  SetUpWizard();

  // Construction.
  RememberedDir.Set(std::string());
  ShowPage(1);
  SaverTimeSpin.SetValue(15);
  PortCombo.SetItemIndex(0);
  SpeedCombo.SetItemIndex(7);
  PortSpeedCombo.SetItemIndex(8);
  // programDir ends with '/', so plain concatenation gives "<programDir>DATA.KIT".
  ArchivePath = options_.programDir + "DATA.KIT";
  SettingsFilePath.Set(host::WindowsDir() + "/KIT.INI");
  ShowSettingsPath();
  // Settings exists before LoadSettings is given the form.
  Settings = std::make_unique<settings::TSettings>();
  settings::LoadSettings(*this, true);  // the defaults; the settings file is not read at start
  SettingsOpenDialog.SetInitialDir(host::WindowsDir());
  SettingsSaveDialog.SetInitialDir(host::WindowsDir());

  // Creation step: once, before the window is first shown.
  Width = DesignWidth;
  Height = DesignHeight;
  Caption.AppendCaption(" v" + std::string(kVersion));
  // Without a pre-release label the caption ends at the version; with one, the label follows in
  // parentheses.
  if (!kPreReleaseLabel.empty()) Caption.AppendCaption(" (" + std::string(kPreReleaseLabel) + ")");
  // The title is copied only after both appends, so the task bar shows the full caption.
  ApplicationTitle.Set(Caption.Caption());
}

TForm1::~TForm1() = default;

TEdit* TForm1::EditFor(SettingId id) {
  // The non-const overload reuses the const switch; the const_cast only removes the const added to
  // reach it, since the member returned belongs to this non-const form.
  return const_cast<TEdit*>(static_cast<const TForm1*>(this)->EditFor(id));
}

const TEdit* TForm1::EditFor(SettingId id) const {
  using S = SettingId;
  // clang-format off
  switch (id) {
    case S::MainInstallDir: return &InstallDirEdit;
    case S::PointName: return &PointNameEdit;
    case S::PointAddr: return &PointAddrEdit;
    case S::PointNetName: return &PointNetNameEdit;
    case S::PointPhone: return &PointPhoneEdit;
    case S::PointStationName: return &PointStationNameEdit;
    case S::PointPlace: return &PointPlaceEdit;
    case S::PointOrigin: return &PointOriginEdit;
    case S::PointSaverText: return &PointSaverTextEdit;
    case S::PointStartText: return &PointStartTextEdit;
    case S::PointFinishText: return &PointFinishTextEdit;
    case S::BossName: return &BossNameEdit;
    case S::BossAddr: return &BossAddrEdit;
    case S::BossNetName: return &BossNetNameEdit;
    case S::BossPhone: return &BossPhoneEdit;
    case S::BossWorkTime: return &BossWorkTimeEdit;
    case S::BossFreqTime: return &BossFreqTimeEdit;
    case S::BossSessionPas: return &BossSessionPasEdit;
    case S::BossPacketPas: return &BossPacketPasEdit;
    case S::BossEchoPas: return &BossEchoPasEdit;
    case S::BossFEchoPas: return &BossFEchoPasEdit;
    case S::PointUTC: return &PointUTCEdit;
    case S::ModemCountry: return &ModemCountryEdit;
    case S::ModemCity: return &ModemCityEdit;
    case S::ModemOutLine: return &ModemOutLineEdit;
    case S::ModemInit: return &ModemInitEdit;
    case S::ModemFlags: return &ModemFlagsEdit;
    case S::AkaPointAddr: return &AkaPointAddrEdit;
    case S::AkaPointNetName: return &AkaPointNetNameEdit;
    case S::AkaBossName: return &AkaBossNameEdit;
    case S::AkaBossAddr: return &AkaBossAddrEdit;
    case S::AkaBossNetName: return &AkaBossNetNameEdit;
    case S::AkaBossPhone: return &AkaBossPhoneEdit;
    case S::AkaBossWorkTime: return &AkaBossWorkTimeEdit;
    case S::AkaBossFreqTime: return &AkaBossFreqTimeEdit;
    case S::AkaPointSessionPas: return &AkaPointSessionPasEdit;
    case S::AkaPointEchoPas: return &AkaPointEchoPasEdit;
    case S::AkaPointFEchoPas: return &AkaPointFEchoPasEdit;
    case S::AkaPointPacketPas: return &AkaPointPacketPasEdit;
    // These five settings are held by the spin box, the combos or the radio buttons, not by an
    // edit box.
    case S::PointSaverTime:
    case S::ModemPort:
    case S::ModemSpeed:
    case S::ModemPortSpeed:
    case S::ModemPrefix:
      return nullptr;
  }
  // clang-format on
  return nullptr;
}

std::string TForm1::SettingsFilePathText() const { return host::Utf8ToAnsi(SettingsFilePath.Get()); }

void TForm1::ShowSettingsPath() {
  StatusBar.SetSimpleText(host::A("Файл настроек: ") + SettingsFilePathText());
}

void TForm1::ShowFrameworkError(std::string message, bool ownedByWindow) {
  // The byte is compared as unsigned: "Нет файла" gains a '.', Cyrillic bytes being above 0x7F. A
  // message ending in '.', '!' or ')' keeps its ending.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  Boxes().Show(
      {std::move(message), ApplicationTitle.Get(), host::MbIcon::Stop, host::MbButtons::Ok, ownedByWindow});
}

void TForm1::LoadSettingsCmd() {
  try {
    // An existing current file is read at once. Otherwise the open dialog asks for one, and a
    // cancel loads nothing.
    if (host::IsRegularFile(SettingsFilePath.Get())) {
      settings::LoadSettings(*this, false);
    } else if (SettingsOpenDialog.Execute()) {
      // The chosen path is stored before the load, so it stays the current path even if the load
      // throws.
      SettingsFilePath.Set(SettingsOpenDialog.FileName());
      settings::LoadSettings(*this, false);
    }
    // Reached on cancel too, but skipped when a SettingsError jumps to the catch.
    ShowSettingsPath();
  } catch (const settings::SettingsError& e) {
    ShowFrameworkError(e.what());
  }
}

void TForm1::LoadSettingsFromCmd() {
  try {
    if (SettingsOpenDialog.Execute()) {
      SettingsFilePath.Set(SettingsOpenDialog.FileName());
      settings::LoadSettings(*this, false);
    }
    ShowSettingsPath();
  } catch (const settings::SettingsError& e) {
    ShowFrameworkError(e.what());
  }
}

void TForm1::LoadDefaultsCmd() {
  try {
    // Neither the settings-file path nor the status bar changes here.
    settings::LoadSettings(*this, true);
  } catch (const settings::SettingsError& e) {
    ShowFrameworkError(e.what());
  }
}

void TForm1::SaveSettingsCmd() {
  try {
    // Writes to the current path without a dialog.
    settings::SaveSettings(*this);
  } catch (const settings::SettingsError& e) {
    ShowFrameworkError(e.what());
  }
}

void TForm1::SaveSettingsAsCmd() {
  try {
    if (SettingsSaveDialog.Execute()) {
      // Cancel leaves the path unchanged; a write that throws leaves the new path set but the
      // status bar not refreshed.
      SettingsFilePath.Set(SettingsSaveDialog.FileName());
      settings::SaveSettings(*this);
    }
    ShowSettingsPath();
  } catch (const settings::SettingsError& e) {
    ShowFrameworkError(e.what());
  }
}

}  // namespace ps::app
