// Times the two passes of the installation worker over a generated package of a few MB:
// the list pass (headers only) and the extract pass (every entry written to disk).
//
//   pointsmith_bench_unrar [MEGABYTES] [ROUNDS]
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
#include "host/unrar.h"
#include "install/package_writer.h"

namespace {

using namespace ps::host::unrar;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A package like a point's: a few folders, many small files and some larger ones.
std::uint64_t MakeTree(const fs::path& root, std::uint64_t totalBytes) {
  std::mt19937_64 random(1);
  std::uint64_t written = 0;
  std::vector<char> data;
  for (int i = 0; written < totalBytes; ++i) {
    const fs::path folder = root / ("DIR" + std::to_string(i % 12)) / ("SUB" + std::to_string(i % 3));
    fs::create_directories(folder);
    const std::size_t size = i % 40 == 0 ? 512 * 1024 : 1024 + static_cast<std::size_t>(random() % 16384);
    data.resize(size);
    for (char& c : data) c = static_cast<char>(random());
    std::ofstream(folder / ("FILE" + std::to_string(i) + ".DAT"), std::ios::binary).write(data.data(), size);
    written += size;
  }
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 8;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const fs::path work = fs::temp_directory_path() / ("pointsmith-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const std::uint64_t bytes = MakeTree(work / "src", megabytes * 1024 * 1024);
  const std::string archive = (work / "DATA.KIT").string();
  std::string error;
  const auto packStart = Clock::now();
  if (!ps::install::WritePackage((work / "src").string(), archive, error)) {
    std::fprintf(stderr, "packing failed: %s\n", error.c_str());
    fs::remove_all(work);
    return 1;
  }
  const double packSeconds = std::chrono::duration<double>(Clock::now() - packStart).count();

  std::vector<double> list;
  std::vector<double> extract;
  long entries = 0;
  for (int i = 0; i < rounds; ++i) {
    const std::string dest = (work / ("out" + std::to_string(i))).string();
    auto t0 = Clock::now();
    entries = ps::bench::WorkerPass(archive, RAR_OM_LIST, "");
    auto t1 = Clock::now();
    const long extracted = ps::bench::WorkerPass(archive, RAR_OM_EXTRACT, dest);
    auto t2 = Clock::now();
    if (entries < 0 || extracted != entries) {
      std::fprintf(stderr, "a pass failed\n");
      fs::remove_all(work);
      return 1;
    }
    list.push_back(std::chrono::duration<double>(t1 - t0).count());
    extract.push_back(std::chrono::duration<double>(t2 - t1).count());
    fs::remove_all(dest);
  }
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::printf("package: %.1f MB, %ld entries, packed in %.3f s\n", mb, entries, packSeconds);
  std::printf("list pass:    median %.4f s over %d rounds\n", ps::bench::Median(list), rounds);
  std::printf("extract pass: median %.4f s (%.0f MB/s)\n", ps::bench::Median(extract),
              mb / ps::bench::Median(extract));
  fs::remove_all(work);
  return 0;
}
