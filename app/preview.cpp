/*
 * Runs the installation's dry run on a thread of its own, with a message-box service that answers
 * every box itself, and hands the result to the caller once. Start, Running and Take share
 * running_ and result_ under one mutex. stop_ is atomic, so Cancel and the dry run's stop check
 * need no lock. Take yields nothing until the thread has cleared running_.
 */
#include "app/preview.h"

#include <exception>

#include "app/backups.h"
#include "app/form.h"
#include "host/codepage.h"
#include "host/msgbox.h"

namespace ps::app {

namespace {

// Answers every box at once: a question with yes (or OK), a report with OK. Records the
// error boxes and the questions.
class QuietBoxes final : public host::IMessageBoxService {
 public:
  host::MbResult Show(const host::MessageBoxRequest& request) override {
    std::lock_guard l(mutex_);
    switch (request.buttons) {
      case host::MbButtons::YesNo:
        answered_.push_back(request.text);
        return host::MbResult::Yes;
      case host::MbButtons::OkCancel:
        answered_.push_back(request.text);
        return host::MbResult::Ok;
      case host::MbButtons::Ok:
        break;
    }
    // Only plain OK reports reach this line, and those with the stop icon are kept as errors.
    if (request.icon == host::MbIcon::Stop) errors_.push_back(request.text);
    return host::MbResult::Ok;
  }
  std::vector<std::string> Errors() const {
    std::lock_guard l(mutex_);
    return errors_;
  }
  std::vector<std::string> Answered() const {
    std::lock_guard l(mutex_);
    return answered_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> errors_, answered_;
};

}  // namespace

ChangesPreview::~ChangesPreview() {
  if (thread_.joinable()) thread_.join();
}

bool ChangesPreview::Start(std::function<void()> ended) {
  std::lock_guard l(mutex_);
  if (running_ || InstallationRunning(form_)) return false;
  if (thread_.joinable()) thread_.join();  // the last one has ended: running_ is false
  running_ = true;
  stop_ = false;
  result_.reset();
  thread_ = std::thread([this, ended = std::move(ended)] {
    PreviewResult result;
    QuietBoxes boxes;
    try {
      result.run = install::DryRun(form_, boxes, [this] { return stop_.load(); });
    } catch (const std::exception& e) {
      result.run.error = e.what();
    }
    result.errors = boxes.Errors();
    result.answered = boxes.Answered();
    {
      std::lock_guard done(mutex_);
      // A cancelled run keeps no result, so Take after Cancel yields nothing.
      if (!stop_) result_ = std::move(result);
      running_ = false;
    }
    if (ended) ended();
  });
  return true;
}

void ChangesPreview::Cancel() { stop_ = true; }

bool ChangesPreview::Running() const {
  std::lock_guard l(mutex_);
  return running_;
}

std::optional<PreviewResult> ChangesPreview::Take() {
  std::lock_guard l(mutex_);
  if (running_) return std::nullopt;
  std::optional<PreviewResult> result = std::move(result_);
  // The move leaves result_ engaged with an emptied value, and this reset is what makes a second
  // Take return nothing.
  result_.reset();
  return result;
}

}  // namespace ps::app
