/*
 * ErrorBox wraps a caller's text in the fixed error caption, icon and button. ScriptedMessageBoxes
 * answers Show from a queue and records every request, with one mutex guarding both, so Show, Push
 * and Asked may run on different threads.
 */
#include "host/msgbox.h"

#include "host/codepage.h"

namespace ps::host {

MessageBoxRequest ErrorBox(std::string text) {
  return MessageBoxRequest{std::move(text), A("!!! Ошибка !!!"), MbIcon::Stop, MbButtons::Ok, false};
}

ScriptedMessageBoxes::ScriptedMessageBoxes(std::vector<MbResult> answers)
    : answers_(answers.begin(), answers.end()) {}

MbResult ScriptedMessageBoxes::Show(const MessageBoxRequest& request) {
  std::lock_guard lock(mutex_);
  asked_.push_back(request);
  // An OK-only box never takes an answer from the queue.
  if (request.buttons == MbButtons::Ok) return MbResult::Ok;
  if (!answers_.empty()) {
    const MbResult r = answers_.front();
    answers_.pop_front();
    return r;
  }
  return request.buttons == MbButtons::YesNo ? MbResult::No : MbResult::Cancel;
}

void ScriptedMessageBoxes::Push(MbResult answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

std::vector<MessageBoxRequest> ScriptedMessageBoxes::Asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

}  // namespace ps::host
