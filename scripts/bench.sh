#!/usr/bin/env bash
# Builds and runs the benchmarks, printing their figures. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
# Some benchmarks use the test stand-ins, which come with the test build.
COBBLEDEN_BUILD_TESTS=ON scripts/build.sh
ninja -C build bench
for b in build/bench/*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
