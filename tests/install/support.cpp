#include "tests/install/support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "host/codepage.h"
#include "host/paths.h"
#include "tests/test_support.h"

extern char** environ;

namespace ps::test::worker {

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& cwd) {
  TempDir capture;
  const std::string outPath = capture / "out", errPath = capture / "err";

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (env.count(name) == 0) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (!value.empty()) envStrings.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int in = ::open("/dev/null", O_RDONLY);
  ProgramRun run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in);
  ::close(out);
  ::close(err);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}

std::string BinaryDir() { return PS_BINARY_DIR; }

bool Pack(const std::string& dir, const std::string& archive) {
  return RunProgram(BinaryDir() + "/pointsmith-pack", {dir, archive}).status == 0;
}

host::MbResult RecordingBoxes::Show(const host::MessageBoxRequest& request) {
  ShownBox box{request, {}, 0, 0, {}};
  if (form != nullptr) {
    for (std::size_t i = 0; i < box.bold.size(); ++i) box.bold[i] = form->StepLabels[i].Bold();
    box.position = form->ProgressBar.Position();
    box.max = form->ProgressBar.Max();
    box.status = form->StatusLabel.Caption();
  }
  {
    std::lock_guard l(mutex_);
    shown_.push_back(box);
  }
  if (hook) hook(request);
  switch (request.buttons) {
    case host::MbButtons::Ok:
      return host::MbResult::Ok;
    case host::MbButtons::OkCancel:
      return okCancel;
    case host::MbButtons::YesNo:
      return yesNo;
  }
  return host::MbResult::Ok;
}

std::vector<ShownBox> RecordingBoxes::Shown() const {
  std::lock_guard l(mutex_);
  return shown_;
}

std::vector<std::string> RecordingBoxes::Texts() const {
  std::vector<std::string> texts;
  for (const auto& b : Shown()) texts.push_back(host::AnsiToUtf8(b.request.text));
  return texts;
}

}  // namespace ps::test::worker
