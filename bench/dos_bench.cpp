// Times one nodelist step as the installation runs it: DOSBox started headless with a
// generated configuration, the demo package's COMPILE.BAT running TNC.COM on TNC.CTL in the
// mailer's folder, the errorlevel and the screen read back, DOSBox gone. Also a batch file
// that runs nothing, to tell DOSBox's own start and end from the batch file's work.
//
//   pointsmith_bench_dos [ROUNDS]     (the build's dos/TNC.COM and the package/ sources)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/dosbox.h"
#include "host/tempdir.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Median seconds of `rounds` runs of `command` in C:\T-MAIL of `point`; -1 when a run failed.
double Time(const fs::path& point, const std::string& command, int rounds) {
  std::vector<double> seconds;
  for (int i = 0; i < rounds; ++i) {
    const ps::host::DosRunResult run =
        ps::host::RunInDosBox({point.string(), "T-MAIL", command, std::chrono::seconds(60), {}});
    if (run.status != ps::host::DosRunStatus::Ended || run.errorLevel != 0) {
      std::fprintf(stderr, "%s: status %d, errorlevel %d: %s\n", command.c_str(),
                   static_cast<int>(run.status), run.errorLevel, run.detail.c_str());
      return -1;
    }
    seconds.push_back(std::chrono::duration<double>(run.elapsed).count());
  }
  return ps::bench::Median(seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  if (ps::host::FindDosBox().empty()) {
    std::fprintf(stderr, "no DOSBox: %s\n", ps::host::kDosBoxInstallCommand);
    return 1;
  }
  const auto temp = ps::host::PrivateTempDir::Create("pointsmith-bench-dos-");
  if (!temp) return 1;
  const fs::path point = fs::path(temp->Path()) / "point";
  fs::copy(fs::path(PS_SOURCE_DIR) / "package", point, fs::copy_options::recursive);
  fs::copy_file(fs::path(PS_BINARY_DIR) / "dos" / "TNC.COM", point / "T-MAIL" / "TNC.COM");
  Write(point / "T-MAIL" / "NOTHING.BAT", "@echo off\r\n");

  const double empty = Time(point, "NOTHING.BAT", rounds);
  const double step = Time(point, "COMPILE.BAT", rounds);
  if (empty < 0 || step < 0) return 1;
  std::printf("DOSBox start to exit, median of %d rounds:\n", rounds);
  std::printf("  empty batch file            %.3f s\n", empty);
  std::printf("  nodelist step (COMPILE.BAT) %.3f s\n", step);
  return 0;
}
