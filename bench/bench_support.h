#pragma once
// What the benchmarks share: one pass over a package as the installation worker makes it,
// and the median of a few rounds.
#include <string>
#include <vector>

namespace ps::bench {

// Opens `archive` in `mode` (list or extract) and processes every entry as the worker does:
// skipped when listing, extracted below `dest` otherwise, with `ansiPassword` set before
// each encrypted entry. The number of entries, or -1 on a failure (said on stderr).
long WorkerPass(const std::string& archive, unsigned mode, const std::string& dest,
                const std::string& ansiPassword = {});

double Median(std::vector<double> values);

}  // namespace ps::bench
