// Small helpers shared by the browser benchmarks: a scratch folder and child
// processes that go away when the benchmark exits, and a free loopback port.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');

// A new scratch folder named after `prefix`, and the list of child processes
// to stop; both are cleaned up on exit.
function scratchAndChildren(prefix) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const children = [];
  process.on('exit', () => {
    for (const c of children) if (c.exitCode === null) c.kill('SIGTERM');
    fs.rmSync(scratch, {recursive: true, force: true});
  });
  return {scratch, children};
}

// A loopback TCP port that was free a moment ago.
function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

module.exports = {scratchAndChildren, freePort};
