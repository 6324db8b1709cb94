#!/usr/bin/env bash
# Takes the README's pictures of the window: builds the window, the demo package and the
# screenshot program, then walks the real window through a sample installation on Qt's
# offscreen platform (no display needed) and saves docs/screenshots/*.png. Qt's own texts
# appear in Russian, as on a Russian desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DPOINTSMITH_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build --target pointsmith-screenshots demo_package
mkdir -p docs/screenshots
QT_QPA_PLATFORM=offscreen LANG=ru_RU.UTF-8 LANGUAGE=ru build/pointsmith-screenshots docs/screenshots
ls docs/screenshots
