#!/usr/bin/env bash
# Runs the browser tests against the panel binary given as $1 (default:
# build/cobbleden). Screenshots land in test-artifacts/screenshots/.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ $# -ge 1 ]; then COBBLEDEN_BIN="$(realpath "$1")"; export COBBLEDEN_BIN; shift; fi
exec node "$here/run.js" "$@"
