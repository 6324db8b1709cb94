#pragma once
// One operation per configuration step of the installation. Each reads the answers and
// reaches the installation's files, questions and record through the step's context
// (install/step_context.h), never the worker or the window, and returns true when its
// files were configured.
namespace ps::install {
class StepContext;
}  // namespace ps::install

namespace ps::config {
bool ConfigureTMail(const install::StepContext& step);
bool ConfigureGoldED(const install::StepContext& step);
bool ConfigureParToss(const install::StepContext& step);
bool ConfigureFilin(const install::StepContext& step);
bool ConfigureFastUUE(const install::StepContext& step);
bool ConfigureAka(const install::StepContext& step);
bool CompileNodelist(const install::StepContext& step);
}  // namespace ps::config
