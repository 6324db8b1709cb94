#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Pointsmith need.
# Idempotent: installs only what is missing. Needs root (or sudo) when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  clang libclang-rt-14-dev
  qt6-base-dev libgl-dev fonts-dejavu-core qt6-translations-l10n
  desktop-file-utils appstream man-db
  dpkg-dev debhelper lintian
  libarchive-dev zlib1g-dev nettle-dev libb2-dev libdeflate-dev
  libgtest-dev libgmock-dev
  crashmail unar openssl
  xvfb xauth
  dosbox nasm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
