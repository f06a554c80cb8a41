// The browser side of bench/run's loop case: opens one page of a running
// development server in headless chromium, waits until the page's
// live-reload stream (an EventSource or a WebSocket) is open, then edits
// files of the site and times each edit from just before the write to the
// moment the page holds the edit's text. The page itself reports, from a
// script that runs at the start of every load of it (a reload starts a new
// document) and a MutationObserver; the browser is never touched.
//
//   node bench/loop.mjs JOBFILE
//
// JOBFILE (JSON): url, chromium, playwright (the playwright-core folder),
// session (the server's session id), gap and jitter (after an edit showed,
// a pause of gap + up to jitter ms, then until the server's processes are
// idle), rounds, warmups, timeout (ms), and edits: a list of
// { kind, file, text, anchor }; an edit writes `text` with a token of its
// own, `bench<kind><run><k>`, put after the first `anchor`. Writes one JSON
// line to stdout: { times: { kind: [ms, ...] }, warm: {...}, opened,
// problems }. The files are left with the text of their last edit; the
// caller puts their bytes back.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const job = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const { chromium } = await import(pathToFileURL(path.join(job.playwright, 'index.mjs')).href);

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Runs in the page before its own scripts, at every load.
function inpage() {
  const seen = new Set();
  const report = (what) => window.__benchreport(what, Date.now());
  const look = () => {
    const text = document.documentElement ? document.documentElement.textContent : '';
    for (const m of text.matchAll(/bench[a-z]+\d+/g)) {
      if (!seen.has(m[0])) {
        seen.add(m[0]);
        report(m[0]);
      }
    }
  };
  new MutationObserver(look).observe(document, { childList: true, subtree: true, characterData: true });
  // The live-reload stream of either server, told apart by its kind.
  for (const name of ['EventSource', 'WebSocket']) {
    const Real = window[name];
    if (!Real) continue;
    window[name] = class extends Real {
      constructor(...args) {
        super(...args);
        this.addEventListener('open', () => report(`open:${name}`));
      }
    };
  }
}

// CPU ticks used by the server's processes (its session), from /proc;
// null where /proc does not tell.
function sessionticks(session) {
  let total = 0;
  let entries;
  try {
    entries = fs.readdirSync('/proc');
  } catch {
    return null;
  }
  for (const entry of entries) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'latin1');
    } catch {
      continue;
    }
    // The command name is in parentheses and may hold spaces.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(fields[3]) === session) total += Number(fields[11]) + Number(fields[12]);
  }
  return total;
}

// Waits until the server has used at most one tick in each of two
// consecutive 150 ms windows: its builds and checks of an edit are over.
async function serveridle(limit = 120000) {
  const end = Date.now() + limit;
  let before = sessionticks(job.session);
  if (before === null) return sleep(2000);
  let quiet = 0;
  while (quiet < 2 && Date.now() < end) {
    await sleep(150);
    const now = sessionticks(job.session);
    quiet = now - before <= 1 ? quiet + 1 : 0;
    before = now;
  }
}

const reports = new Map(); // what -> page time (ms since the epoch)
const waiters = [];
const trace = process.env.BENCHLOOP_TRACE ? (...a) => console.error(Date.now(), ...a) : () => {};
function got(what, when) {
  trace('page reports', what, when);
  if (!reports.has(what)) reports.set(what, when);
  for (const w of waiters.splice(0)) w();
}
async function waitfor(what, ms) {
  const end = Date.now() + ms;
  while (!reports.has(what)) {
    const left = end - Date.now();
    if (left <= 0) return null;
    await new Promise((done) => {
      waiters.push(done);
      setTimeout(done, left);
    });
  }
  return reports.get(what);
}

const originals = new Map();
function write(edit, token) {
  if (!originals.has(edit.file)) originals.set(edit.file, edit.text);
  const at = edit.text.indexOf(edit.anchor);
  if (at < 0) throw new Error(`${JSON.stringify(edit.anchor)} is not in ${edit.file}`);
  const cut = at + edit.anchor.length;
  fs.writeFileSync(edit.file, edit.text.slice(0, cut) + token + ' ' + edit.text.slice(cut));
}

const result = { times: {}, warm: {}, opened: null, problems: [] };
const browser = await chromium.launch({
  executablePath: job.chromium,
  headless: true,
  args: ['--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const context = await browser.newContext();
  await context.exposeBinding('__benchreport', (source, what, when) => got(what, when));
  await context.addInitScript(inpage);
  const page = await context.newPage();
  page.on('framenavigated', (f) => trace('navigated', f.url()));
  page.on('pageerror', (err) => result.problems.push(`script error: ${err.message}`));
  await page.goto(job.url, { waitUntil: 'load' });
  const end = Date.now() + job.timeout;
  while (!result.opened && Date.now() < end) {
    for (const name of ['EventSource', 'WebSocket']) if (reports.has(`open:${name}`)) result.opened = name;
    await sleep(10);
  }
  if (!result.opened) throw new Error('the page opened no live-reload stream');
  await serveridle();
  let k = 0;
  // Tokens of this run only, whatever an earlier run left in the files.
  const run = String(Date.now() % 1000000).padStart(6, '0');
  for (let round = 0; round < job.warmups + job.rounds; round++) {
    for (const edit of job.edits) {
      k++;
      const token = `bench${edit.kind}${run}${String(k).padStart(3, '0')}`;
      // The reload that showed the last edit ends with a fresh stream.
      const streamed = `open:${result.opened}`;
      reports.delete(streamed);
      const start = Date.now();
      write(edit, token);
      trace('wrote', token);
      const seen = await waitfor(token, job.timeout);
      const ms = seen === null ? null : seen - start;
      const into = round < job.warmups ? result.warm : result.times;
      (into[edit.kind] ??= []).push(ms);
      // A page shown without a reload keeps its stream: not waited for long.
      if (seen !== null) await waitfor(streamed, 5000);
      // A random part of the pause, so that edits fall at any phase of a
      // server's own polling or batching period.
      await sleep(job.gap + Math.random() * job.jitter);
      await serveridle();
    }
  }
} catch (err) {
  result.problems.push(err.message.split('\n')[0]);
} finally {
  await browser.close();
}
process.stdout.write(JSON.stringify(result) + '\n');
