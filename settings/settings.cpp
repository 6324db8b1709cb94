#include "settings/settings.h"

#include "app/form.h"
#include "host/paths.h"

namespace ps::settings {

namespace {
using S = SettingId;
// clang-format off
const std::array<SettingInfo, kSettingCount> kTable = {{
    {S::MainInstallDir, "Main", "InstallDir", "", 1},  // DefaultValue: <home>/fido-point
    {S::PointName, "Point", "Name", "Point Name", 2},
    {S::PointAddr, "Point", "Addr", "0:0/0.0", 3},
    {S::PointNetName, "Point", "NetName", "fidonet", 4},
    {S::PointPhone, "Point", "Phone", "-Unpublished-", 5},
    {S::PointStationName, "Point", "StationName", "Station Name", 6},
    {S::PointPlace, "Point", "Place", "Kirov, Russia", 7},
    {S::PointOrigin, "Point", "Origin", "..SkiP..", 8},
    {S::PointSaverText, "Point", "SaverText", "ZzzZzz...", 9},
    {S::PointSaverTime, "Point", "SaverTime", "15", 10},
    {S::PointStartText, "Point", "StartText", "Hi @TFName!", 11},
    {S::PointFinishText, "Point", "FinishText", "Bye @TFName!", 12},
    {S::BossName, "Boss", "Name", "Boss Name", 14},
    {S::BossAddr, "Boss", "Addr", "0:0/0.0", 15},
    {S::BossNetName, "Boss", "NetName", "fidonet", 16},
    {S::BossPhone, "Boss", "Phone", "99-99-99", 17},
    {S::BossWorkTime, "Boss", "WorkTime", "00:00-24:00", 18},
    {S::BossFreqTime, "Boss", "FreqTime", "00:00-24:00", 19},
    {S::BossSessionPas, "Boss", "SessionPas", "CHANGEME", 20},
    {S::BossPacketPas, "Boss", "PacketPas", "CHANGEME", 21},
    {S::BossEchoPas, "Boss", "EchoPas", "CHANGEME", 22},
    {S::BossFEchoPas, "Boss", "FEchoPas", "CHANGEME", 23},
    {S::PointUTC, "Point", "UTC", "+4", 13},
    {S::ModemCountry, "Modem", "Country", "7", 24},
    {S::ModemCity, "Modem", "City", "8332", 25},
    {S::ModemOutLine, "Modem", "OutLine", "", 26},
    {S::ModemInit, "Modem", "Init", "~AT &F1 E0 &D2 L1 S7=255|~", 27},
    {S::ModemFlags, "Modem", "Flags", "9600,V32B,V42B,XX,MO", 28},
    {S::ModemPort, "Modem", "Port", "2", 29},
    {S::ModemSpeed, "Modem", "Speed", "38400", 30},
    {S::ModemPortSpeed, "Modem", "PortSpeed", "115200", 31},
    {S::ModemPrefix, "Modem", "Prefix", "P", 32},
    {S::AkaPointAddr, "AKA_POINT", "Addr", "0:0/0.0", 33},
    {S::AkaPointNetName, "AKA_POINT", "NetName", "fidonet", 34},
    {S::AkaBossName, "AKA_BOSS", "Name", "Boss Name", 35},
    {S::AkaBossAddr, "AKA_BOSS", "Addr", "0:0/0.0", 36},
    {S::AkaBossNetName, "AKA_BOSS", "NetName", "fidonet", 37},
    {S::AkaBossPhone, "AKA_BOSS", "Phone", "99-99-99", 38},
    {S::AkaBossWorkTime, "AKA_BOSS", "WorkTime", "00:00-24:00", 39},
    {S::AkaBossFreqTime, "AKA_BOSS", "FreqTime", "00:00-24:00", 40},
    {S::AkaPointSessionPas, "AKA_POINT", "SessionPas", "CHANGEME", 41},
    {S::AkaPointEchoPas, "AKA_POINT", "EchoPas", "CHANGEME", 42},
    {S::AkaPointFEchoPas, "AKA_POINT", "FEchoPas", "CHANGEME", 43},
    {S::AkaPointPacketPas, "AKA_POINT", "PacketPas", "CHANGEME", 44},
}};
// clang-format on

std::array<SettingId, kSettingCount> MakeFileOrder() {
  std::array<SettingId, kSettingCount> order{};
  for (const auto& info : kTable) order[static_cast<std::size_t>(info.fileOrder - 1)] = info.id;
  return order;
}
}  // namespace

const std::array<SettingInfo, kSettingCount>& SettingTable() { return kTable; }
const SettingInfo& Info(SettingId id) { return kTable[static_cast<std::size_t>(id)]; }

bool IsLinkPassword(SettingId id) {
  switch (id) {
    case SettingId::BossSessionPas:
    case SettingId::BossPacketPas:
    case SettingId::BossEchoPas:
    case SettingId::BossFEchoPas:
    case SettingId::AkaPointSessionPas:
    case SettingId::AkaPointPacketPas:
    case SettingId::AkaPointEchoPas:
    case SettingId::AkaPointFEchoPas:
      return true;
    default:
      return false;
  }
}
const std::array<SettingId, kSettingCount>& FileOrder() {
  static const auto order = MakeFileOrder();
  return order;
}

std::string DefaultValue(SettingId id) {
  if (id != S::MainInstallDir) return std::string(Info(id).defaultValue);
  // An absolute folder, so that the default means one place whatever the current directory
  // is. The box holds Windows-1251 text: a home folder whose name that code page cannot hold
  // is named by the drive path of the folder in it ("C:\fido-point"), which leads to the
  // same folder, rather than by a name with '?' that would lead elsewhere.
  const std::string home = host::HomeDir();
  std::string folder = home;
  if (folder.empty() || folder.back() != '/') folder += '/';
  folder += kDefaultInstallFolder;
  return host::AnswerTextFromFsPath(folder, home).value_or("C:\\" + std::string(kDefaultInstallFolder));
}

std::string ReadSetting(const app::TForm1& form, SettingId id) {
  switch (id) {
    case S::PointSaverTime:
      return form.SaverTimeSpin.Text();
    case S::ModemPort:
      return std::to_string(form.PortCombo.ItemIndex() + 1);
    case S::ModemSpeed:
      return form.SpeedCombo.Text();
    case S::ModemPortSpeed:
      return form.PortSpeedCombo.Text();
    case S::ModemPrefix:
      return form.ToneRadio.Checked() ? "T" : "P";
    default:
      return form.EditFor(id)->Text();
  }
}

}  // namespace ps::settings
