#!/usr/bin/env python3
"""Smoke test of the Windows build under Wine, driven from the Linux side over
loopback only.

cobbleden.exe starts with a temporary data folder whose configuration names a
server folder and the stand-in java.exe (tests/windows/fake_java.cc). The
checks: the ready line; /api/status and /api/config with the security
headers; supervision of the stand-in (start, console lines on the event
stream, a command, stop, kill, a crash's exit code); a backup and a restore
of a folder with non-ASCII names; the hand-over to a running copy; the move
to another port when the panel's port is held by another program.

Usage: smoke.py path/to/cobbleden.exe path/to/java.exe
WINEPREFIX is used as given (a fresh prefix costs Wine some seconds).
"""
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
READY = "Cobbleden is ready at "
passed = 0


def fail(msg):
    print(f"smoke: FAILED: {msg}", file=sys.stderr)
    raise SystemExit(1)


def check(cond, msg):
    global passed
    if not cond:
        fail(msg)
    passed += 1


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def win_path(path):
    """The name Wine gives a Linux path (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Panel:
    """One cobbleden.exe under Wine; its output goes to a file."""

    def __init__(self, exe, data_dir, log):
        self.log = log
        self.out = open(log, "wb")
        self.proc = subprocess.Popen([WINE, exe, "-no-browser", "-data-dir", win_path(data_dir)],
                                     stdout=self.out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def text(self):
        with open(self.log, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_line(self, part, seconds=120):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if part in self.text():
                return True
            if self.proc.poll() is not None:
                return part in self.text()
            time.sleep(0.05)
        return False

    def url(self):
        for line in self.text().splitlines():
            if line.startswith(READY):
                return line[len(READY):].strip()
        return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()


def request(port, method, path, body=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    headers = {}
    data = None
    if body is not None:
        data = json.dumps(body).encode()
        headers["Content-Type"] = "application/json"
    conn.request(method, path, body=data, headers=headers)
    res = conn.getresponse()
    payload = res.read()
    conn.close()
    return res.status, {k.lower(): v for k, v in res.getheaders()}, payload


def get_json(port, path):
    status, _, payload = request(port, "GET", path)
    check(status == 200, f"GET {path}: {status} {payload[:300]!r}")
    return json.loads(payload)


def post(port, path, body=None, want=200):
    status, _, payload = request(port, "POST", path, body if body is not None else {})
    check(status == want, f"POST {path}: {status} {payload[:300]!r}")
    return json.loads(payload) if payload.startswith(b"{") else {}


class EventStream:
    """The console's event stream, read on a thread; texts gathered in order."""

    def __init__(self, port):
        self.lines = []
        self.cv = threading.Condition()
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
        self.conn.request("GET", "/api/console/events")
        self.res = self.conn.getresponse()
        check(self.res.status == 200, f"event stream: {self.res.status}")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        try:
            for raw in self.res:
                line = raw.decode("utf-8", "replace").rstrip("\r\n")
                if not line.startswith("data: "):
                    continue
                event = json.loads(line[6:])
                with self.cv:
                    self.lines.append(event.get("text", ""))
                    self.cv.notify_all()
        except (OSError, ValueError, http.client.HTTPException):
            pass

    def wait(self, part, start=0, seconds=60):
        """The index of the first line from `start` on that holds `part`."""
        deadline = time.monotonic() + seconds
        with self.cv:
            while True:
                for i in range(start, len(self.lines)):
                    if part in self.lines[i]:
                        return i
                left = deadline - time.monotonic()
                if left <= 0:
                    fail(f"no console line with {part!r}; last lines: {self.lines[-8:]}")
                self.cv.wait(left)

    def mark(self):
        with self.cv:
            return len(self.lines)

    def close(self):
        self.conn.close()


