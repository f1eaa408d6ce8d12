#!/usr/bin/env python3
"""Backup size and time of cobbleden.exe under Wine against `zip -6 -r` on
the same server folder (for information: Wine's file calls are not
Windows'). Loopback only.

Usage: bench/windows_backup.py build-win/cobbleden.exe <server folder>
(for example a fixture of /work/shared/bench/make_server_fixture.py).
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "windows"))
import smoke  # noqa: E402


def main():
    exe, server = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.environ["WINEDEBUG"] = "-all"
    work = tempfile.mkdtemp(prefix="cobbleden-winbench-")
    data = os.path.join(work, "data")
    os.makedirs(data)
    port = smoke.free_port()
    with open(os.path.join(data, "config.json"), "w") as f:
        json.dump({"firstRunDone": True, "serverDir": smoke.win_path(server), "panelPort": port}, f)
    panel = smoke.Panel(exe, data, os.path.join(work, "out"))
    try:
        if not panel.wait_line(smoke.READY):
            raise SystemExit("no ready line: " + panel.text())
        t0 = time.monotonic()
        made = smoke.post(port, "/api/backups/create", {"label": "bench"})
        panel_s = time.monotonic() - t0
        size = next(os.path.getsize(os.path.join(d, made["name"]))
                    for d, _, files in os.walk(data) if made["name"] in files)
    finally:
        panel.stop()
    ref = os.path.join(work, "ref.zip")
    t0 = time.monotonic()
    subprocess.run(["zip", "-6", "-r", "-q", ref, "."], cwd=server, check=True)
    zip_s = time.monotonic() - t0
    ref_size = os.path.getsize(ref)
    print(f"panel under Wine: {size} bytes in {panel_s:.1f} s; zip -6: {ref_size} bytes in {zip_s:.1f} s; "
          f"size ratio {size / ref_size:.3f}, time ratio {panel_s / zip_s:.2f}; "
          f"load {open('/proc/loadavg').read().split()[:3]}")
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
