#!/usr/bin/env node
// A stand-in for `vantrel-dev check --format json [BUILDFILE]`, for builds of
// vantrel-dev without the check (serve.mjs passes it with --check-command,
// a test seam). It knows one mistake only: a line with a tab in a file the
// build file names, which the reader cannot read. Prints the findings as
// the check does: a JSON array of objects.
import fs from 'node:fs';

const args = process.argv.slice(2);
if (args[0] !== '--format' || args[1] !== 'json') process.exit(2);
let buildfile = args[2] || 'build.vant.txt';
if (!buildfile.endsWith('.vant.txt')) buildfile += '.vant.txt';

const read = (name) => {
  try {
    return fs.readFileSync(name, 'latin1');
  } catch {
    return '';
  }
};

const files = new Set();
for (const line of read(buildfile).split('\n')) {
  if (line.trimStart().startsWith('//')) continue;
  for (const m of line.matchAll(/"([^"]+)"/g)) files.add(m[1]);
}
const findings = [];
for (const file of files) {
  read(file)
    .split('\n')
    .forEach((text, at) => {
      const column = text.indexOf('\t');
      if (column < 0 || text.trimStart().startsWith('//')) return;
      findings.push({
        file,
        line: at + 1,
        column: column + 1,
        severity: 'error',
        code: '1403',
        message: 'the reader cannot read this line: a tab where a blank belongs',
        pages: 1,
      });
    });
}
process.stdout.write(JSON.stringify(findings) + '\n');
process.exit(findings.length > 0 ? 1 : 0);