def wait_status(port, key, value, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if get_json(port, "/api/status").get(key) == value:
            return True
        time.sleep(0.2)
    return False


# Names a Windows user might give: accents, other scripts, spaces.
TREE = {
    "eula.txt": b"eula=true\n",
    "Wörld Ünïcode/région/r.0.0.mca": bytes(range(256)) * 64,
    "Wörld Ünïcode/level.dat": b"\x1f\x8b level",
    "plugins/Записки/config.yml": "name: Записки\n".encode(),
    "日本語のフォルダ/説明 ファイル.txt": "こんにちは\n".encode(),
    "café & crème.properties": b"motd=caf\xc3\xa9\n",
}


def write_tree(root):
    for rel, data in TREE.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def supervision(port):
    events = EventStream(port)
    mark = events.mark()
    started = post(port, "/api/server/start")
    check("Java started" in started.get("message", ""), f"start answer: {started}")
    events.wait("Cobbleden launched Minecraft (PID", mark)
    events.wait("Starting minecraft server version", mark)
    events.wait("stand-in server, no world", mark)  # its standard error too
    events.wait("Done (", mark)
    check(wait_status(port, "running", True), "status does not show the server running")
    mark = events.mark()
    post(port, "/api/server/command", {"command": "list"})
    events.wait("There are 0 of a max of 20 players online", mark)

    mark = events.mark()
    post(port, "/api/server/stop")
    events.wait("Stopping server", mark)
    events.wait("Minecraft server stopped.", mark)
    check(wait_status(port, "running", False), "still running after stop")

    mark = events.mark()
    post(port, "/api/server/start")
    events.wait("Done (", mark)
    mark = events.mark()
    post(port, "/api/server/kill")
    events.wait("Minecraft stopped", mark)
    check(wait_status(port, "running", False), "still running after kill")

    mark = events.mark()
    post(port, "/api/server/start")
    events.wait("Done (", mark)
    mark = events.mark()
    post(port, "/api/server/command", {"command": "crash"})
    events.wait("Minecraft stopped unexpectedly: exit status 3", mark)
    check(wait_status(port, "running", False), "still running after the crash")
    check(get_json(port, "/api/status").get("lastExitError") == "exit status 3", "last exit error")
    events.close()
    print("smoke: supervision of the stand-in java.exe passed")


def backup_and_restore(port, server_dir, data_dir):
    made = post(port, "/api/backups/create", {"label": "smoke"})
    name = made.get("name", "")
    check(name.endswith(".zip"), f"backup answer: {made}")
    listed = [b["name"] for b in get_json(port, "/api/backups")["backups"]]
    check(name in listed, f"{name} not listed in {listed}")
    archive = None
    for dirpath, _, files in os.walk(data_dir):
        if name in files:
            archive = os.path.join(dirpath, name)
    check(archive is not None, f"{name} not found under the data folder")
    with zipfile.ZipFile(archive) as z:
        check(z.testzip() is None, "the archive's checksums do not match")
        entries = set(z.namelist())
        for rel, data in TREE.items():
            check(rel in entries, f"{rel!r} missing from the archive: {sorted(entries)}")
            check(z.read(rel) == data, f"{rel!r} differs in the archive")

    # Change the folder, then restore: the backup's content comes back.
    shutil.rmtree(os.path.join(server_dir, "日本語のフォルダ"))
    with open(os.path.join(server_dir, "Wörld Ünïcode/level.dat"), "wb") as f:
        f.write(b"changed")
    with open(os.path.join(server_dir, "new ünïcode.txt"), "wb") as f:
        f.write(b"made after the backup")
    answer = post(port, "/api/backups/restore", {"name": name})
    check("Backup restored" in answer.get("message", ""), f"restore answer: {answer}")
    for rel, data in TREE.items():
        path = os.path.join(server_dir, rel)
        check(os.path.isfile(path), f"{rel!r} not restored")
        with open(path, "rb") as f:
            check(f.read() == data, f"{rel!r} restored with other content")
    check(not os.path.exists(os.path.join(server_dir, "new ünïcode.txt")),
          "a file made after the backup survived the restore")
    print("smoke: backup and restore with non-ASCII names passed")


def main():
    exe, java = (os.path.abspath(a) for a in sys.argv[1:3])
    os.environ["WINEDEBUG"] = "-all"
    work = tempfile.mkdtemp(prefix="cobbleden-smoke-")
    panels = []
    holder = None
    try:
        # Spaces and non-ASCII letters in every path the panel is given.
        root = os.path.join(work, "Dossier spécial")
        data_dir = os.path.join(root, "data")
        server_dir = os.path.join(root, "Mon serveur")
        java_dir = os.path.join(root, "Java ü")
        os.makedirs(data_dir)
        os.makedirs(server_dir)
        os.makedirs(java_dir)
        shutil.copy(java, os.path.join(java_dir, "java.exe"))
        write_tree(server_dir)
        with open(os.path.join(server_dir, "server.jar"), "wb") as f:
            f.write(b"PK" + b"\0" * 4096)  # the stand-in never reads it
        port = free_port()
        config = {
            "firstRunDone": True,
            "serverDir": win_path(server_dir),
            "jarFile": "server.jar",
            "javaPath": win_path(os.path.join(java_dir, "java.exe")),
            "minMemoryMB": 512,
            "maxMemoryMB": 512,
            "serverPort": free_port(),
            "panelPort": port,
            "shutdownTimeoutSec": 20,
            "autoRestart": False,
        }
        with open(os.path.join(data_dir, "config.json"), "w") as f:
            json.dump(config, f)

        start = time.monotonic()
        first = Panel(exe, data_dir, os.path.join(work, "out1"))
        panels.append(first)
        check(first.wait_line(READY), f"no ready line: {first.text()}")
        ready_ms = (time.monotonic() - start) * 1000
        url = first.url()
        check(url == f"http://127.0.0.1:{port}", f"ready at {url}, not on port {port}")
        print(f"smoke: ready at {url} after {ready_ms:.0f} ms (Wine start-up included)")

        status, headers, payload = request(port, "GET", "/api/status")
        check(status == 200, f"status: {status}")
        for name, value in [("x-content-type-options", "nosniff"), ("x-frame-options", "DENY"),
                            ("referrer-policy", "no-referrer"), ("cache-control", "no-store")]:
            check(headers.get(name) == value, f"header {name}: {headers.get(name)!r}")
        st = json.loads(payload)
        check(st.get("platform") == "windows", f"platform: {st.get('platform')!r}")
        check(st.get("running") is False, "a server runs before any start")
        cfg = get_json(port, "/api/config")
        check(cfg.get("serverDir") == config["serverDir"], f"config serverDir: {cfg.get('serverDir')!r}")
        print("smoke: status, config and security headers passed")

        supervision(port)
        backup_and_restore(port, server_dir, data_dir)

        # A second copy finds the first and hands over.
        second = Panel(exe, data_dir, os.path.join(work, "out2"))
        panels.append(second)
        try:
            second.proc.wait(120)
        except subprocess.TimeoutExpired:
            fail("the second copy did not end")
        check(f"Cobbleden is already running at {url}" in second.text(), f"no hand-over: {second.text()}")
        print("smoke: hand-over to the running copy passed")

        # With the panel's port held by another program, the panel moves to
        # a free port nearby.
        first.stop()
        holder = socket.socket()
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # past TIME_WAIT only
        # Wine's server closes the ended program's socket a moment later.
        deadline = time.monotonic() + 30
        while True:
            try:
                holder.bind(("127.0.0.1", port))
                break
            except OSError:
                if time.monotonic() > deadline:
                    fail(f"port {port} still taken after the first copy ended")
                time.sleep(0.1)
        holder.listen(1)
        third = Panel(exe, data_dir, os.path.join(work, "out3"))
        panels.append(third)
        check(third.wait_line(READY), f"after the port was taken: {third.text()}")
        check("was already in use by another program" in third.text(), f"no port move: {third.text()}")
        moved = third.url()
        check(moved is not None and moved != url, f"took the held port: {moved}")
        print(f"smoke: port fallback passed ({moved})")
        print(f"smoke: {passed} checks passed, 0 failed")
    finally:
        for p in panels:
            p.stop()
        if holder is not None:
            holder.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
