// Decode speed of our RAR 1.5-4.x decoders against unar's on the public archives of
// ../shared/fixtures/rar-public, in one run: megabytes of output per second of processor
// time. Ours: every entry tested through the five archive operations (decoded and its CRC
// checked, nothing written), in this process. unar's: `lsar -t` on the same archive (its
// test mode, which decodes and checks the same way), timed by the processor time of the
// child process. unar's figure includes the start-up of its program; the "start-up" line
// shows what that costs on the smallest archive, and the last column leaves it out (for
// archives of a megabyte of output or more).
// Archives that unar cannot open (RAR 2.9 AES) are left out.
//
//   pointsmith_bench_rar_public [FIXTURES_DIR] [ROUNDS]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/unrar.h"

extern char** environ;

namespace {

using namespace ps::host::unrar;
namespace fs = std::filesystem;

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double SelfCpu() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// Tests every entry of `archive` once; the bytes of output, or -1 when an entry failed or
// the archive asks for a password.
double OurPass(const std::string& archive) {
  RAROpenArchiveData open{};
  open.ArcName = archive.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  HANDLE h = RAROpenArchive(&open);
  if (h == nullptr) return -1;
  RARHeaderData header{};
  double bytes = 0;
  int r = 0;
  while ((r = RARReadHeader(h, &header)) == ERAR_SUCCESS) {
    if ((header.Flags & RHDF_ENCRYPTED) != 0 ||
        RARProcessFile(h, RAR_TEST, nullptr, nullptr) != ERAR_SUCCESS) {
      r = -1;
      break;
    }
    bytes += header.UnpSize;
  }
  RARCloseArchive(h);
  return r == ERAR_END_ARCHIVE ? bytes : -1;
}

// Processor time of `lsar -t archive` (user and system, the child alone); -1 when it
// cannot run. Its exit status is not looked at: unar 1.10.1 decodes a few RAR 2.0 entries
// wrongly and says so, having done the work all the same.
double UnarCpu(const std::string& archive) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "lsar";
  std::string test = "-t";
  std::string path = archive;
  char* args[] = {program.data(), test.data(), path.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "lsar", &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return -1;
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

struct Row {
  std::string name;
  double megabytes = 0;
  double ours = 0;  // processor seconds per pass
  double unar = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path(PS_SHARED_DIR) / "fixtures" / "rar-public";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::vector<std::string> archives;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".rar") archives.push_back(e.path().string());
  }
  std::sort(archives.begin(), archives.end());
  if (archives.empty() || UnarCpu(archives.front()) < 0) {
    std::fprintf(stderr, "no archives in %s, or lsar (Debian package unar) cannot run\n", dir.c_str());
    return 1;
  }

  std::vector<Row> rows;
  for (const std::string& archive : archives) {
    Row row;
    row.name = fs::path(archive).filename().string();
    const double bytes = OurPass(archive);
    if (bytes < 0) {
      std::printf("%-36s left out (encrypted, or not decoded by us)\n", row.name.c_str());
      continue;
    }
    row.megabytes = bytes / (1024.0 * 1024.0);
    // Ours: enough passes for a tenth of a second of processor time, at least `rounds`.
    std::vector<double> ours;
    double spent = 0;
    while (static_cast<int>(ours.size()) < rounds || (spent < 0.1 && ours.size() < 10000)) {
      const double c0 = SelfCpu();
      OurPass(archive);
      const double c = SelfCpu() - c0;
      ours.push_back(c);
      spent += c;
    }
    // Passes shorter than the clock's step are averaged instead.
    row.ours = std::max(ps::bench::Median(ours), spent / static_cast<double>(ours.size()));
    std::vector<double> unar;
    for (int i = 0; i < rounds; ++i) unar.push_back(UnarCpu(archive));
    row.unar = ps::bench::Median(unar);
    rows.push_back(row);
  }

  // unar's start-up: its time on the archive with the least output.
  const auto smallest = std::min_element(
      rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.megabytes < b.megabytes; });
  const double startup = smallest != rows.end() ? smallest->unar : 0;

  auto rate = [](double mb, double s) { return s > 0 ? mb / s : 0.0; };
  std::printf("%-36s %9s %10s %10s %8s %10s\n", "archive", "MB out", "ours MB/s", "unar MB/s", "ratio",
              "ratio w/o");
  double totalMb = 0;
  double totalOurs = 0;
  double totalUnar = 0;
  int slower = 0;
  for (const Row& r : rows) {
    const double ratio = r.ours > 0 ? r.unar / r.ours : 0;
    // Without the start-up only where there is enough output for the difference to mean
    // something.
    const double net = std::max(r.unar - startup, 0.0);
    char netText[16] = "-";
    if (r.megabytes >= 1 && r.ours > 0) std::snprintf(netText, sizeof netText, "%.1f", net / r.ours);
    std::printf("%-36s %9.3f %10.1f %10.1f %8.1f %10s\n", r.name.c_str(), r.megabytes,
                rate(r.megabytes, r.ours), rate(r.megabytes, r.unar), ratio, netText);
    totalMb += r.megabytes;
    totalOurs += r.ours;
    totalUnar += r.unar;
    if (r.unar <= r.ours) ++slower;
  }
  const double totalNet = std::max(totalUnar - startup * static_cast<double>(rows.size()), 0.0);
  std::printf("unar start-up (lsar -t on %s): %.4f s of processor time\n",
              smallest != rows.end() ? smallest->name.c_str() : "-", startup);
  std::printf("whole set: %zu archives, %.1f MB; ours %.3f s (%.1f MB/s), unar %.3f s (%.1f MB/s)\n",
              rows.size(), totalMb, totalOurs, rate(totalMb, totalOurs), totalUnar, rate(totalMb, totalUnar));
  std::printf("ratio ours/unar on the whole set: %.2f (without unar's start-up: %.2f); goal >= 2\n",
              totalOurs > 0 ? totalUnar / totalOurs : 0, totalOurs > 0 ? totalNet / totalOurs : 0);
  std::printf("archives where unar is as fast or faster: %d of %zu\n", slower, rows.size());
  return 0;
}
