#!/usr/bin/env bash
# Smoke test of the fake Paper server: start-up, the list ping, console commands and a clean stop.
# Usage: smoke_test.sh <server.jar> [sample-plugin.jar]
# Runs in a temporary folder on a free loopback port; needs java and python3.
set -euo pipefail

jar=$(realpath "${1:?usage: smoke_test.sh <server.jar> [sample-plugin.jar]}")
plugin=${2:+$(realpath "$2")}
work=$(mktemp -d)
pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
fail() {
  echo "FAIL: $*" >&2
  echo "--- console ---" >&2; cat "$work/out.txt" >&2 || true
  echo "--- stderr ---" >&2; cat "$work/err.txt" >&2 || true
  echo "$passed passed, 1 failed"
  exit 1
}
ok() { passed=$((passed + 1)); echo "ok - $*"; }

# Waits (bounded) until the console holds a line containing the fixed text.
wait_for() {
  local text=$1
  for _ in $(seq 1 600); do
    grep -qF -- "$text" "$work/out.txt" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || fail "server exited while waiting for: $text"
    sleep 0.1
  done
  fail "no console line containing: $text"
}

cat > "$work/ping.py" <<'PY'
# Java-edition list ping against 127.0.0.1: prints the status JSON, then "pong <n>".
# With "garbage", sends bytes that are no packet and prints "closed" when the server hangs up.
import json, socket, struct, sys

def varint(n):
    out = b""
    while True:
        b, n = n & 0x7F, n >> 7
        out += bytes([b | (0x80 if n else 0)])
        if not n:
            return out

def read_varint(f):
    n = 0
    for i in range(5):
        b = f.read(1)
        if not b:
            raise EOFError("connection closed")
        n |= (b[0] & 0x7F) << (7 * i)
        if not b[0] & 0x80:
            return n
    raise ValueError("varint too big")

port = int(sys.argv[1])
s = socket.create_connection(("127.0.0.1", port), timeout=10)
if len(sys.argv) > 2 and sys.argv[2] == "garbage":
    s.sendall(b"\xff\xff\xff\xff\xff\x01")
    print("closed" if s.recv(16) == b"" else "answered")
    sys.exit(0)
host = b"127.0.0.1"
body = b"\x00" + varint(765) + varint(len(host)) + host + struct.pack(">H", port) + b"\x01"
s.sendall(varint(len(body)) + body + b"\x01\x00")
f = s.makefile("rb")
read_varint(f)
if read_varint(f) != 0:
    raise SystemExit("status packet id is not 0")
status = json.loads(f.read(read_varint(f)).decode("utf-8"))
print(json.dumps(status, sort_keys=True, ensure_ascii=False))
s.sendall(b"\x09\x01" + struct.pack(">q", 1234567890123))
read_varint(f)
if read_varint(f) != 1:
    raise SystemExit("pong packet id is not 1")
print("pong", struct.unpack(">q", f.read(8))[0])
PY

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'server-port=%s\nmotd=Smoke \\u00e9 test\nmax-players=7\n' "$port" > "$work/server.properties"
echo "eula=true" > "$work/eula.txt"
if [[ -n "$plugin" ]]; then mkdir -p "$work/plugins" && cp "$plugin" "$work/plugins/"; fi

mkfifo "$work/in.fifo"
# Started as the panel starts it: without a UTF-8 locale, but with the options that make the JVM's
# console UTF-8.
utf8_options=(-Dfile.encoding=UTF-8 -Dsun.stdout.encoding=UTF-8 -Dsun.stderr.encoding=UTF-8
              -Dstdout.encoding=UTF-8 -Dstderr.encoding=UTF-8 -Dstdin.encoding=UTF-8)
(cd "$work" && LANG=C LC_ALL=C exec java -Xms64M -Xmx256M "${utf8_options[@]}" -jar "$jar" nogui \
   <in.fifo >out.txt 2>err.txt) &
