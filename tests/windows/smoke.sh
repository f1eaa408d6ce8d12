#!/usr/bin/env bash
# Smoke test of the Windows build under Wine: cobbleden.exe starts with a
# temporary data folder and prints its ready line; the Linux side asks it
# for /api/status and /api/config over loopback and checks the security
# headers; a second copy hands over to the running one; with the panel port
# taken, a third copy moves to another port. Loopback only.
# Usage: tests/windows/smoke.sh build-win/cobbleden.exe
set -euo pipefail
exe="$(realpath "${1:?usage: smoke.sh path/to/cobbleden.exe}")"
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
export WINEDEBUG=-all
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "smoke: $*" >&2
  exit 1
}

# Waits for a line matching $2 in file $1 (at most $3 seconds).
wait_line() {
  for _ in $(seq 1 "$(($3 * 10))"); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

start=$(date +%s%N)
"$wine" "$exe" -no-browser -data-dir "$work/data" >"$work/out1" 2>&1 &
pids+=($!)
wait_line "$work/out1" "Cobbleden is ready at" 120 || fail "no ready line: $(cat "$work/out1")"
ready_ms=$((($(date +%s%N) - start) / 1000000))
url="$(grep -o 'http://127.0.0.1:[0-9]*' "$work/out1" | head -n1)"
echo "smoke: ready at $url after ${ready_ms} ms (Wine start-up included)"

curl -sS -D "$work/h" -o "$work/status" "$url/api/status"
grep -q '^HTTP/1.1 200' "$work/h" || fail "status: $(head -n1 "$work/h")"
grep -qi '^X-Content-Type-Options: nosniff' "$work/h" || fail "security headers missing"
grep -q '"os":"windows"' "$work/status" || fail "status does not name windows: $(head -c 300 "$work/status")"
curl -sS -o "$work/config" -w '%{http_code}' "$url/api/config" | grep -q 200 || fail "config"

# A second copy finds the first and hands over.
"$wine" "$exe" -no-browser -data-dir "$work/data" >"$work/out2" 2>&1 || true
grep -q "Cobbleden is already running at $url" "$work/out2" || fail "no hand-over: $(cat "$work/out2")"

# With the panel's port held by another program, the panel moves to a free
# port nearby.
port="${url##*:}"
kill "${pids[0]}"
wait "${pids[0]}" 2>/dev/null || true
python3 -c 'import socket,sys,time
s=socket.socket(); s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(1); time.sleep(300)' "$port" &
pids+=($!)
sleep 1
"$wine" "$exe" -no-browser -data-dir "$work/data" >"$work/out3" 2>&1 &
pids+=($!)
wait_line "$work/out3" "Cobbleden is ready at" 120 || fail "after the port was taken: $(cat "$work/out3")"
grep -q "was already in use by another program" "$work/out3" || fail "no port move: $(cat "$work/out3")"
if grep -q "ready at http://127.0.0.1:$port\$" "$work/out3"; then fail "took the held port"; fi
echo "smoke: 4 passed, 0 failed"
