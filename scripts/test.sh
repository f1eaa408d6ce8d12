#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test:
# unit and integration tests (the panel over real HTTP with loopback
# stand-ins, and the crash-consistency rounds) on the sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer, scripts/sanitize.sh), the
# browser tests (headless Chromium) on the ordinary build, and a short run
# of every fuzz target. Arguments go to ctest (for example -R Backup).
#
# The Windows stage (scripts/test-windows.sh: the cross-built panel, its unit
# tests, a smoke test and an HTTPS test under Wine) runs by default;
# COBBLEDEN_WINDOWS=0 leaves it out. Its build (on a fresh machine the
# libraries too, cached in ~/.cache/cobbleden-win afterwards) starts at once
# in the background at the lowest priority and takes the cores the Linux part
# leaves idle; its log is test-artifacts/windows-build.log. On a fresh 2-core
# machine with nothing cached the whole command, this stage included, takes
# about 20 minutes.
windows_stage="${COBBLEDEN_WINDOWS:-1}"
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$windows_stage" = 1 ]; then
  scripts/install-deps.sh windows
else
  scripts/install-deps.sh
fi
win_build=""
if [ "$windows_stage" = 1 ]; then
  mkdir -p test-artifacts
  # A session of its own, so that an early end of this script stops it whole.
  COBBLEDEN_BUILD_TESTS=ON setsid nice -n 19 scripts/build-windows.sh \
    >test-artifacts/windows-build.log 2>&1 </dev/null &
  win_build=$!
  trap '[ -z "$win_build" ] || kill -- -"$win_build" 2>/dev/null || true' EXIT
fi
# The ordinary build: the panel the browser tests drive, and every test
# compiled with warnings as errors.
COBBLEDEN_BUILD_TESTS=ON scripts/build.sh
# Every outside address points at loopback for the whole run, whatever a
# test forgets to set.
export COBBLEDEN_SSDP_TARGET="${COBBLEDEN_SSDP_TARGET:-127.0.0.1:9}"
export COBBLEDEN_PAPER_API="${COBBLEDEN_PAPER_API:-https://127.0.0.1:9}"
export COBBLEDEN_MODRINTH_API="${COBBLEDEN_MODRINTH_API:-https://127.0.0.1:9}"
export COBBLEDEN_IP_LOOKUP_URL="${COBBLEDEN_IP_LOOKUP_URL:-https://127.0.0.1:9/}"

status=0
# The browser tests on the ordinary build run in the background from here,
# beside the sanitizer build below (which compiles at a lower priority):
# they mostly wait on pages, panels and game servers, so the two overlap
# well. Their report is printed when they end.
browser_log=build/browser-tests.log
(cd build && ctest --output-on-failure -L browser "$@") >"$browser_log" 2>&1 &
browser_pid=$!
trap 'kill "$browser_pid" 2>/dev/null || true' INT TERM
# Unit and integration tests under the sanitizers. Without clang (only on a
# machine that skipped the dependencies) they run on the ordinary build,
# except under CI.
if command -v clang++ >/dev/null 2>&1 || [ -n "${CI:-}" ]; then
  scripts/sanitize.sh asan -LE browser "$@" || status=1
else
  echo "test: clang++ is missing: unit and integration tests run without sanitizers" >&2
  (cd build && ctest --output-on-failure -j2 -LE browser "$@") || status=1
fi
# The browser tests started above.
wait "$browser_pid" || status=1
trap - INT TERM
cat "$browser_log"

# A short run of every fuzz target (a few seconds each) from its seeds, in
# the sanitizer build above. It needs clang; without it the run is skipped
# with a note, except under CI.
if command -v clang++ >/dev/null 2>&1 || [ -n "${CI:-}" ]; then
  scripts/fuzz.sh "${COBBLEDEN_FUZZ_SECONDS:-4}" || status=1
else
  echo "test: fuzz targets skipped: clang++ is missing" >&2
fi

# The Windows stage. When it is on, a failure to build or run it fails the
# whole run; it is never skipped.
if [ "$windows_stage" = 1 ]; then
  echo "test: Windows stage: cross-build and tests under Wine" >&2
  win_built=0
  wait "$win_build" || win_built=$?
  win_build=""
  if [ "$win_built" != 0 ]; then
    tail -n 40 test-artifacts/windows-build.log >&2
    echo "test: Windows stage FAILED: its build failed (test-artifacts/windows-build.log)" >&2
    status=1
  elif ! scripts/test-windows.sh "$@"; then
    echo "test: Windows stage FAILED" >&2
    status=1
  fi
else
  echo "test: Windows stage not run (COBBLEDEN_WINDOWS=$windows_stage)" >&2
fi
exit "$status"
