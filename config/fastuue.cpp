// FastUUE: the four macros with the point's origin, station name, name and address, on
// their fixed lines of fastuue.ctl.
#include "config/configurators.h"
#include "config/step_support.h"
#include "config/tconfig.h"

namespace ps::config {

using settings::SettingId;

bool ConfigureFastUUE(const install::StepContext& step) {
  auto answer = [&](SettingId id) { return step.Answer(id); };
  TConfig cfg(PackageFile(step, "\\fastuue\\fastuue.ctl"));
  EditForStep(cfg, step);
  bool ok = cfg.AddLine(128, "#define (MacroOrigin) " + answer(SettingId::PointOrigin));
  ok = ok && cfg.AddLine(129, "#define (MacroSystemName) " + answer(SettingId::PointStationName));
  ok = ok && cfg.AddLine(130, "#define (MacroSysopName) " + answer(SettingId::PointName));
  ok = ok && cfg.AddLine(131, "#define (MacroSystemAddress) " + answer(SettingId::PointAddr));
  ok = ok && cfg.Save();
  return ok;
}

}  // namespace ps::config
