#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (build-fuzz/: the libraries with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60),
# as many at once as there are cores. Each target works on its own corpus in
# build-fuzz/corpus/<target>/, seeded from fuzz/corpus/<target>/ and, for the RAR reader,
# from the shared RAR fixtures, tests/archive/data and (but for the disk target) the public
# archives of 16 KiB at most, for the configuration editor from
# the demo package's .CFG and .CTL files; the repository is never written to.
#
# Prints per target the executions, the executions per second (of the clock, and of the
# processor time the target used: the same on an idle machine, the one that tells on a busy
# one) and the coverage reached. Exits non-zero when a target
# crashed, broke one of its checks, leaked, ran out of memory or took too long on one
# input; the input is kept in build-fuzz/findings/<target>/ and the log in
# build-fuzz/logs/<target>.log.
#
# Environment: PS_FUZZ_TIMEOUT (seconds for one input, default 20), PS_FUZZ_RSS_MB (memory
# limit, default 2048), PS_FUZZ_JOBS (targets at once, default: cores), PS_FUZZ_TARGETS
# (names to run, default all), PS_SHARED_DIR (default ../shared), PS_FUZZ_MAX_FILE_MB (the
# RAR target's cap on each written file, default 64), PS_FUZZ_KEEP_GOING=1 (go on after a
# finding, in libFuzzer's fork mode, and keep every input that broke something).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
timeout=${PS_FUZZ_TIMEOUT:-20}
rss=${PS_FUZZ_RSS_MB:-2048}
jobs=${PS_FUZZ_JOBS:-$(nproc)}
shared=${PS_SHARED_DIR:-$root/../shared}
dir=$root/build-fuzz

cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPOINTSMITH_FUZZ=ON \
  -DPOINTSMITH_WARNINGS_AS_ERRORS=ON -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" >/dev/null
cmake --build "$dir" -j "$(nproc)"

if [ -n "${PS_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$PS_FUZZ_TARGETS"
else
  targets=()
  for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

# Temporary files of the targets: in memory where possible, removed at the end.
tmp_parent=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && tmp_parent=/dev/shm
tmp=$(mktemp -d "$tmp_parent/pointsmith-fuzz.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# Copies a seed into a working corpus unless it is there already.
add_seed() {
  [ -f "$1" ] && [ ! -e "$2" ] && cp "$1" "$2"
  return 0
}

seed() {
  local target=$1 corpus=$2 f
  for f in fuzz/corpus/"$target"/*; do add_seed "$f" "$corpus/$(basename "$f")"; done
  case "$target" in
    rar_fuzzer | rar_*_fuzzer)
      [ -d "$shared/fixtures/rar" ] || echo "warning: no RAR fixtures in $shared/fixtures/rar" >&2
      for f in "$shared"/fixtures/rar/*.rar tests/archive/data/*.rar; do add_seed "$f" "$corpus/$(basename "$f")"; done
      # The small public archives (16 KiB at most) widen what the decoders and ciphers see.
      # The disk target, which is about what lands on disk, keeps to the archives above: the
      # public ones' long outputs would cost it most of its speed.
      if [ "$target" != rar_fuzzer ] && [ -d "$shared/fixtures/rar-public" ]; then
        while IFS= read -r -d '' f; do add_seed "$f" "$corpus/public-$(basename "$f")"; done \
          < <(find "$shared/fixtures/rar-public" -maxdepth 1 -name '*.rar' -size -16385c -print0)
      fi
      ;;
    tconfig_fuzzer)
      for f in package/*/*.CFG package/*/*.CTL; do
        add_seed "$f" "$corpus/$(basename "$(dirname "$f")")-$(basename "$f")"
      done
      ;;
  esac
}

keep_going=()
[ "${PS_FUZZ_KEEP_GOING:-0}" = 1 ] && keep_going=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)

mkdir -p "$dir/logs"
stamp=$tmp/started
touch "$stamp"
sleep 1  # inputs kept from now on are newer than the stamp
for t in "${targets[@]}"; do
  corpus=$dir/corpus/$t
  mkdir -p "$corpus" "$dir/findings/$t" "$tmp/$t"
  seed "$t" "$corpus"
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="$root/fuzz/$t.dict")
  # The RAR targets share the reader's dictionary.
  [ ${#dict[@]} = 0 ] && [[ $t == rar_*_fuzzer ]] && dict=(-dict="$root/fuzz/rar_fuzzer.dict")
  rm -f "$dir/logs/$t.rc"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "== $t: $seconds s"
  (
    set +e
    # allocator_may_return_null: libarchive asks malloc for absurd sizes on some broken
    # RAR 5 data and handles the NULL it gets; our own code allocates with new, which
    # AddressSanitizer still reports.
    # The processor time the target used (user and system seconds) goes to $t.times, for a
    # rate that does not depend on what else the machine runs.
    TIMEFORMAT='%3U %3S'
    {
      time TMPDIR=$tmp/$t ASAN_OPTIONS=allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$dir/$t" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb="$rss" -print_final_stats=1 \
        -artifact_prefix="$dir/findings/$t/" "${dict[@]}" "${keep_going[@]}" "$corpus" >"$dir/logs/$t.log" 2>&1
      echo $? >"$dir/logs/$t.rc"
    } 2>"$dir/logs/$t.times"
  ) &
done
wait

status=0
failed=()
printf '\n%-21s %-13s %12s %8s %10s %8s %8s %7s\n' target result executions exec/s exec/cpu-s cov ft corpus
for t in "${targets[@]}"; do
  log=$dir/logs/$t.log
  rc=$(cat "$dir/logs/$t.rc" 2>/dev/null || echo 1)
  kept=$(find "$dir/findings/$t" -type f -newer "$stamp" | wc -l)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+.* cov: ' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  [ -z "$execs" ] && execs=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$last")
  [ -z "$rate" ] && rate=$(sed -n 's/.* exec\/s:\? \([0-9]*\).*/\1/p' <<<"$last")
  result=ok
  if [ "$rc" != 0 ] || [ "$kept" != 0 ]; then
    status=1
    failed+=("$t")
    if [ ${#keep_going[@]} -gt 0 ]; then result="$kept kept"
    elif grep -q 'ERROR: libFuzzer: timeout' "$log"; then result=timeout
    elif grep -q 'ERROR: libFuzzer: out-of-memory' "$log"; then result=out-of-memory
    elif grep -q 'ERROR: LeakSanitizer' "$log"; then result=leak
    else result=crash
    fi
  fi
  cpu=$(awk '{ print $1 + $2 }' "$dir/logs/$t.times" 2>/dev/null || true)
  cpu_rate=$(awk -v n="${execs:-0}" -v t="${cpu:-0}" 'BEGIN { if (t > 0 && n > 0) printf "%d", n / t; else print "?" }')
  printf '%-21s %-13s %12s %8s %10s %8s %8s %7s\n' "$t" "$result" "${execs:-?}" "${rate:-?}" "$cpu_rate" "${cov:-?}" \
    "${ft:-?}" "$(find "$dir/corpus/$t" -type f | wc -l)"
done
for t in "${failed[@]}"; do
  echo
  echo "== $t failed; the end of $dir/logs/$t.log:"
  # Without libFuzzer's progress lines.
  grep -vE '^#[0-9]+.*(NEW|REDUCE|pulse)' "$dir/logs/$t.log" | tail -60
  echo "Inputs kept in this run:"
  find "$dir/findings/$t" -type f -newer "$stamp" -exec ls -l {} +
done
exit $status