pid=$!
exec 3>"$work/in.fifo"

wait_for 'For help, type "help"'
grep -qE '^\[[0-9]{2}:[0-9]{2}:[0-9]{2} INFO\]: Done \([0-9]+\.[0-9]{3}s\)! For help, type "help"$' "$work/out.txt" \
  || fail "Done line is not in Paper's form"
ok "starts and prints the Done line"

status=$(python3 "$work/ping.py" "$port") || fail "list ping failed"
grep -qF '"name": "Paper 1.21.4", "protocol": 769' <<<"$status" || fail "version in status: $status"
grep -qF '"max": 7, "online": 0, "sample": []' <<<"$status" || fail "players in status: $status"
grep -qF '"text": "Smoke é test"' <<<"$status" || fail "motd in status: $status"
grep -qx 'pong 1234567890123' <<<"$status" || fail "ping not echoed: $status"
ok "answers the list ping and echoes the ping"

[[ $(python3 "$work/ping.py" "$port" garbage) == closed ]] || fail "garbage was not answered by closing"
python3 "$work/ping.py" "$port" >/dev/null || fail "list ping failed after garbage"
ok "closes a connection that sends garbage and keeps serving"

echo "tps" >&3
wait_for 'TPS from last 1m, 5m, 15m: §a20.0§6, §a20.0§6, §a20.0'
echo "/mspt" >&3
wait_for '§6Server tick times §e(§7avg§e/§7min§e/§7max§e)§6 from last 5s§7,§6 10s§7,§6 1m§e:'
wait_for '§6◴ §a1.2§7/§a0.5§7/§a3.4§e, §a1.1§7/§a0.5§7/§a3.4§e, §a1.0§7/§a0.4§7/§a5.0'
ok "answers tps and mspt"

echo "nosuchcommand --x" >&3
wait_for 'INFO]: nosuchcommand --x<--[HERE]'
grep -qF 'INFO]: Unknown or incomplete command, see below for error' "$work/out.txt" || fail "unknown-command line"
echo "say hello there" >&3
wait_for 'INFO]: [Server] hello there'
ok "complains about an unknown command and answers say"

if [[ -n "$plugin" ]]; then
  wait_for '[FakeSample] Timer ran 3 times on the server thread'
  grep -qF 'INFO]: [FakeSample] Enabling FakeSample v1.0' "$work/out.txt" || fail "plugin enable line"
  grep -qF 'INFO]: [FakeSample] Hello from the sample plugin' "$work/out.txt" || fail "plugin config default"
  [[ -f "$work/plugins/FakeSample/config.yml" ]] || fail "default config not saved"
  ok "loads and enables the sample plugin, which runs on the server thread"
fi

echo "stop" >&3
code=0
wait "$pid" || code=$?
pid=""
[[ $code -eq 0 ]] || fail "exit code $code after stop"
for line in 'Stopping the server' 'Stopping server' 'Saving players' 'Saving worlds' 'Closing Server'; do
  grep -qF "INFO]: $line" "$work/out.txt" || fail "no stop line: $line"
done
if [[ -n "$plugin" ]]; then
  grep -qF 'INFO]: [FakeSample] Disabling FakeSample v1.0' "$work/out.txt" || fail "plugin disable line"
fi
if python3 "$work/ping.py" "$port" >/dev/null 2>&1; then fail "ping port still open after stop"; fi
ok "stops on the stop command with exit code 0 and closes the ping port"

grep -qF 'INFO]: Starting minecraft server version 1.21.4' "$work/logs/latest.log" || fail "latest.log lacks the version line"
cmp -s "$work/out.txt" "$work/logs/latest.log" || fail "latest.log differs from the console"
[[ -s "$work/config/paper-global.yml" ]] || fail "config/paper-global.yml not written"
[[ ! -s "$work/err.txt" ]] || fail "unexpected standard error output"
ok "writes logs/latest.log and config/paper-global.yml"

echo "$passed passed, 0 failed"
