#!/usr/bin/env bash
# Builds the Debian package pointsmith_VERSION_ARCH.deb from this checkout and checks it:
# lintian finds no error, and the package's own unattended program, unpacked into a
# temporary folder, answers --version and installs the packaged demo package.
# The package and its build records are collected in build-deb/ (dpkg-buildpackage writes
# them beside the checkout first).
#   tools/build-deb.sh             the package as Debian builds it: its tests are built and run
#   tools/build-deb.sh --no-tests  without building and running the tests (CI: they ran already)
set -euo pipefail
cd "$(dirname "$0")/.."
tests=yes
case "${1:-}" in
  "") ;;
  --no-tests) tests=no ;;
  *) echo "usage: $0 [--no-tests]" >&2; exit 2 ;;
esac
tools/install-deps.sh

source=$(dpkg-parsechangelog -S Source)
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
parent=$(cd .. && pwd)
out=build-deb
mkdir -p "$out"

options=()
if [ "$tests" = no ]; then
  export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck"
  options+=(--build-profiles=nocheck)
fi
# A compiler cache, when the machine has one, spares compiling again what another build
# compiled (CMake reads these at configuring); the package does not depend on it.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi

echo "== building ${source}_${version}_${arch}.deb"
status=0
dpkg-buildpackage -b -us -uc "${options[@]}" || status=$?
# What dpkg-buildpackage wrote beside the checkout goes into build-deb/, also after a failure.
for f in "$parent/${source}_${version}_${arch}".{buildinfo,changes} \
         "$parent/${source}_${version}_${arch}.deb" "$parent/${source}-dbgsym_${version}_${arch}.deb" \
         "$parent/${source}-dbgsym_${version}_${arch}.ddeb"; do
  if [ -e "$f" ]; then mv -f "$f" "$out/"; fi
done
debian/rules clean >/dev/null 2>&1 || true
[ "$status" -eq 0 ] || exit "$status"
deb="$out/${source}_${version}_${arch}.deb"

echo "== lintian $deb"
lintian --fail-on error --display-info "$deb"

echo "== the unpacked package"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"
for page in pointsmith pointsmith-unattended pointsmith-pack; do
  test -f "$tmp/root/usr/share/man/man1/$page.1.gz" || { echo "no manual page $page(1)" >&2; exit 1; }
done
unattended="$tmp/root/usr/bin/pointsmith-unattended"
"$unattended" --version
# Its own demo package, beside it in usr/lib/pointsmith/, into a fresh folder.
mkdir "$tmp/home"
HOME="$tmp/home" WINDIR="$tmp/home" TMPDIR="$tmp" "$unattended" --set "Main/InstallDir=$tmp/point" \
  --set Point/Addr=2:5020/100.5 >"$tmp/summary" 2>"$tmp/progress" \
  || { cat "$tmp/progress" "$tmp/summary" >&2; echo "the packaged unattended program failed" >&2; exit 1; }
test -f "$tmp/point/T-MAIL/T-MAIL.CTL" || { cat "$tmp/summary" >&2; echo "the demo point was not installed" >&2; exit 1; }
cat "$tmp/summary"
echo "== $deb: built, lintian clean of errors, installs the demo point"
