#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the panel and starts it with its
# default data folder. Options are passed on (for example --no-browser).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/cobbleden "$@"
