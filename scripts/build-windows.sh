#!/usr/bin/env bash
# Cross-compiles the panel for 64-bit Windows into build-win/cobbleden.exe:
# one statically linked executable, no DLL beside it. The libraries come
# from scripts/build-windows-deps.sh (built once per version, cached outside
# the checkout). COBBLEDEN_BUILD_TESTS=ON/OFF as for scripts/build.sh; with
# tests, build-win/unit_tests.exe runs under Wine (ctest in build-win).
# The heavy work runs at the lowest priority; COBBLEDEN_WIN_JOBS sets the
# parallelism (default 2). Targets may be named as arguments (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${COBBLEDEN_WIN_JOBS:-2}"
prefixes="$(scripts/build-windows-deps.sh | tail -n1)"

# pkg-config sees the cross-built libraries only, never the host's.
pc_dirs=""
IFS=';' read -r -a list <<<"$prefixes"
for p in "${list[@]}"; do
  for d in "$p/lib/pkgconfig" "$p/share/pkgconfig"; do
    [ -d "$d" ] && pc_dirs="${pc_dirs:+$pc_dirs:}$d"
  done
done
export PKG_CONFIG_LIBDIR="$pc_dirs"
export PKG_CONFIG_PATH=""

want="${COBBLEDEN_BUILD_TESTS:-}"
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The build uses precompiled headers (cmake/windows_build.cmake), which ccache
# caches only when told that their macros and times may be taken as they are.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros"
if [ ! -f build-win/build.ninja ] || [ -n "$want" ]; then
  cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH="$prefixes" "${launcher[@]}" \
    -DCOBBLEDEN_BUILD_TESTS="${want:-ON}" >/dev/null
fi
nice -n 19 ninja -C build-win -j"$jobs" "$@"
