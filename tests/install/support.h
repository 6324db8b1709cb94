#pragma once
// Helpers of the installation tests: running our programs, packing archives, recording
// message boxes together with the state of the installation page when each was shown.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/form.h"
#include "host/msgbox.h"
#include "tests/test_support.h"

namespace ps::test::worker {

struct ProgramRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out, err;
};

// Runs `program` with `args` in the directory `cwd` (empty: the current one); `env`
// entries replace or add variables (an empty value removes one). Output is captured.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {}, const std::string& cwd = {});

// A program started without waiting for it; killed and reaped when the object goes
// before Wait.
class StartedProgram {
 public:
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  // Sends `signal` to the program (not to what it started).
  void Signal(int signal) const;
  // Whether the program has a handler of its own for `signal` now.
  bool Catches(int signal) const;
  int Pid() const { return pid_; }
  // Waits for its end; the output captured so far.
  ProgramRun Wait();

 private:
  friend std::unique_ptr<StartedProgram> StartProgram(const std::string&, const std::vector<std::string>&,
                                                      const std::map<std::string, std::string>&,
                                                      const std::string&, bool);
  StartedProgram() = default;
  std::unique_ptr<TempDir> capture_;
  int pid_ = -1;
  bool closedOutput_ = false;
};

// As RunProgram, without waiting. With `closedOutput`, the program's standard output is a
// pipe whose reading end is already closed, as in "program | head -0".
std::unique_ptr<StartedProgram> StartProgram(const std::string& program, const std::vector<std::string>& args,
                                             const std::map<std::string, std::string>& env = {},
                                             const std::string& cwd = {}, bool closedOutput = false);

std::string BinaryDir();
// Packs the folder `dir` into the RAR archive `archive` with pointsmith-pack.
bool Pack(const std::string& dir, const std::string& archive);

// A message box as it was shown, with what the installation page showed at that moment.
struct ShownBox {
  host::MessageBoxRequest request;
  std::array<bool, app::kConfigStepCount> bold{};
  int position = 0, max = 0;
  std::string status;
};

// Answers OK to OK-only boxes, `okCancel` to OK/Cancel questions and `yesNo` to Yes/No
// questions; records every box. `hook` runs before the answer, on the asking thread.
class RecordingBoxes final : public host::IMessageBoxService {
 public:
  host::MbResult Show(const host::MessageBoxRequest& request) override;
  std::vector<ShownBox> Shown() const;
  std::vector<std::string> Texts() const;  // UTF-8

  app::TForm1* form = nullptr;
  host::MbResult okCancel = host::MbResult::Cancel;
  host::MbResult yesNo = host::MbResult::No;
  std::function<void(const host::MessageBoxRequest&)> hook;

 private:
  mutable std::mutex mutex_;
  std::vector<ShownBox> shown_;
};

}  // namespace ps::test::worker
