// A dry run against the installation it previews, on an installed point that holds 1 GB of
// the user's other files (one file of 512 MB and 512 of 1 MB) besides the programs: the
// wall time of each (the unattended program started as a sysop would, the nodelist batch
// file in DOSBox), and the peak memory of each without DOSBox (the batch file then runs
// through COMSPEC=/bin/true, so that DOSBox's own memory does not count). The temporary
// folder is a file system of 64 MB of its own, mounted in a mount namespace of this
// program's, when the system lets it make one.
//
//   pointsmith_bench_dry_run [ROUNDS]     (the build's pointsmith-unattended and DATA.KIT)
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/dosbox.h"
#include "host/tempdir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(PS_BINARY_DIR) + "/pointsmith-unattended";

struct Outcome {
  bool ok = false;
  double seconds = 0;
  long peakKb = 0;  // the largest resident set of the program and what it waited for
};

// Runs the unattended program with `args`, its output thrown away, with `comspec` (empty:
// DOSBox runs the batch file) and TMPDIR set.
Outcome Run(const std::vector<std::string>& args, const std::string& comspec, const std::string& tmpdir) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("COMSPEC=", 0) != 0 && entry.rfind("TMPDIR=", 0) != 0) env.push_back(entry);
  }
  if (!comspec.empty()) env.push_back("COMSPEC=" + comspec);
  env.push_back("TMPDIR=" + tmpdir);
  std::vector<char*> argv = {const_cast<char*>(kProgram.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  Outcome outcome;
  if (posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) == pid) {
      outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      outcome.peakKb = usage.ru_maxrss;
    }
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return outcome;
}

void WriteFile(const fs::path& path, const std::vector<char>& block, std::size_t blocks) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < blocks; ++i)
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// Mounts a file system of 64 MB on `folder` in a mount namespace of this process's own
// (a user namespace first when this is no root). False when the system does not allow it.
bool SmallTemporaryFolder(const std::string& folder) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64m,mode=0700") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (ps::host::FindDosBox().empty()) {
    std::fprintf(stderr, "no DOSBox: %s\n", ps::host::kDosBoxInstallCommand);
    return 1;
  }
  const auto temp = ps::host::PrivateTempDir::Create("pointsmith-bench-dry-run-");
  if (!temp) return 1;
  const std::string point = temp->Path() + "/point";
  const std::string tmpdir = temp->Path() + "/tmp";
  fs::create_directories(tmpdir);
  const bool limited = SmallTemporaryFolder(tmpdir);

  const std::vector<std::string> install = {"--set", "Main/InstallDir=" + point, "--set",
                                            "Point/Addr=2:5020/100.5"};
  std::vector<std::string> dryRun = {"--set", "Main/InstallDir=" + point, "--set", "Point/Addr=2:5020/100.6",
                                     "--dry-run"};
  if (!Run(install, {}, tmpdir).ok) {
    std::fprintf(stderr, "the first installation failed\n");
    return 1;
  }
  std::vector<char> block(1 << 20);
  std::mt19937_64 random(1);
  for (char& c : block) c = static_cast<char>(random());
  fs::create_directories(point + "/FILES");
  WriteFile(point + "/FILES/BIG.BIN", block, 512);
  for (int i = 0; i < 512; ++i) WriteFile(point + "/FILES/F" + std::to_string(i) + ".ZIP", block, 1);

  std::vector<double> installSeconds, drySeconds;
  long installKb = 0, dryKb = 0;
  for (int i = 0; i < rounds; ++i) {
    const Outcome a = Run(install, {}, tmpdir);
    const Outcome b = Run(dryRun, {}, tmpdir);
    const Outcome c = Run(install, "/bin/true", tmpdir);
    const Outcome d = Run(dryRun, "/bin/true", tmpdir);
    if (!a.ok || !b.ok || !c.ok || !d.ok) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
    installSeconds.push_back(a.seconds);
    drySeconds.push_back(b.seconds);
    installKb = std::max(installKb, c.peakKb);
    dryKb = std::max(dryKb, d.peakKb);
  }
  const double installMedian = ps::bench::Median(installSeconds);
  const double dryMedian = ps::bench::Median(drySeconds);
  std::printf("point with 1 GB of other files, median of %d rounds (temporary folder: %s)\n", rounds,
              limited ? "a file system of 64 MB" : "not limited: no mount namespace here");
  std::printf("  installation        %.3f s   peak memory without DOSBox %ld KB\n", installMedian, installKb);
  std::printf("  dry run             %.3f s   peak memory without DOSBox %ld KB\n", dryMedian, dryKb);
  std::printf("  dry run / installation  %.2f\n", dryMedian / installMedian);
  return 0;
}
