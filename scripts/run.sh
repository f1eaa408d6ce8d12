#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the panel and starts it with its
# default data folder. Options are passed on (for example --no-browser).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# A first build here leaves the tests out; a build folder that has them
# keeps them.
[ -f build/build.ninja ] || export COBBLEDEN_BUILD_TESTS=OFF
scripts/build.sh
exec build/cobbleden "$@"
