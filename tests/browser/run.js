#!/usr/bin/env node
// Runs every *.test.js file here with node's test runner, one file at a
// time (each file starts its own panel and browser).
'use strict';

const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const here = __dirname;
if (!fs.existsSync(path.join(here, 'node_modules', 'playwright-core'))) {
  console.error('playwright-core is not installed: run `npm ci` in ' + here + ' (scripts/install-deps.sh does it).');
  process.exit(1);
}
const only = process.argv.slice(2);
const files = fs.readdirSync(here)
  .filter((name) => name.endsWith('.test.js'))
  .filter((name) => only.length === 0 || only.some((wanted) => name.startsWith(wanted)))
  .sort()
  .map((name) => path.join(here, name));
const result = spawnSync(process.execPath, ['--test', '--test-concurrency=1', ...files],
  {stdio: 'inherit', cwd: here});
process.exit(result.status === null ? 1 : result.status);
