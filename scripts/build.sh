#!/usr/bin/env bash
# Configures and builds everything into build/ (the panel is build/cobbleden).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
ninja -C build
