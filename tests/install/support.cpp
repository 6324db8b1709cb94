/*
 * Starts test programs as child processes with a chosen argument list, environment, working
 * directory and standard streams, and records message boxes for the installation tests.
 * StartProgram forks and executes the program, sending its output and errors to files in a
 * temporary folder of its own. The returned StartedProgram owns the child until Wait reaps it and
 * reads those files back, or until its destructor kills and reaps it. RunProgram is StartProgram
 * followed at once by Wait, and Pack runs the packing tool through it. RecordingBoxes answers each
 * box by its buttons and keeps a mutex-guarded list of the boxes, each with the form's state when
 * it was shown.
 */
#include "tests/install/support.h"

#include <fstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "host/codepage.h"
#include "host/paths.h"
#include "tests/test_support.h"

extern char** environ;

namespace ps::test::worker {

// The argument and environment arrays are built before the fork, so the child only redirects
// streams, changes directory and executes.
std::unique_ptr<StartedProgram> StartProgram(const std::string& program, const std::vector<std::string>& args,
                                             const std::map<std::string, std::string>& env,
                                             const std::string& cwd, bool closedOutput) {
  std::unique_ptr<StartedProgram> started(new StartedProgram);
  started->capture_ = std::make_unique<TempDir>();
  started->closedOutput_ = closedOutput;
  const std::string outPath = *started->capture_ / "out", errPath = *started->capture_ / "err";

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  // Inherited variables named in `env` are dropped here. For example, {"HOME": "/x", "LANG": ""}
  // drops both inherited entries and then adds only HOME=/x below.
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

  int out = -1;
  if (closedOutput) {
    int pipeEnds[2] = {-1, -1};
    // The reading end is closed at once, so the program's first write to standard output meets a
    // pipe with no reader.
    if (::pipe2(pipeEnds, O_CLOEXEC) == 0) {
      ::close(pipeEnds[0]);
      out = pipeEnds[1];
    }
  } else {
    // O_CLOEXEC keeps these descriptors out of the executed program; the copies dup2 makes on 0, 1
    // and 2 do not carry the flag and stay open.
    out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A test runner may ignore these; the program gets the usual dispositions.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Exit status 126 marks a failed chdir and 127 a failed execve, so a test can tell them apart
    // from the program's own statuses.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in);
  ::close(out);
  ::close(err);
  started->pid_ = pid;
  return started;
}

// Wait sets pid_ to -1, so only a program that was never waited for is killed here and reaped,
// leaving no zombie.
StartedProgram::~StartedProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void StartedProgram::Signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

// Reads the hexadecimal SigCgt mask from /proc, where bit n-1 stands for signal n. For example,
// SIGTERM (15) is bit 14: a mask of 4000 gives (0x4000 >> 14) & 1 = 1. Returns false when the file
// or line cannot be read.
bool StartedProgram::Catches(int signal) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0)
      return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) != 0;
  }
  return false;
}

ProgramRun StartedProgram::Wait() {
  ProgramRun run;
  int status = 0;
  // When the fork failed or waitpid fails, status stays at its default of -1 and signal at 0.
  if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  pid_ = -1;
  // With closedOutput no output file was opened, so out stays empty.
  if (!closedOutput_) run.out = ReadFile(*capture_ / "out");
  run.err = ReadFile(*capture_ / "err");
  return run;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& cwd) {
  return StartProgram(program, args, env, cwd)->Wait();
}

std::string BinaryDir() { return PS_BINARY_DIR; }

bool Pack(const std::string& dir, const std::string& archive) {
  // A tool ended by a signal leaves status at -1 and so counts as a failure too.
  return RunProgram(BinaryDir() + "/pointsmith-pack", {dir, archive}).status == 0;
}

host::MbResult RecordingBoxes::Show(const host::MessageBoxRequest& request) {
  // The form's state is copied before the lock is taken. The hook runs after the box is recorded
  // and outside the lock, so a hook that blocks does not block Shown.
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
  // Reached only for a buttons value none of the cases names.
  return host::MbResult::Ok;
}

std::vector<ShownBox> RecordingBoxes::Shown() const {
  std::lock_guard l(mutex_);
  // Returns a copy, so callers can read it while other threads keep showing boxes.
  return shown_;
}

std::vector<std::string> RecordingBoxes::Texts() const {
  std::vector<std::string> texts;
  for (const auto& b : Shown()) texts.push_back(host::AnsiToUtf8(b.request.text));
  return texts;
}

}  // namespace ps::test::worker
