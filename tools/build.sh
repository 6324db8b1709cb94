#!/usr/bin/env bash
# Configures and builds one flavour: "release" (build/), "sanitize" (build-sanitize/,
# AddressSanitizer + UndefinedBehaviorSanitizer) or "dist" (build-dist/: CMake's Release
# build with nothing added, as a distribution builds it). The first two treat warnings as
# errors. Targets named after the flavour are built instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
shift || true
case "$flavour" in
  release) dir=build; extra=(-DPOINTSMITH_WARNINGS_AS_ERRORS=ON) ;;
  sanitize) dir=build-sanitize; extra=(-DPOINTSMITH_WARNINGS_AS_ERRORS=ON -DPOINTSMITH_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  dist) dir=build-dist; extra=(-DCMAKE_BUILD_TYPE=Release) ;;
  *) echo "usage: $0 [release|sanitize|dist]" >&2; exit 2 ;;
esac
# A compiler cache, when the machine has one, spares rebuilding what another checkout built.
if command -v ccache >/dev/null; then extra+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$dir" -G Ninja "${extra[@]}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
