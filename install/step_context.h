#pragma once
// What a step of the configuration sequence may reach of the installation: the answers,
// the questions it asks, the installation folder, the record of what it did and the
// installation's own knowledge of its folder. A step sees neither the worker nor the
// window, so it can be run and tested without either.
#include <functional>
#include <string>

#include "host/msgbox.h"
#include "settings/settings.h"

namespace ps::install {

class Installation;
class InstallationLog;

class StepContext {
 public:
  using AnswerSource = std::function<std::string(settings::SettingId)>;

  StepContext(AnswerSource answers, host::IMessageBoxService& boxes, std::string installDir,
              InstallationLog& log, Installation& installation, std::function<bool()> stopRequested = {})
      : answers_(std::move(answers)),
        boxes_(&boxes),
        installDir_(std::move(installDir)),
        log_(&log),
        installation_(&installation),
        stopRequested_(std::move(stopRequested)) {}

  // The current value of a setting (Windows-1251 text).
  std::string Answer(settings::SettingId id) const { return answers_(id); }
  // Shows a message box and waits for its answer.
  host::MbResult Ask(const host::MessageBoxRequest& box) const { return boxes_->Show(box); }
  // The installation's folder as the file system names it (absolute).
  const std::string& InstallDir() const { return installDir_; }
  InstallationLog& Log() const { return *log_; }
  Installation& Files() const { return *installation_; }
  // Whether the installation is to stop (the worker was told to, or the program is
  // ending): a step that waits on something long, such as a DOS program, gives up then.
  bool StopRequested() const { return stopRequested_ && stopRequested_(); }

 private:
  AnswerSource answers_;
  host::IMessageBoxService* boxes_;
  std::string installDir_;
  InstallationLog* log_;
  Installation* installation_;
  std::function<bool()> stopRequested_;
};

}  // namespace ps::install
