#!/usr/bin/env bash
# Configures and builds everything into build/ (the panel is build/cobbleden).
# COBBLEDEN_BUILD_TESTS=ON/OFF chooses whether the tests are built; unset, a
# configured build/ keeps its choice and a new one builds them.
set -euo pipefail
cd "$(dirname "$0")/.."
want="${COBBLEDEN_BUILD_TESTS:-}"
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCOBBLEDEN_BUILD_TESTS="${want:-ON}" >/dev/null
elif [ -n "$want" ] && ! grep -qx "COBBLEDEN_BUILD_TESTS:BOOL=$want" build/CMakeCache.txt; then
  cmake -S . -B build -DCOBBLEDEN_BUILD_TESTS="$want" >/dev/null
fi
ninja -C build
