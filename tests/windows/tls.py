#!/usr/bin/env python3
"""Outbound HTTPS of the Windows build under Wine (libcurl over Schannel),
loopback only.

The Linux build's stand-ins (tests/support/standins_main.cc) serve the
PaperMC API over HTTPS with a test certificate authority. cobbleden.exe asks
them for the Paper versions twice, each a new panel:
  - trusting the test CA (COBBLEDEN_CA_FILE): the stand-in's versions come back;
  - trusting another CA only: refused, with a certificate error.
With no CA file, libcurl leaves the check to Schannel and the system's
store; Wine's Schannel accepts any chain there, so that case needs Windows.

Usage: tls.py path/to/cobbleden.exe path/to/standins
Without the stand-ins program (a Windows-only build) the test is skipped
(exit 77), except under CI, where it fails.
"""
import json
import os
import subprocess
import sys
import tempfile
import shutil

import smoke
from smoke import Panel, READY, check, fail, free_port, request, win_path

SKIP = 77


def start_standins(program):
    proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    line = proc.stdout.readline()
    if not line:
        proc.wait(30)
        fail(f"the stand-ins exited with {proc.returncode} before they started")
    return proc, json.loads(line)


def other_ca(folder):
    """A CA of its own that never signed the stand-ins' certificates."""
    key = os.path.join(folder, "other-ca.key")
    pem = os.path.join(folder, "other-ca.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", pem, "-days", "2", "-subj", "/CN=Cobbleden other test CA"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return pem


def versions_with(exe, work, name, paper_api, ca_file):
    """Starts a panel with these outbound settings; the answer of
    GET /api/paper/versions as (status, decoded body)."""
    data_dir = os.path.join(work, name)
    os.makedirs(data_dir)
    port = free_port()
    with open(os.path.join(data_dir, "config.json"), "w") as f:
        json.dump({"panelPort": port}, f)
    os.environ["COBBLEDEN_PAPER_API"] = paper_api
    os.environ["COBBLEDEN_CA_FILE"] = ca_file
    panel = Panel(exe, data_dir, os.path.join(work, name + ".out"))
    try:
        check(panel.wait_line(READY), f"{name}: no ready line: {panel.text()}")
        status, _, payload = request(port, "GET", "/api/paper/versions")
        try:
            body = json.loads(payload)
        except ValueError:
            body = {"raw": payload[:300].decode("utf-8", "replace")}
        return status, body
    finally:
        panel.stop()


def main():
    exe, standins = sys.argv[1], sys.argv[2]
    if not os.access(standins, os.X_OK):
        if os.environ.get("CI"):
            fail(f"the stand-ins program {standins} is missing (build the Linux tests first)")
        print(f"tls: skipped: no stand-ins program at {standins} (build the Linux tests first)")
        return SKIP
    exe = os.path.abspath(exe)
    os.environ["WINEDEBUG"] = "-all"
    work = tempfile.mkdtemp(prefix="cobbleden-tls-")
    proc = None
    try:
        proc, started = start_standins(standins)
        paper_api = started["paperApi"]
        host = paper_api.split("//", 1)[-1].rsplit(":", 1)[0]
        check(paper_api.startswith("https://") and host in ("localhost", "127.0.0.1"),
              f"stand-in address {paper_api} is not on loopback")
        want = started["facts"]["papermc"]["versions"]

        status, body = versions_with(exe, work, "trusted", paper_api, win_path(started["caFile"]))
        check(status == 200, f"with the test CA: {status} {body}")
        check(body.get("versions") == want, f"versions {body.get('versions')} instead of {want}")
        print("tls: HTTPS with the test CA passed (Schannel)")

        for name, ca in [("other-ca", win_path(other_ca(work)))]:
            status, body = versions_with(exe, work, name, paper_api, ca)
            error = json.dumps(body)
            check(status != 200 and "versions" not in body, f"{name}: not refused: {status} {error}")
            check(host in error and ("certificate" in error.lower() or "SEC_E_" in error),
                  f"{name}: no certificate error in {status} {error}")
            print(f"tls: {name} refused: {status} {error[:200]}")
        print(f"tls: {smoke.passed} checks passed, 0 failed")
    finally:
        if proc is not None:
            proc.stdin.close()
            try:
                proc.wait(30)
            except subprocess.TimeoutExpired:
                proc.kill()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
