// Sets the extract pass of the installation worker against `cp -r` of the same tree, on
// two generated packages:
//   - a package of about 120 MB in 2,000 files spread over some folders;
//   - 20,000 small files in one folder.
// Each round starts from a `sync` and an absent destination; the best of the rounds counts.
// Besides the wall time, the processor time (user + system) of each run is shown: on a
// busy machine it varies less.
//
//   pointsmith_bench_extract_vs_cp [ROUNDS] [WORK_FOLDER] [large|flat]
//
// ROUNDS defaults to 3. WORK_FOLDER (default: the temporary folder) should be on the disk
// the installation goes to; it is made and removed again. The last argument runs one of
// the two packages only.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/unrar.h"
#include "install/package_writer.h"

extern char** environ;

namespace {

using namespace ps::host::unrar;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void WriteRandomFile(const fs::path& path, std::size_t size, std::mt19937_64& random,
                     std::vector<char>& data) {
  data.resize(size);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const std::uint64_t v = random();
    std::memcpy(data.data() + i, &v, 8);
  }
  for (; i < size; ++i) data[i] = static_cast<char>(random());
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
}

// About 120 MB in 2,000 files in 20 folders: 40 files of 2 MB, the rest between 1 and 40 KB.
std::uint64_t MakeLargeTree(const fs::path& root) {
  std::mt19937_64 random(1);
  std::vector<char> data;
  std::uint64_t bytes = 0;
  for (int i = 0; i < 2000; ++i) {
    const fs::path folder = root / ("DIR" + std::to_string(i % 10)) / ("SUB" + std::to_string(i % 2));
    fs::create_directories(folder);
    const std::size_t size =
        i % 50 == 0 ? 2 * 1024 * 1024 : 1024 + static_cast<std::size_t>(random() % (39 * 1024));
    WriteRandomFile(folder / ("FILE" + std::to_string(i) + ".DAT"), size, random, data);
    bytes += size;
  }
  return bytes;
}

// 20,000 files of 200 bytes to 4 KB in one folder, as a mail folder of a busy point.
std::uint64_t MakeFlatTree(const fs::path& root) {
  std::mt19937_64 random(2);
  std::vector<char> data;
  std::uint64_t bytes = 0;
  const fs::path folder = root / "NETMAIL";
  fs::create_directories(folder);
  for (int i = 0; i < 20000; ++i) {
    const std::size_t size = 200 + static_cast<std::size_t>(random() % 3900);
    char name[32];
    std::snprintf(name, sizeof name, "%08X.MSG", static_cast<unsigned>(i) * 2654435761U);
    WriteRandomFile(folder / name, size, random, data);
    bytes += size;
  }
  return bytes;
}

struct Times {
  double wall = 1e30;
  double cpu = 1e30;  // user + system
};

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double CpuSeconds(const rusage& u) { return Seconds(u.ru_utime) + Seconds(u.ru_stime); }

// cp -r; its processor time goes to `cpu`.
bool CopyTree(const std::string& from, const std::string& to, double& cpu) {
  const char* argv[] = {"cp", "-r", from.c_str(), to.c_str(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return false;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return false;
  }
  cpu = CpuSeconds(usage);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `run` after a sync, with `dest` gone before, and keeps the better times in `best`.
// `run` sets the processor time it took, or leaves it negative to have this process's
// measured. An earlier `dest` is moved to `trash` (removing files can be slow, with the
// disk told of every freed block, and belongs to no run).
void Timed(const fs::path& dest, const fs::path& trash, const std::function<bool(double& cpu)>& run,
           Times& best) {
  if (fs::exists(dest)) {
    fs::create_directories(trash);
    fs::rename(
        dest, trash / std::to_string(std::distance(fs::directory_iterator(trash), fs::directory_iterator())));
  }
  ::sync();
  rusage before{};
  rusage after{};
  double cpu = -1;
  ::getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  const bool ok = run(cpu);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  ::getrusage(RUSAGE_SELF, &after);
  if (!ok) {
    std::fprintf(stderr, "a run into %s failed\n", dest.c_str());
    std::exit(1);
  }
  if (cpu < 0) cpu = CpuSeconds(after) - CpuSeconds(before);
  best.wall = std::min(best.wall, wall);
  best.cpu = std::min(best.cpu, cpu);
}

void Compare(const char* title, const fs::path& work,
             const std::function<std::uint64_t(const fs::path&)>& make, int rounds) {
  const fs::path tree = work / "tree";
  const fs::path archive = work / "DATA.KIT";
  fs::remove_all(tree);
  const std::uint64_t bytes = make(tree);
  std::string error;
  ps::install::PackageStats stats;
  if (!ps::install::WritePackage(tree.string(), archive.string(), error, &stats)) {
    std::fprintf(stderr, "packing failed: %s\n", error.c_str());
    std::exit(1);
  }
  const fs::path copyDest = work / "copy";
  const fs::path extractDest = work / "extract";
  Times copy;
  Times extract;
  const fs::path trash = work / "trash";
  for (int i = 0; i < rounds; ++i) {
    Timed(
        copyDest, trash, [&](double& cpu) { return CopyTree(tree.string(), copyDest.string(), cpu); }, copy);
    Timed(
        extractDest, trash,
        [&](double&) {
          return ps::bench::WorkerPass(archive.string(), RAR_OM_EXTRACT, extractDest.string()) ==
                 static_cast<long>(stats.files + stats.folders);
        },
        extract);
  }
  fs::remove_all(trash);
  fs::remove_all(copyDest);
  fs::remove_all(extractDest);
  fs::remove_all(tree);
  fs::remove(archive);
  std::printf("%s: %.1f MB in %llu files, %llu folders (best of %d)\n", title,
              static_cast<double>(bytes) / (1024.0 * 1024.0), static_cast<unsigned long long>(stats.files),
              static_cast<unsigned long long>(stats.folders), rounds);
  std::printf("                wall       processor\n");
  std::printf("  cp -r         %8.3f s  %8.3f s\n", copy.wall, copy.cpu);
  std::printf("  extract pass  %8.3f s  %8.3f s\n", extract.wall, extract.cpu);
  std::printf("  ratio         %8.2f    %8.2f\n", extract.wall / copy.wall, extract.cpu / copy.cpu);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  const fs::path work = base / ("pointsmith-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const std::string only = argc > 3 ? argv[3] : "";
  if (only.empty() || only == "large") Compare("120 MB package", work, MakeLargeTree, rounds);
  if (only.empty() || only == "flat") Compare("20,000 files in one folder", work, MakeFlatTree, rounds);
  fs::remove_all(work);
  return 0;
}
