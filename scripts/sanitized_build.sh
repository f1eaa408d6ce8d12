# Sourced by scripts/sanitize.sh and scripts/fuzz.sh: configures a clang
# build folder with sanitizers, the same way for both, so that they share it.
#
#   configure_sanitized_build DIR asan|tsan
#
# asan: AddressSanitizer + UndefinedBehaviorSanitizer with the fuzz targets
# and the tests. tsan: ThreadSanitizer with the tests. Warnings are not
# errors here; the ordinary test build (build/) treats them so.
configure_sanitized_build() {
  local dir="$1" kind="$2"
  if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ is missing (scripts/install-deps.sh installs it)" >&2
    return 1
  fi
  local flags=(-DCOBBLEDEN_BUILD_TESTS=ON -DCOBBLEDEN_WERROR=OFF)
  case "$kind" in
    asan) flags+=(-DCOBBLEDEN_FUZZ=ON -DCOBBLEDEN_TSAN=OFF) ;;
    tsan) flags+=(-DCOBBLEDEN_FUZZ=OFF -DCOBBLEDEN_TSAN=ON) ;;
  esac
  local want="${flags[*]}"
  if [ -f "$dir/build.ninja" ] && [ "$(cat "$dir/.sanitized-flags" 2>/dev/null)" = "$want" ]; then
    return 0
  fi
  cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" \
    $(command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache) >/dev/null
  echo "$want" >"$dir/.sanitized-flags"
}
