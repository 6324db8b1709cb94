// The additional address: a second point address under another boss, added to the files
// of T-Mail, GoldED, ParToss and Filin after their own configurators have run. The line
// numbers are the places that the package's files keep for it.
#include "config/configurators.h"
#include "config/step_support.h"
#include "config/tconfig.h"
#include "fido/fidoaddr.h"
#include "host/codepage.h"

namespace ps::config {

using settings::SettingId;

bool ConfigureAka(const install::StepContext& step) {
  auto answer = [&](SettingId id) { return step.Answer(id); };
  const std::string akaPoint = answer(SettingId::AkaPointAddr);
  const std::string akaBoss = answer(SettingId::AkaBossAddr);
  const std::string akaBossName = answer(SettingId::AkaBossName);
  const std::string echoPas = answer(SettingId::AkaPointEchoPas);
  const std::string fileEchoPas = answer(SettingId::AkaPointFEchoPas);
  const std::string packetPas = answer(SettingId::AkaPointPacketPas);

  // T-Mail: the address, a key that polls the new boss, the route, password and phone.
  const std::string tmailCtl = PackageFile(step, "\\T-MAIL\\T-MAIL.CTL");
  TConfig cfg(tmailCtl);
  EditForStep(cfg, step);
  bool ok = cfg.AddLine(14, "AKA  " + akaPoint + "@" + answer(SettingId::AkaPointNetName));
  ok = ok && cfg.Save();

  cfg.SetFileName(tmailCtl);
  cfg.InsertMode = true;
  ok = ok && cfg.SetValue("Key", FormatText("<Shift-F7>          Poll %s", {akaBoss}));
  ok = ok && cfg.Save();

  cfg.SetFileName(PackageFile(step, "\\T-MAIL\\EVENTS.CTL"));
  cfg.InsertMode = true;
  ok = ok && cfg.SetValue("All-For", FormatText("%s.* %s", {fido::NodeAddrStr(akaBoss), akaBoss}));
  ok = ok && cfg.Save();

  cfg.SetFileName(PackageFile(step, "\\T-MAIL\\PASSWORD.LST"), kHoldsPasswords);
  ok = ok && cfg.AddLine(TConfig::kAppendLine, akaBoss + " " + answer(SettingId::AkaPointSessionPas));
  ok = ok && cfg.Save();

  cfg.SetFileName(PackageFile(step, "\\T-MAIL\\SUBST.LST"));
  std::string subst =
      akaBoss + " Time " + answer(SettingId::AkaBossWorkTime) + " Phone " + answer(SettingId::AkaBossPhone);
  if (const std::string freqTime = answer(SettingId::AkaBossFreqTime); !freqTime.empty()) {
    subst += "\n    #FTime " + freqTime;
  }
  ok = ok && cfg.AddLine(TConfig::kAppendLine, subst);
  ok = ok && cfg.Save();

  // GoldED: the second address and the robot macros of the new boss; the second pass
  // inserts the AllFix macro before the AreaFix macro that the first pass wrote.
  cfg.SetFileName(PackageFile(step, "\\GOLDED\\GOLDED.CFG"), kHoldsPasswords);
  ok = ok && cfg.AddLine(94, "ADDRESS " + akaPoint);
  ok = ok && cfg.AddLine(
                 167, FormatText("AddressMacro   af2,AreaFix, %s,%c%s%c,K/S", {akaBoss, '"', echoPas, '"'}));
  ok = ok && cfg.Save();
  cfg.InsertMode = true;
  ok = ok && cfg.AddLine(167, FormatText("AddressMacro   al2,AllFix, %s,%c%s%c,K/S",
                                         {akaBoss, '"', fileEchoPas, '"'}));
  ok = ok && cfg.Save();

  // ParToss: the new boss as a link, the second address and the group of its echo areas.
  std::string link = "Link " + akaBoss + " ~\"" + akaBossName + "\" &RAR +ACI ";
  if (!echoPas.empty()) link += "#" + echoPas + " ";
  if (!packetPas.empty()) link += "?" + packetPas + " ";
  link += "$C";
  cfg.SetFileName(PackageFile(step, "\\PARTOSS\\LINKS.CFG"), kHoldsPasswords);
  ok = ok && cfg.AddLine(TConfig::kAppendLine, link);
  ok = ok && cfg.Save();

  cfg.SetFileName(PackageFile(step, "\\partoss\\partoss.cfg"));
  ok = ok && cfg.AddLine(19, "Address  " + akaPoint);
  ok = ok && cfg.AddLine(1033, FormatText(host::A("GroupName C \"Внешние эхи от /%d\""),
                                          {fido::AddrPart(akaBoss, fido::kAddrNode)}));
  ok = ok && cfg.Save();

  // Filin: both addresses on its address line, and the new boss as a link.
  cfg.SetFileName(PackageFile(step, "\\filin\\filin.ctl"));
  ok = ok && cfg.SetValue("Address", answer(SettingId::PointAddr) + " " + akaPoint);
  ok = ok && cfg.Save();

  cfg.SetFileName(PackageFile(step, "\\filin\\links.ctl"), kHoldsPasswords);
  ok = ok && cfg.AddLine(TConfig::kAppendLine,
                         FormatText("Link  %s +A +B .N $A #%s ~\"%s\"", {akaBoss, fileEchoPas, akaBossName}));
  ok = ok && cfg.Save();
  return ok;
}

}  // namespace ps::config
