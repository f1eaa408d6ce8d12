#!/usr/bin/env node
// Runs every *.test.js file here with node's test runner. Each file starts
// its own stand-ins, panels and browser in a process of its own, on ports
// and folders of its own, so files run side by side: two at a time by
// default (COBBLEDEN_BROWSER_JOBS sets how many; 1 runs them one by one).
// A file's report is printed whole when it ends, then a summary line per
// file and the failed tests again; the run fails when any file fails.
'use strict';

const {spawn} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const here = __dirname;
// The files that take longest start first, so that the last to finish is a
// short one; the rest follow in name order.
const LONGEST_FIRST = ['worlds.test.js', 'comfort.test.js', 'owner.test.js', 'server.test.js', 'setup.test.js',
  'notify.test.js', 'recovery.test.js', 'figures.test.js'];

if (!fs.existsSync(path.join(here, 'node_modules', 'playwright-core'))) {
  console.error('playwright-core is not installed: run `npm ci` in ' + here + ' (scripts/install-deps.sh does it).');
  process.exit(1);
}
const only = process.argv.slice(2);
const rank = (name) => {
  const at = LONGEST_FIRST.indexOf(name);
  return at < 0 ? LONGEST_FIRST.length : at;
};
const files = fs.readdirSync(here)
  .filter((name) => name.endsWith('.test.js'))
  .filter((name) => only.length === 0 || only.some((wanted) => name.startsWith(wanted)))
  .sort((a, b) => rank(a) - rank(b) || a.localeCompare(b));
const cores = os.availableParallelism ? os.availableParallelism() : os.cpus().length;
const jobs = Math.max(1, Number(process.env.COBBLEDEN_BROWSER_JOBS) || Math.min(2, cores));

function runFile(name) {
  return new Promise((resolve) => {
    const started = Date.now();
    const child = spawn(process.execPath, ['--test', path.join(here, name)],
      {cwd: here, stdio: ['ignore', 'pipe', 'pipe']});
    const chunks = [];
    child.stdout.on('data', (chunk) => chunks.push(chunk));
    child.stderr.on('data', (chunk) => chunks.push(chunk));
    child.on('close', (code, signal) => {
      const report = Buffer.concat(chunks);
      process.stdout.write(report);
      resolve({name, ok: code === 0, how: signal || 'exit ' + code, seconds: (Date.now() - started) / 1000,
        failures: failuresIn(report.toString())});
    });
  });
}

// The "not ok" entries of a file's report with their details, innermost
// tests only: printed again after the summary, where a log cut in the middle
// still shows them.
function failuresIn(report) {
  const lines = report.split('\n');
  const out = [];
  for (let i = 0; i < lines.length; i++) {
    const head = /^(\s*)not ok \d+ - /.exec(lines[i]);
    if (!head) continue;
    const block = [lines[i]];
    let j = i + 1;
    let stack = -1;  // the stack's first lines are enough
    for (; j < lines.length && !lines[j].startsWith(head[1] + '  ...'); j++) {
      if (stack < 0 && /^\s*stack: /.test(lines[j])) stack = j;
      if (stack < 0 || j - stack <= 3) block.push(lines[j]);
    }
    // A suite fails through its tests, which were shown already.
    if (!block.some((line) => /failureType: 'subtestsFailed'/.test(line))) out.push(block.join('\n'));
    i = j;
  }
  return out;
}

async function main() {
  const queue = files.slice();
  const results = [];
  const worker = async () => {
    while (queue.length) results.push(await runFile(queue.shift()));
  };
  const started = Date.now();
  await Promise.all(Array.from({length: Math.min(jobs, files.length)}, worker));
  console.log(`# browser test files: ${files.length}, ${jobs} at a time, ${((Date.now() - started) / 1000).toFixed(1)} s`);
  for (const r of results) {
    console.log(`# ${r.ok ? 'ok    ' : 'FAILED'} ${r.name.padEnd(24)} ${r.seconds.toFixed(1).padStart(6)} s` +
      (r.ok ? '' : ` (${r.how})`));
  }
  for (const r of results) {
    for (const failure of r.failures) console.log(`# in ${r.name}:\n${failure}`);
  }
  if (files.length === 0) console.log('# no browser test files matched');
  process.exit(files.length > 0 && results.every((r) => r.ok) ? 0 : 1);
}

main();
