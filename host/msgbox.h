#pragma once
// Message boxes go through one service, so that the window, the unattended front end and
// the tests can each answer them their own way. Texts are Windows-1251, like all text in
// memory.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace ps::host {

enum class MbIcon { None, Stop, Question, Information };
enum class MbButtons { Ok, OkCancel, YesNo };
enum class MbResult { Ok, Cancel, Yes, No };

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  MbIcon icon = MbIcon::None;
  MbButtons buttons = MbButtons::Ok;
  bool ownedByWindow = false;  // false: a box without owner window
};

class IMessageBoxService {
 public:
  virtual ~IMessageBoxService() = default;
  // Shows the box and waits for the answer; may be called from any thread.
  virtual MbResult Show(const MessageBoxRequest& request) = 0;
};

// The failure report used throughout: caption "!!! Ошибка !!!", stop icon, OK button,
// no owner window.
MessageBoxRequest ErrorBox(std::string text);

// Answers from a script, in order, and records every request. When the script runs out,
// an OK-only box is answered Ok, an OK/Cancel box Cancel and a Yes/No box No.
class ScriptedMessageBoxes final : public IMessageBoxService {
 public:
  ScriptedMessageBoxes() = default;
  explicit ScriptedMessageBoxes(std::vector<MbResult> answers);
  MbResult Show(const MessageBoxRequest& request) override;
  void Push(MbResult answer);
  std::vector<MessageBoxRequest> Asked() const;

 private:
  mutable std::mutex mutex_;
  std::deque<MbResult> answers_;
  std::vector<MessageBoxRequest> asked_;
};

}  // namespace ps::host
