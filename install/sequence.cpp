#include "install/sequence.h"

#include "app/form.h"
#include "config/configurators.h"
#include "fido/letters.h"
#include "host/codepage.h"
#include "host/msgbox.h"
#include "host/thread.h"
#include "install/events.h"
#include "install/unarc.h"
#include "settings/load_save.h"

namespace ps::install {

namespace {

struct Step {
  bool (*operation)(const StepContext&);
  std::string_view failure;  // UTF-8
};

// Steps 1 to 8, in the order they run; index 5 is the additional address.
constexpr std::array<Step, 8> kSteps = {{
    {config::ConfigureTMail, "Ошибка при настройке T-Mail"},
    {config::ConfigureGoldED, "Ошибка при настройке GoldED"},
    {config::ConfigureParToss, "Ошибка при настройке Parma Tosser"},
    {config::ConfigureFilin, "Ошибка при настройке Filin"},
    {config::ConfigureFastUUE, "Ошибка при настройке FastUUE"},
    {config::ConfigureAka, "Ошибка при настройке дополнительного адреса"},
    {config::CompileNodelist, "Ошибка при компиляции нодлиста"},
    {fido::CreateLetters, "Ошибка при создании писем"},
}};
constexpr std::size_t kAkaStep = 5;
static_assert(kSummaryStepCount == app::kConfigStepCount);
constexpr std::size_t kSaveStep = 8;

// The last step: offers to save the settings file.
void SettingsStep(TUnarc& worker);

}  // namespace

void RunConfiguration(TUnarc& worker) {
  app::TForm1& form = worker.Form();
  // The program is ending (a confirmed abort): the step in hand was finished, nothing
  // more is started or shown.
  auto ending = [&form] { return form.Terminated.Get(); };

  // An interrupted installation (install/installation.h) stops before its next step, the
  // settings step included, and ends with its summary.
  auto interrupted = [&worker] { return worker.Context().Interrupted(); };
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    if (i == kAkaStep && !form.AkaFlag.Get()) continue;
    host::TThread::SafePoint();
    if (ending()) return;
    if (interrupted()) break;
    app::TLabel& label = form.StepLabels[i];
    label.SetBold(true);
    if (auto* events = form.Events()) events->StepStarted(label.Caption());
    worker.Log().StepStarted(i);
    const bool ok = kSteps[i].operation(worker.Steps());
    worker.Log().StepEnded(i, ok);
    if (!ok && !ending()) form.Boxes().Show(host::ErrorBox(host::A(kSteps[i].failure)));
    label.SetBold(false);
  }

  host::TThread::SafePoint();
  if (ending()) return;
  if (!interrupted()) SettingsStep(worker);

  // The summary is in place before the way out opens.
  ShowSummary(worker);
  form.InstallBackButton.SetEnabled(false);
  form.CancelButton.SetEnabled(false);
  form.FinishButton.SetEnabled(true);
}

namespace {

void SettingsStep(TUnarc& worker) {
  app::TForm1& form = worker.Form();
  form.StepLabels[kSaveStep].SetBold(true);
  if (auto* events = form.Events()) events->StepStarted(form.StepLabels[kSaveStep].Caption());
  InstallationLog& log = worker.Log();
  log.StepStarted(kSaveStep);
  const host::MessageBoxRequest question{host::A("Вы желаете сохранить файл настроек?"), "Pointsmith",
                                         host::MbIcon::Question, host::MbButtons::YesNo, false};
  bool saved = true;
  // A trial installation (a dry run) writes no settings file and does not ask.
  if (!worker.Context().Trial() && form.Boxes().Show(question) == host::MbResult::Yes) {
    // A save that fails is told as such rather than confirmed.
    try {
      settings::SaveSettings(form);
      log.SettingsSaved(form.SettingsFilePath.Get());
      form.Boxes().Show(
          host::MessageBoxRequest{host::A("Настройки сохранены в ") + form.SettingsFilePathText(),
                                  "Pointsmith", host::MbIcon::Information, host::MbButtons::Ok, false});
    } catch (const settings::SettingsError& e) {
      saved = false;
      log.SettingsNotSaved(form.SettingsFilePath.Get(), e.what(), e.SystemError());
      form.Boxes().Show(host::ErrorBox(e.what()));
    }
  } else {
    log.SettingsDeclined(form.SettingsFilePath.Get());
  }
  log.StepEnded(kSaveStep, saved);
}

}  // namespace

void ShowSummary(TUnarc& worker) {
  app::TForm1& form = worker.Form();
  InstallationLog& log = worker.Log();
  // What was kept and is still the same needs no backup: the summary names only what
  // changed.
  Installation& installation = worker.Context();
  installation.DropUnchanged();
  log.FilesKept(installation.BackupFolder(), installation.KeptFiles());
  log.End();
  const InstallationSummary summary = log.Summary();
  std::array<std::string, kSummaryStepCount> captions;
  for (std::size_t i = 0; i < captions.size(); ++i) captions[i] = form.StepLabels[i].Caption();
  form.SummaryPanel.SetSummary(SummaryLines(summary, captions), summary.installDir);
}

}  // namespace ps::install
