#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test:
# unit, integration (the panel over real HTTP with loopback stand-ins) and
# browser tests (headless Chromium).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
COBBLEDEN_BUILD_TESTS=ON scripts/build.sh
# Every outside address points at loopback for the whole run, whatever a
# test forgets to set.
export COBBLEDEN_SSDP_TARGET="${COBBLEDEN_SSDP_TARGET:-127.0.0.1:9}"
export COBBLEDEN_PAPER_API="${COBBLEDEN_PAPER_API:-https://127.0.0.1:9}"
export COBBLEDEN_MODRINTH_API="${COBBLEDEN_MODRINTH_API:-https://127.0.0.1:9}"
export COBBLEDEN_IP_LOOKUP_URL="${COBBLEDEN_IP_LOOKUP_URL:-https://127.0.0.1:9/}"
(cd build && ctest --output-on-failure -j2 "$@")

# A short run of every fuzz target (a few seconds each) from its seeds. It
# needs clang; without it the run is skipped with a note, except under CI.
if command -v clang++ >/dev/null 2>&1 || [ -n "${CI:-}" ]; then
  scripts/fuzz.sh "${COBBLEDEN_FUZZ_SECONDS:-4}"
else
  echo "test: fuzz targets skipped: clang++ is missing" >&2
fi
