// Times the unpacking of an encrypted package against the same package unencrypted, as the
// installation worker unpacks it: the list pass, then the extract pass that sets the
// password for every entry flagged encrypted. Every encrypted entry has its own salt and so
// its own slow key derivation; the goal is that the encrypted unpacking takes no more than
// 1.5 times the single-core time of those derivations divided by the number of cores, i.e.
// that the reader derives the keys on all cores.
//
//   pointsmith_bench_encrypted [FILES] [ROUNDS]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "host/codepage.h"
#include "host/rar/crypto.h"
#include "host/unrar.h"
#include "install/package_writer.h"

namespace {

using namespace ps::host::unrar;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// `files` small files (1-8 KiB) spread over a few folders, like a point package's configs.
void MakeTree(const fs::path& root, int files) {
  std::mt19937_64 random(1);
  std::vector<char> data;
  for (int i = 0; i < files; ++i) {
    const fs::path folder = root / ("DIR" + std::to_string(i % 10));
    fs::create_directories(folder);
    data.resize(1024 + static_cast<std::size_t>(random() % 7168));
    for (char& c : data) c = static_cast<char>(random());
    std::ofstream(folder / ("FILE" + std::to_string(i) + ".CFG"), std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
  }
}

// Processor time of the whole process, all threads, user and system.
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Unpacking {
  double list = 0;
  double extract = 0;
  double cpu = 0;  // processor time over wall time of the median round: the cores kept busy
  double Total() const { return list + extract; }
};

// The median of `rounds` unpackings (list pass and extract pass) of `archive`; false when a
// pass failed.
bool TimeUnpacking(const std::string& archive, const fs::path& work, int rounds,
                   const std::string& ansiPassword, Unpacking& result) {
  std::vector<double> list;
  std::vector<double> total;
  std::vector<double> cores;
  for (int i = 0; i < rounds; ++i) {
    const std::string dest = (work / "out").string();
    fs::remove_all(dest);
    const double c0 = CpuSeconds();
    const auto t0 = Clock::now();
    const long listed = ps::bench::WorkerPass(archive, RAR_OM_LIST, "", ansiPassword);
    const auto t1 = Clock::now();
    const long extracted = ps::bench::WorkerPass(archive, RAR_OM_EXTRACT, dest, ansiPassword);
    const auto t2 = Clock::now();
    const double c2 = CpuSeconds();
    fs::remove_all(dest);
    if (listed < 0 || extracted != listed) return false;
    list.push_back(Seconds(t0, t1));
    total.push_back(Seconds(t0, t2));
    cores.push_back((c2 - c0) / Seconds(t0, t2));
  }
  // Medians of the whole unpacking and of the list pass; the extract pass is shown as their
  // difference.
  result.list = ps::bench::Median(list);
  result.extract = ps::bench::Median(total) - result.list;
  result.cpu = ps::bench::Median(cores);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const fs::path work = fs::temp_directory_path() / ("pointsmith-bench-enc-" + std::to_string(::getpid()));
  fs::create_directories(work);
  MakeTree(work / "src", files);

  const std::string password = ps::install::PackagePasswordFromEnvironment();
  const std::string ansiPassword = ps::host::Utf8ToAnsi(password);
  const std::string plainKit = (work / "PLAIN.KIT").string();
  const std::string encryptedKit = (work / "ENCRYPTED.KIT").string();
  std::string error;
  const double c0 = CpuSeconds();
  const auto p0 = Clock::now();
  bool packed = ps::install::WritePackage((work / "src").string(), plainKit, error);
  const auto p1 = Clock::now();
  packed = packed && ps::install::WritePackage((work / "src").string(), encryptedKit,
                                               ps::install::PackageOptions{password, {}}, error);
  const auto p2 = Clock::now();
  const double packCores = (CpuSeconds() - c0) / Seconds(p0, p2);
  if (!packed) {
    std::fprintf(stderr, "packing failed: %s\n", error.c_str());
    fs::remove_all(work);
    return 1;
  }

  Unpacking plain;
  Unpacking encrypted;
  const bool plainOk = TimeUnpacking(plainKit, work, rounds, ansiPassword, plain);
  const bool encryptedOk = TimeUnpacking(encryptedKit, work, rounds, ansiPassword, encrypted);
  fs::remove_all(work);

  // The same number of key derivations on one core, each with its own salt.
  std::mt19937_64 random(2);
  std::array<std::uint8_t, ps::host::rar::kRar29SaltSize> salt{};
  const auto k0 = Clock::now();
  for (int i = 0; i < files; ++i) {
    for (auto& b : salt) b = static_cast<std::uint8_t>(random());
    const ps::host::rar::Rar29Key key = ps::host::rar::DeriveRar29Key(password, salt.data());
    if (key.key == key.iv) std::puts("");  // keeps the derivation from being optimised away
  }
  const double kdf = Seconds(k0, Clock::now());
  const double goal = 1.5 * kdf / cores;

  std::printf("package: %d files; packed plain in %.3f s, encrypted in %.3f s (%.2f of %u cores busy)\n",
              files, Seconds(p0, p1), Seconds(p1, p2), packCores, cores);
  auto show = [rounds](const char* what, bool ok, const Unpacking& u) {
    if (ok) {
      std::printf("%s unpacking: %.3f s (list %.3f s + extract %.3f s), median of %d; %.2f cores busy\n",
                  what, u.Total(), u.list, u.extract, rounds, u.cpu);
    } else {
      std::printf("%s unpacking: FAILED (a pass ended with an error)\n", what);
    }
  };
  show("plain    ", plainOk, plain);
  show("encrypted", encryptedOk, encrypted);
  if (plainOk && encryptedOk) std::printf("encrypted / plain:   %.1f\n", encrypted.Total() / plain.Total());
  std::printf("%d key derivations on one core: %.3f s (%.2f ms each)\n", files, kdf, 1000.0 * kdf / files);
  std::printf("goal: encrypted unpacking <= 1.5 x %.3f s / %u = %.3f s: %s\n", kdf, cores, goal,
              encryptedOk && encrypted.Total() <= goal ? "PASS" : "FAIL");
  return plainOk && encryptedOk ? 0 : 1;
}
