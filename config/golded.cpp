// The GoldED message editor: user name, address and the two robot macros in golded.cfg,
// the text of a blank message in goldlang.cfg, greeting and closing in golded.tpl.
#include "config/configurators.h"
#include "config/step_support.h"
#include "config/tconfig.h"

namespace ps::config {

using settings::SettingId;

bool ConfigureGoldED(const install::StepContext& step) {
  auto answer = [&](SettingId id) { return step.Answer(id); };
  const std::string cfgFile = PackageFile(step, "\\golded\\golded.cfg");
  TConfig cfg(cfgFile, kHoldsPasswords);
  EditForStep(cfg, step);

  bool ok = cfg.SetValue("USERNAME", answer(SettingId::PointName));
  ok = ok && cfg.SetValue("ADDRESS", answer(SettingId::PointAddr));
  ok = ok && cfg.Save();

  // The AreaFix macro replaces the first macro line; the AllFix macro then goes before it.
  cfg.SetFileName(cfgFile, kHoldsPasswords);
  const std::string boss = answer(SettingId::BossAddr);
  ok = ok && cfg.SetValue("AddressMacro", FormatText("af,AreaFix, %s,%c%s%c,K/S",
                                                     {boss, '"', answer(SettingId::BossEchoPas), '"'}));
  ok = ok && cfg.Save();
  cfg.InsertMode = true;
  ok = ok && cfg.SetValue("AddressMacro", FormatText("al,AllFix, %s,%c%s%c,K/S",
                                                     {boss, '"', answer(SettingId::BossFEchoPas), '"'}));
  ok = ok && cfg.Save();

  cfg.SetFileName(PackageFile(step, "\\golded\\goldlang.cfg"));
  ok = ok && cfg.SetValue("WL_BLANKMSG", FormatText("%c%s%c", {'"', answer(SettingId::PointOrigin), '"'}));
  ok = ok && cfg.Save();

  cfg.SetFileName(PackageFile(step, "\\golded\\golded.tpl"));
  ok = ok && cfg.AddLine(44, answer(SettingId::PointStartText));
  ok = ok && cfg.AddLine(89, answer(SettingId::PointFinishText));
  ok = ok && cfg.Save();
  return ok;
}

}  // namespace ps::config
