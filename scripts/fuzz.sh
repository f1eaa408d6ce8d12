#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for the given
# number of seconds (default 60), starting from its seed corpus in
# fuzz/corpus/<name>/ (for the target <name>_fuzz). New inputs found go to build-fuzz/corpus/<target>/
# (the seeds in the repository stay as they are); a crash stops with the
# failing input saved in build-fuzz/crashes/.
#
#   scripts/fuzz.sh [seconds] [target...]     e.g. scripts/fuzz.sh 5 zip_fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

# build-fuzz/ is shared with the sanitizer build of the tests
# (scripts/sanitize.sh asan), configured the same way.
. scripts/sanitized_build.sh
configure_sanitized_build build-fuzz asan || { echo "fuzz: cannot configure build-fuzz" >&2; exit 1; }
nice ninja -C build-fuzz fuzz

targets=("$@")
if ((${#targets[@]} == 0)); then
  for src in fuzz/*_fuzz.cc; do targets+=("$(basename "$src" .cc)"); done
fi

mkdir -p build-fuzz/crashes
status=0
printf '%-16s %10s %8s %8s\n' target executions cov features
for t in "${targets[@]}"; do
  work="build-fuzz/corpus/$t"
  mkdir -p "$work"
  log="build-fuzz/$t.log"
  # Leak checks are off: the loopback targets keep a server running for the
  # whole process on purpose.
  if ! "build-fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -detect_leaks=0 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$t-" "$work" "fuzz/corpus/${t%_fuzz}" >"$log" 2>&1; then
    echo "fuzz: $t failed; see $log and build-fuzz/crashes/" >&2
    tail -n 40 "$log" >&2
    status=1
    continue
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  done_line=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  printf '%-16s %10s %8s %8s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}"
done
exit "$status"
