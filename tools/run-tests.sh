#!/usr/bin/env bash
# Installs what is needed, builds the normal, the sanitizer and the distribution (Release)
# flavour, runs every test in each, then runs each fuzz target for 30 seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
export QT_QPA_PLATFORM=offscreen
status=0
for flavour in release sanitize dist; do
  echo "== $flavour build"
  tools/build.sh "$flavour"
  case "$flavour" in release) dir=build ;; sanitize) dir=build-sanitize ;; dist) dir=build-dist ;; esac
  echo "== $flavour tests"
  # libarchive asks malloc for absurd sizes on some broken RAR 5 data and copes with NULL
  # (see fuzz/findings/README.md): let the sanitizer's malloc return NULL as the C library's does.
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" || status=1
done
echo "== fuzzing"
tools/fuzz.sh 30 || status=1
exit $status
