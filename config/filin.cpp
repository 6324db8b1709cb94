// The Filin file-echo processor: address and manager origin in filin.ctl, the boss as the
// link in links.ctl, sender, recipient and origin of its two announcement templates.
#include "config/configurators.h"
#include "config/step_support.h"
#include "config/tconfig.h"

namespace ps::config {

using settings::SettingId;

bool ConfigureFilin(const install::StepContext& step) {
  auto answer = [&](SettingId id) { return step.Answer(id); };
  const std::string point = answer(SettingId::PointAddr);
  const std::string origin = answer(SettingId::PointOrigin);

  TConfig cfg(PackageFile(step, "\\filin\\filin.ctl"));
  EditForStep(cfg, step);
  bool ok = cfg.SetValue("Address", point);
  ok = ok && cfg.SetValue("MgrOrigLine", "\"" + origin + "\"");
  ok = ok && cfg.Save();

  cfg.SetFileName(PackageFile(step, "\\filin\\links.ctl"), kHoldsPasswords);
  ok = ok && cfg.SetValue("Link", FormatText("%s +A +B .N $A #%s ~\"%s\"",
                                             {answer(SettingId::BossAddr), answer(SettingId::BossFEchoPas),
                                              answer(SettingId::BossName)}));
  ok = ok && cfg.Save();

  for (const char* tail : {"\\filin\\new_area.tpl", "\\filin\\new_file.tpl"}) {
    cfg.SetFileName(PackageFile(step, tail));
    ok = ok && cfg.SetValue("FromAddr", point);
    ok = ok && cfg.SetValue("ToAddr", point);
    ok = ok && cfg.SetValue("Origin", origin);
    ok = ok && cfg.Save();
  }
  return ok;
}

}  // namespace ps::config
