#!/bin/sh
# Fails when an include reaches upward across the layers of src/:
#   api/            handlers; may include everything below it
#   panel/          the application object and start-up; never api/
#   domain folders  (every other folder) plain functions and types; never
#                   api/, panel/ or the HTTP server layer's request,
#                   response and routing headers
#   base/, platform/, http/  the foundation; only each other
# Usage: check_layering.sh <src folder>
set -u
src=${1:?usage: check_layering.sh <src folder>}
cd "$src" || exit 2

failures=0
fail() {
  echo "layering: $1" >&2
  failures=$((failures + 1))
}

# The HTTP layer's headers that only handlers and the application may see.
server_http='http/(api|request|response|router|server|security|static_files|embedded_files)\.h'

for dir in */; do
  dir=${dir%/}
  case "$dir" in
    api|web) continue ;;
  esac
  files=$(find "$dir" -type f \( -name '*.h' -o -name '*.cc' \))
  [ -n "$files" ] || continue
  # "path:line:#include "x/y.h"" for every project include.
  includes=$(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' $files)
  [ -n "$includes" ] || continue
  case "$dir" in
    base|platform|http)
      bad=$(printf '%s\n' "$includes" | grep -vE '#[[:space:]]*include[[:space:]]*"(base|platform|http)/')
      [ -z "$bad" ] || fail "$dir/ may include only base/, platform/ and http/:
$bad"
      ;;
    panel)
      bad=$(printf '%s\n' "$includes" | grep -E '"api/')
      [ -z "$bad" ] || fail "panel/ must not include the handler layer api/:
$bad"
      ;;
    *)
      bad=$(printf '%s\n' "$includes" | grep -E "\"(api/|panel/|$server_http)")
      [ -z "$bad" ] || fail "$dir/ is a domain folder and must not include api/, panel/ or the HTTP server layer:
$bad"
      ;;
  esac
done

if [ "$failures" -ne 0 ]; then
  echo "layering: $failures folder(s) reach upward" >&2
  exit 1
fi
echo "layering: ok"
