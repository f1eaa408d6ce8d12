#!/usr/bin/env bash
# Runs the crash-consistency test (tests/crash_consistency_test.cc) for as
# many rounds as asked: the panel is killed with SIGKILL at random moments
# of its writing work and checked after each restart. The test command runs
# 200 rounds; this runs longer, on an already built folder.
#
#   scripts/crash.sh [rounds] [seed] [build folder]
#     e.g. scripts/crash.sh 2000            (a new seed, printed)
#          scripts/crash.sh 2000 12345      (repeats a run)
#          scripts/crash.sh 500 '' build-fuzz   (under the sanitizers)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-2000}"
seed="${2:-}"
dir="${3:-build}"
if [ ! -x "$dir/integration_tests" ]; then
  echo "crash: $dir/integration_tests is not built (scripts/build.sh builds it)" >&2
  exit 1
fi
export COBBLEDEN_SSDP_TARGET="${COBBLEDEN_SSDP_TARGET:-127.0.0.1:9}"
export COBBLEDEN_IP_LOOKUP_URL="${COBBLEDEN_IP_LOOKUP_URL:-https://127.0.0.1:9/}"
COBBLEDEN_CRASH_ROUNDS="$rounds" COBBLEDEN_CRASH_SEED="$seed" \
  exec "$dir/integration_tests" --gtest_filter='CrashConsistency.*'
