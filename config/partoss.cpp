// The ParToss echomail tosser: the boss as a link in links.cfg; the point's address, name
// and origin and the group of the boss's echo areas in partoss.cfg.
#include "config/configurators.h"
#include "config/step_support.h"
#include "config/tconfig.h"
#include "fido/fidoaddr.h"
#include "host/codepage.h"

namespace ps::config {

using settings::SettingId;

bool ConfigureParToss(const install::StepContext& step) {
  auto answer = [&](SettingId id) { return step.Answer(id); };
  const std::string boss = answer(SettingId::BossAddr);

  std::string link = "Link " + boss + " ~\"" + answer(SettingId::BossName) + "\" &RAR +ACI ";
  if (const std::string echoPas = answer(SettingId::BossEchoPas); !echoPas.empty())
    link += "#" + echoPas + " ";
  if (const std::string packetPas = answer(SettingId::BossPacketPas); !packetPas.empty()) {
    link += "?" + packetPas + " ";
  }
  link += "$B";

  TConfig cfg(PackageFile(step, "\\partoss\\links.cfg"), kHoldsPasswords);
  EditForStep(cfg, step);
  bool ok = cfg.AddLine(TConfig::kAppendLine, link);
  ok = ok && cfg.Save();

  cfg.SetFileName(PackageFile(step, "\\partoss\\partoss.cfg"));
  ok = ok && cfg.SetValue("Address", answer(SettingId::PointAddr));
  ok = ok && cfg.SetValue("SysOpName", "\"" + answer(SettingId::PointName) + "\" PERSONAL to");
  ok = ok && cfg.SetValue("Origin", answer(SettingId::PointOrigin));
  // The group is named after the boss's node number, written as the number it is.
  ok = ok && cfg.AddLine(1032, FormatText(host::A("GroupName B \"Внешние эхи от /%d\""),
                                          {fido::AddrPart(boss, fido::kAddrNode)}));
  ok = ok && cfg.Save();
  return ok;
}

}  // namespace ps::config
