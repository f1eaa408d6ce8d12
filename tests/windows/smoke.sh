#!/usr/bin/env bash
# Smoke test of the Windows build under Wine (see smoke.py for what it
# checks). Loopback only.
# Usage: tests/windows/smoke.sh build-win/cobbleden.exe build-win/fake_java/java.exe
set -euo pipefail
exec python3 "$(dirname "$0")/smoke.py" "${1:?usage: smoke.sh cobbleden.exe java.exe}" "${2:?usage: smoke.sh cobbleden.exe java.exe}"
