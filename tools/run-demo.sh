#!/usr/bin/env bash
# Installs what is needed, builds, and starts the wizard on the demo package (build/DATA.KIT).
# Without a display the demo point is installed unattended into build/demo-point.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
# Only what the demo needs: the window, the unattended program and the demo package.
tools/build.sh release pointsmith pointsmith-unattended demo_package
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/pointsmith
fi
echo "No display: installing the demo point unattended into build/demo-point"
rm -rf build/demo-point
mkdir -p build/demo-point
WINDIR="$PWD/build/demo-point" build/pointsmith-unattended \
  --set "Main/InstallDir=$PWD/build/demo-point" --letter-author --letter-boss --save-settings
find build/demo-point -maxdepth 2 | sort
