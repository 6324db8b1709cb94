#pragma once
// The 44 answers of the wizard: their settings-file names and defaults, the staging record
// TSettings, and how each one is bound to its control of the form.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace ps::app {
class TForm1;
}

namespace ps::settings {

// In record order (the order a load copies them into the controls).
enum class SettingId : int {
  MainInstallDir,
  PointName,
  PointAddr,
  PointNetName,
  PointPhone,
  PointStationName,
  PointPlace,
  PointOrigin,
  PointSaverText,
  PointSaverTime,
  PointStartText,
  PointFinishText,
  BossName,
  BossAddr,
  BossNetName,
  BossPhone,
  BossWorkTime,
  BossFreqTime,
  BossSessionPas,
  BossPacketPas,
  BossEchoPas,
  BossFEchoPas,
  PointUTC,
  ModemCountry,
  ModemCity,
  ModemOutLine,
  ModemInit,
  ModemFlags,
  ModemPort,
  ModemSpeed,
  ModemPortSpeed,
  ModemPrefix,
  AkaPointAddr,
  AkaPointNetName,
  AkaBossName,
  AkaBossAddr,
  AkaBossNetName,
  AkaBossPhone,
  AkaBossWorkTime,
  AkaBossFreqTime,
  AkaPointSessionPas,
  AkaPointEchoPas,
  AkaPointFEchoPas,
  AkaPointPacketPas,
};
inline constexpr std::size_t kSettingCount = 44;

struct SettingInfo {
  SettingId id;
  std::string_view section;
  std::string_view key;
  // ASCII: the same bytes in Windows-1251. Empty for Main/InstallDir, whose default depends
  // on the user: see DefaultValue.
  std::string_view defaultValue;
  int fileOrder;  // 1-based position in the settings file
};

// The folder below the user's home folder that an installation goes to by default.
inline constexpr std::string_view kDefaultInstallFolder = "fido-point";

// Indexed by SettingId (record order).
const std::array<SettingInfo, kSettingCount>& SettingTable();
const SettingInfo& Info(SettingId id);
// The eight link passwords (four for the boss, four for the additional address's link).
bool IsLinkPassword(SettingId id);
// The settings in the order of the settings file.
const std::array<SettingId, kSettingCount>& FileOrder();

// The default of a setting, as Windows-1251 text: the table's value, and for
// Main/InstallDir the absolute folder <home>/fido-point (the user's home folder, see
// host::HomeDir), read afresh on every call.
std::string DefaultValue(SettingId id);

// The staging record: 44 Windows-1251 texts, all empty at start.
struct TSettings {
  std::array<std::string, kSettingCount> fields;
  std::string& operator[](SettingId id) { return fields[static_cast<std::size_t>(id)]; }
  const std::string& operator[](SettingId id) const { return fields[static_cast<std::size_t>(id)]; }
};

// The current value of a setting, read back from its control as a save does: the text of
// an edit box, the port number of the selected port ("0" when none), the selected speed
// (empty when none), "T" or "P" from the radio buttons.
std::string ReadSetting(const app::TForm1& form, SettingId id);

}  // namespace ps::settings
