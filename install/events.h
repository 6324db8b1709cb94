#pragma once
// What the installation page shows as the installation goes on, told by the worker as it
// happens, on its own thread and in the order it happens: a front end that prints the
// progress (the unattended program) sees every entry and every step once, in their place
// between the message boxes, which the worker shows on the same thread.
#include <string>

namespace ps::install {

class InstallationEvents {
 public:
  virtual ~InstallationEvents() = default;
  // The target line now shows `caption` (Windows-1251).
  virtual void TargetShown(const std::string& caption) = 0;
  // The status line now shows `caption` (Windows-1251); the progress bar stands at
  // `position` of `max`.
  virtual void StatusShown(const std::string& caption, int position, int max) = 0;
  // The step whose label has `caption` (Windows-1251) begins.
  virtual void StepStarted(const std::string& caption) = 0;
};

}  // namespace ps::install
