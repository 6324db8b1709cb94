/*
 * Runs child programs and waits for them. RunAndWait spawns a program in a process group of its
 * own and, while a stop callback is given, asks it about every 10 ms. When the callback says yes,
 * it ends the whole group through EndProcess. RunBatchFile runs a batch file through the
 * interpreter named by COMSPEC, or otherwise through RunInDosBox once DosFolderBelow has turned
 * the current directory into a DOS path below drive C:.
 */
#include "host/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/paths.h"

// The process's environment, handed unchanged to every spawned program.
extern char** environ;

namespace ps::host {

void EndProcess(pid_t pid, bool withItsGroup) {
  // A negative pid addresses the whole group, which RunAndWait creates by spawning with
  // POSIX_SPAWN_SETPGROUP and group 0.
  const pid_t target = withItsGroup ? -pid : pid;
  ::kill(target, SIGTERM);
  // 50 polls of 10 ms give the half second of grace; the child is reaped here, so it leaves no
  // zombie.
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      if (withItsGroup) ::kill(target, SIGKILL);  // what it started may still run
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(target, SIGKILL);
  // Blocks until the killed child is reaped, retrying only on EINTR.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

int RunAndWait(const std::string& program, const std::vector<std::string>& args,
               const std::function<bool()>& stopRequested) {
  if (program.empty()) return -1;
  // Without args, the program name alone becomes argv[0]; the copies give posix_spawnp the
  // writable char pointers it takes.
  std::vector<std::string> copies = args.empty() ? std::vector<std::string>{program} : args;
  std::vector<char*> argv;
  argv.reserve(copies.size() + 1);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  // A group of its own, so that a stop ends the program with whatever it started.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return -1;
  int status = 0;
  for (;;) {
    // With a stop callback the wait does not block, so the callback is polled; without one the
    // wait blocks until the child ends. EINTR simply retries.
    const pid_t done = ::waitpid(pid, &status, stopRequested ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (stopRequested && stopRequested()) {
      EndProcess(pid, true);
      return kStoppedRun;
    }
    if (stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A signal is reported the way shells report it: SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::optional<std::string> DosFolderBelow(const std::string& driveC, const std::string& folder) {
  std::error_code ec;
  // Both paths are made canonical, so links and ".." are resolved before they are compared; a
  // missing path gives nothing.
  const std::filesystem::path root = std::filesystem::canonical(driveC, ec);
  if (ec) return std::nullopt;
  const std::filesystem::path here = std::filesystem::canonical(folder, ec);
  if (ec) return std::nullopt;
  const std::filesystem::path below = here.lexically_relative(root);
  // A path starting with ".." lies outside drive C:. For the drive folder itself the relative path
  // is ".", which the loop skips, giving empty text.
  if (below.empty() || *below.begin() == "..") return std::nullopt;
  std::string dos;
  for (const auto& part : below) {
    std::string name = part.string();
    if (name == ".") continue;
    if (!IsDosName(name)) return std::nullopt;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!dos.empty()) dos += '\\';
    dos += name;
  }
  return dos;
}

DosRunResult RunBatchFile(const std::string& batchFile, const std::string& driveC,
                          std::function<bool()> stopRequested) {
  DosRunResult result;
  // Only a plain name in the current folder is accepted; any '/' is refused.
  if (batchFile.empty() || batchFile.find('/') != std::string::npos || !IsRegularFile(batchFile)) {
    result.detail = "no batch file " + batchFile + " in the current folder";
    return result;
  }
  const char* comspec = std::getenv("COMSPEC");
  if (comspec != nullptr && *comspec != '\0') {
    // The user's own interpreter; its exit status is the errorlevel.
    const int status = RunAndWait(comspec, {comspec, "/c", batchFile}, stopRequested);
    if (status == kStoppedRun) {
      result.status = DosRunStatus::Stopped;
      result.detail = "stopped";
    } else if (status < 0) {
      result.detail = std::string("cannot start ") + comspec;
    } else {
      result.status = DosRunStatus::Ended;
      result.errorLevel = status;
    }
    return result;
  }
  // Without COMSPEC, DOSBox needs both the current folder and the batch name as DOS names below
  // driveC.
  const auto folder = DosFolderBelow(driveC, CurrentDir());
  if (!folder || !IsDosName(batchFile)) {
    result.detail = "not a DOS name below drive C: " + CurrentDir() + "/" + batchFile;
    return result;
  }
  std::string command = batchFile;
  // The command is made upper case, like the folder that DosFolderBelow gives.
  for (char& c : command) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return RunInDosBox({driveC, *folder, command, DosTimeLimit(), std::move(stopRequested)});
}

}  // namespace ps::host
