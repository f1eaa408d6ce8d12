#!/usr/bin/env bash
# Builds the tests with clang's sanitizers and runs them.
#
#   scripts/sanitize.sh asan [ctest arguments...]
#     AddressSanitizer + UndefinedBehaviorSanitizer, in build-fuzz/: the very
#     build the fuzz targets use (scripts/fuzz.sh), with the tests added, so
#     the library is compiled once for both. scripts/test.sh runs the unit
#     and integration tests here (ctest -LE browser).
#
#   scripts/sanitize.sh tsan [ctest arguments...]
#     ThreadSanitizer, in build-tsan/. Not part of the test command (a whole
#     extra build); by default it runs the tests of the concurrent parts:
#     process supervision, the event hub and console streams, the archive
#     writer and reader (backups, verification, restore, world import), the
#     background loops (operations and automation loops, host figures
#     refresher, figure history sampler, companion presence), the progress
#     registry, the HTTP server's connection threads and crash rounds.
#
# Every sanitizer report, from the test programs and from every panel,
# stand-in or helper they start, is written under <build>/sanitizer-logs/;
# the run fails when any report is there, even if the test that caused it
# passed (a panel process killed on purpose cannot fail its test).
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-}"
shift || true

. scripts/sanitized_build.sh

case "$kind" in
  asan)
    dir=build-fuzz
    configure_sanitized_build "$dir" asan
    nice ninja -C "$dir"
    ;;
  tsan)
    dir=build-tsan
    configure_sanitized_build "$dir" tsan
    nice ninja -C "$dir" -j2 cobbleden standins unit_tests integration_tests
    if (($# == 0)); then
      # Grouped by part: supervision and the console; archives, backups,
      # restore and world import; the background loops and what they feed;
      # the HTTP server's connection threads and panels served concurrently
      # (status polls beside a hanging ping, progress polls beside a backup,
      # parallel plugin look-ups, catalog installs); crash rounds.
      set -- -R '^(EventHub|ConsoleStream|ChildProcess|RunCaptured|ProcessTest|Supervision|AutomaticStart|'\
'BackupTest|DeflateTest|RestoreTest|VerifyTest|ZipReaderTest|ZipWriterTest|VerifiedBackupTest|ProBackups[A-Za-z]*|WorldImport|BackupRoutesTest|WhileRunning|ProToolsTest|'\
'OpsLoopTest|OpsSamples|AutomationLoopTest|AutomationRunning|StatsCache|SystemStats|FigureHistory|ProgressRegistry|PresenceTest|BridgeTest|ProApiRunning|'\
'ConnectionGate|Server|HttpFrameTest|Status|StartupTest|PluginUpdatesTest|CatalogTest|'\
'CrashConsistency)\.'
    fi
    # Fewer crash rounds: every panel start is slow under this sanitizer.
    export COBBLEDEN_CRASH_ROUNDS="${COBBLEDEN_CRASH_ROUNDS:-40}"
    ;;
  *)
    echo "usage: scripts/sanitize.sh asan|tsan [ctest arguments...]" >&2
    exit 2
    ;;
esac

logs="$PWD/$dir/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"
supp="$PWD/scripts/sanitizer-suppressions"
export ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1:abort_on_error=0:allow_user_segv_handler=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.txt:print_suppressions=0"
# Only for the asan build: ThreadSanitizer reads UBSAN_OPTIONS too and
# would take its log_path and name its reports ubsan.*.
if [ "$kind" = asan ]; then
  export UBSAN_OPTIONS="log_path=$logs/ubsan:print_stacktrace=1:halt_on_error=1"
fi
export TSAN_OPTIONS="log_path=$logs/tsan:suppressions=$supp/tsan.txt:second_deadlock_stack=1:halt_on_error=0"
# Every outside address points at loopback, whatever a test forgets to set.
export COBBLEDEN_SSDP_TARGET="${COBBLEDEN_SSDP_TARGET:-127.0.0.1:9}"
export COBBLEDEN_PAPER_API="${COBBLEDEN_PAPER_API:-https://127.0.0.1:9}"
export COBBLEDEN_MODRINTH_API="${COBBLEDEN_MODRINTH_API:-https://127.0.0.1:9}"
export COBBLEDEN_IP_LOOKUP_URL="${COBBLEDEN_IP_LOOKUP_URL:-https://127.0.0.1:9/}"

status=0
(cd "$dir" && ctest --output-on-failure -j2 "$@") || status=$?

reports=$(find "$logs" -type f -size +0 | sort)
if [ -n "$reports" ]; then
  echo "sanitize: $kind reports in $logs:" >&2
  for r in $reports; do
    echo "==== $r" >&2
    head -n 60 "$r" >&2
  done
  status=1
fi
exit "$status"
