#!/usr/bin/env bash
# The Windows stage of the tests: cross-builds the libraries (once per
# version, cached outside the checkout), the panel and its Windows tests,
# then runs them under Wine: the neutral unit tests, the Windows platform
# tests and the smoke test of cobbleden.exe (loopback only). Needs what
# `scripts/install-deps.sh windows` installs. Arguments go to ctest.
# Wine keeps its own prefix in build-win/wine, and its server is stopped at
# the end.
set -euo pipefail
cd "$(dirname "$0")/.."
wine64="$(command -v wine64 || echo /usr/lib/wine/wine64)"
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || [ ! -x "$wine64" ]; then
  echo "test-windows: mingw-w64 or Wine is missing (scripts/install-deps.sh windows)" >&2
  exit 1
fi
start=$(date +%s)
COBBLEDEN_BUILD_TESTS=ON scripts/build-windows.sh
built=$(date +%s)
export WINEPREFIX="$PWD/build-win/wine"
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wineserver="$(command -v wineserver || echo "$(dirname "$wine64")/wineserver")"
stop_wine() { "$wineserver" -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
status=0
# The companion jar's checks do not depend on the platform: the Linux run has
# them.
(cd build-win && ctest --output-on-failure -E '^companion_' "$@") || status=1
echo "test-windows: build $((built - start)) s, tests under Wine $(($(date +%s) - built)) s" >&2
exit "$status"
