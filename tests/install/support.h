#pragma once
// Helpers of the installation tests: running our programs, packing archives, recording
// message boxes together with the state of the installation page when each was shown.
#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/form.h"
#include "host/msgbox.h"

namespace ps::test::worker {

struct ProgramRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out, err;
};

// Runs `program` with `args` in the directory `cwd` (empty: the current one); `env`
// entries replace or add variables (an empty value removes one). Output is captured.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {}, const std::string& cwd = {});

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
