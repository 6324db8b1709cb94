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

extern char** environ;

namespace ps::host {

int RunAndWait(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty()) return -1;
  std::vector<std::string> copies = args.empty() ? std::vector<std::string>{program} : args;
  std::vector<char*> argv;
  argv.reserve(copies.size() + 1);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  pid_t done = 0;
  do {
    done = ::waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

namespace {

// The user's own interpreter runs the batch file ("/c"), its exit status the errorlevel. It
// runs in a process group of its own, so that a stop request ends it with whatever it
// started, as the installation's stop ends DOSBox.
DosRunResult RunWithComspec(const std::string& comspec, const std::string& batchFile,
                            const std::function<bool()>& stopRequested) {
  DosRunResult result;
  std::vector<std::string> copies = {comspec, "/c", batchFile};
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, comspec.c_str(), nullptr, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    result.detail = "cannot start " + comspec;
    return result;
  }
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      result.status = DosRunStatus::Broken;
      result.detail = std::string("lost ") + comspec + ": " + std::strerror(errno);
      return result;
    }
    if (stopRequested && stopRequested()) {
      ::kill(-pid, SIGTERM);
      for (int i = 0; i < 50 && ::waitpid(pid, &status, WNOHANG) != pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      result.status = DosRunStatus::Stopped;
      result.detail = "stopped";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  result.status = DosRunStatus::Ended;
  result.errorLevel = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

std::optional<std::string> DosFolderBelow(const std::string& driveC, const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::canonical(driveC, ec);
  if (ec) return std::nullopt;
  const std::filesystem::path here = std::filesystem::canonical(folder, ec);
  if (ec) return std::nullopt;
  const std::filesystem::path below = here.lexically_relative(root);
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
  if (batchFile.empty() || batchFile.find('/') != std::string::npos || !IsRegularFile(batchFile)) {
    result.detail = "no batch file " + batchFile + " in the current folder";
    return result;
  }
  const char* comspec = std::getenv("COMSPEC");
  if (comspec != nullptr && *comspec != '\0') return RunWithComspec(comspec, batchFile, stopRequested);
  const auto folder = DosFolderBelow(driveC, CurrentDir());
  if (!folder || !IsDosName(batchFile)) {
    result.detail = "not a DOS name below drive C: " + CurrentDir() + "/" + batchFile;
    return result;
  }
  std::string command = batchFile;
  for (char& c : command) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return RunInDosBox({driveC, *folder, command, DosTimeLimit(), std::move(stopRequested)});
}

}  // namespace ps::host
