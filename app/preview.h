#pragma once
// "Показать изменения" on the review page: what an installation with the answers given so
// far would change in the installation folder, found by a dry run (install/dry_run.h) on a
// thread of its own while the window goes on serving.
//
// The dry run asks no one: a question of the installation (whether to write a letter) is
// answered as the user who agrees would answer it, so that the preview shows everything the
// installation may write, and the error boxes it would show are collected for the result.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "install/dry_run.h"

namespace ps::app {

class TForm1;

struct PreviewResult {
  install::DryRunResult run;
  std::vector<std::string> errors;    // what the installation's error boxes would say (Windows-1251)
  std::vector<std::string> answered;  // the questions answered "yes" on the user's behalf (Windows-1251)
};

class ChangesPreview {
 public:
  explicit ChangesPreview(const TForm1& form) : form_(form) {}
  // Waits for a dry run that still runs.
  ~ChangesPreview();
  ChangesPreview(const ChangesPreview&) = delete;
  ChangesPreview& operator=(const ChangesPreview&) = delete;

  // Starts a dry run with the form's answers as they are now. False when one runs already
  // or an installation started from the form has not ended (they would share the current
  // directory); nothing starts then. `ended` is called on the dry run's thread once its
  // result can be taken (or, after Cancel, once it has stopped).
  bool Start(std::function<void()> ended = {});
  bool Running() const;
  // Asks the dry run that runs to stop soon (its temporary copy is removed); it then leaves
  // no result. Not waited for.
  void Cancel();
  // The result of the dry run that ended, once; nothing while one runs or when it was taken.
  std::optional<PreviewResult> Take();

 private:
  const TForm1& form_;
  mutable std::mutex mutex_;
  bool running_ = false;
  std::atomic<bool> stop_{false};
  std::optional<PreviewResult> result_;
  std::thread thread_;
};

}  // namespace ps::app
