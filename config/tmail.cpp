// The T-Mail mailer: the point's identity, modem and dialling in T-MAIL.CTL, the route to
// the boss in EVENTS.CTL, the address for the nodelist compiler in TNC.CTL, the session
// password and the boss's phone and hours.
#include "config/configurators.h"
#include "config/step_support.h"
#include "config/tconfig.h"

namespace ps::config {

using settings::SettingId;

bool ConfigureTMail(const install::StepContext& step) {
  auto answer = [&](SettingId id) { return step.Answer(id); };
  const std::string ctl = PackageFile(step, "\\T-MAIL\\T-MAIL.CTL");
  TConfig cfg(ctl);
  EditForStep(cfg, step);
  bool ok = true;

  // The point's identity and the modem.
  const std::string dialPrefix =
      FormatText("Default   ATD%s", {answer(SettingId::ModemPrefix) == "T" ? "T" : "P"});
  const std::pair<const char*, std::string> identity[] = {
      {"Address", answer(SettingId::PointAddr) + "@" + answer(SettingId::PointNetName)},
      {"SysOp", answer(SettingId::PointName)},
      {"BBSName", answer(SettingId::PointStationName)},
      {"Phone", answer(SettingId::PointPhone)},
      {"Country", answer(SettingId::ModemCountry)},
      {"Place", answer(SettingId::PointPlace)},
      {"Synchronize", answer(SettingId::BossAddr)},
      {"UTC", answer(SettingId::PointUTC)},
      {"Saver", answer(SettingId::PointSaverText)},
      {"Saver_time", answer(SettingId::PointSaverTime)},
      {"Port", answer(SettingId::ModemPort)},
      {"Baud", answer(SettingId::ModemSpeed)},
      {"Lock_Baud", answer(SettingId::ModemPortSpeed)},
      {"Init2", answer(SettingId::ModemInit)},
      {"Dial_Prefix", dialPrefix},
      {"Flags", answer(SettingId::ModemFlags)},
  };
  for (const auto& [keyword, value] : identity) ok = ok && cfg.SetValue(keyword, value);
  ok = ok && cfg.Save();

  // A key that polls the boss, before the file's first key.
  cfg.SetFileName(ctl);
  cfg.InsertMode = true;
  ok = ok && cfg.SetValue("Key", FormatText("<F7>          Poll %s", {answer(SettingId::BossAddr)}));
  ok = ok && cfg.Save();

  // Three dialling rules where the first one stood: local, long-distance, international.
  // Each is saved before the next search, which then finds the rule just written.
  cfg.SetFileName(ctl);
  const std::string country = answer(SettingId::ModemCountry);
  const std::string city = answer(SettingId::ModemCity);
  const std::string outLine = answer(SettingId::ModemOutLine);
  const std::string international =
      outLine.empty() ? "International     8W10-" : "International-     " + outLine + "W8W10-";
  const std::string longDistance =
      outLine.empty() ? country + "-     8W-" : country + "-     " + outLine + "W8W-";
  const std::string local =
      outLine.empty() ? country + "-" + city + "-     " : country + "-" + city + "-     " + outLine + "W";
  ok = ok && cfg.SetValue("Dial", international);
  ok = ok && cfg.Save();
  ok = ok && cfg.SetValue("Dial", longDistance);
  cfg.InsertMode = true;
  ok = ok && cfg.Save();
  ok = ok && cfg.SetValue("Dial", local);
  ok = ok && cfg.Save();

  // Everything is routed through the boss.
  cfg.SetFileName(PackageFile(step, "\\T-MAIL\\EVENTS.CTL"));
  ok = ok && cfg.AddLine(TConfig::kAppendLine, "All-For *:*/*.* " + answer(SettingId::BossAddr));
  ok = ok && cfg.Save();

  cfg.SetFileName(PackageFile(step, "\\T-MAIL\\TNC.CTL"));
  ok = ok && cfg.SetValue("Address", answer(SettingId::PointAddr));
  ok = ok && cfg.Save();

  cfg.SetFileName(PackageFile(step, "\\T-MAIL\\PASSWORD.LST"), kHoldsPasswords);
  ok = ok && cfg.AddLine(TConfig::kAppendLine,
                         answer(SettingId::BossAddr) + " " + answer(SettingId::BossSessionPas));
  ok = ok && cfg.Save();

  // The boss's phone and hours are written even after an earlier failure, so that the
  // mailer can reach the boss; a failure here makes the step fail as well.
  cfg.SetFileName(PackageFile(step, "\\T-MAIL\\SUBST.LST"));
  std::string subst = answer(SettingId::BossAddr) + " Time " + answer(SettingId::BossWorkTime) + " Phone " +
                      answer(SettingId::BossPhone);
  if (const std::string freqTime = answer(SettingId::BossFreqTime); !freqTime.empty()) {
    subst += "\n    #FTime " + freqTime;
  }
  const bool substQueued = cfg.AddLine(TConfig::kAppendLine, subst);
  const bool substSaved = cfg.Save();
  return ok && substQueued && substSaved;
}

}  // namespace ps::config
