// A new site from `vantrel-dev new`, in headless chromium: the starter passes
// `vantrel-dev check` with no finding, vantrel builds it, and its pages load
// cleanly with a working htmx fragment and Alpine.js toggle, both from a
// plain static server on its web root (as once published) and from
// `vantrel-dev serve`.
// Usage: node newsite.mjs <vantrel-dev-executable>
// A vantrel-dev.exe runs under wine (WINE, or /usr/lib/wine/wine64), with the
// vantrel.exe beside it.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { findchromium, launch, newpage, serve } from './lib.mjs';

const devtool = process.argv[2] && path.resolve(process.argv[2]);
if (!devtool) {
  console.error('usage: node newsite.mjs <vantrel-dev-executable>');
  process.exit(2);
}
const executable = findchromium();
if (!executable) {
  console.log('browser test skipped: chromium not found');
  process.exit(0);
}
const windows = devtool.endsWith('.exe');
const wrapper = windows ? [process.env.WINE || '/usr/lib/wine/wine64'] : [];
const vantrel = path.join(path.dirname(devtool), windows ? 'vantrel.exe' : 'vantrel');
// The command line of a program, through wine for a Windows one.
const command = (program, args) => (windows ? [wrapper[0], [program, ...args]] : [program, args]);
if (!fs.existsSync(path.join(path.dirname(devtool), 'webscripts', 'htmx.min.js'))) {
  // The build could not fetch htmx and Alpine.js (it said so); new sites lack them.
  console.log('browser test of vantrel-dev new skipped: no webscripts/ beside vantrel-dev');
  process.exit(0);
}

let passed = 0;
let failed = 0;
function expect(condition, message) {
  if (!condition) throw new Error(message);
}
async function check(name, body) {
  try {
    await body();
    passed++;
    console.log(`ok   ${name}`);
  } catch (err) {
    failed++;
    console.log(`FAIL ${name}: ${err.message.split('\n')[0]}`);
  }
}
const wait = { timeout: 10000 };

function run(program, args, cwd) {
  const [file, argv] = command(program, args);
  const env = { ...process.env, WINEDEBUG: '-all' };
  const r = spawnSync(file, argv, { cwd, env, encoding: 'utf8', timeout: 120000 });
  const out = ((r.stdout || '') + (r.stderr || '')).replace(/\r\n/g, '\n');
  return { status: r.status, out, error: r.error };
}

// The home page's htmx button and Alpine.js toggle, and a link to the next page.
async function drive(browser, home) {
  const { context, page, problems } = await newpage(browser);
  try {
    await page.goto(home, { waitUntil: 'load' });
    await page.waitForFunction(() => window.htmx && window.Alpine, null, wait);
    expect((await page.locator('#newsbox').innerText()).includes('Nothing loaded yet'), 'the box starts full');
    await page.click('#btn_news');
    await page.locator('#newsbox #news_loaded').waitFor(wait);
    const more = page.locator('#p_more');
    expect(!(await more.isVisible()), 'the toggled paragraph shows before the click');
    expect((await page.locator('#btn_more').innerText()) === 'Show more', 'the toggle does not say "Show more"');
    await page.click('#btn_more');
    await more.waitFor({ state: 'visible', ...wait });
    expect((await page.locator('#btn_more').innerText()) === 'Show less', 'the toggle does not say "Show less"');
    expect((await page.locator('#btn_more').getAttribute('aria-expanded')) === 'true', 'aria-expanded is not true');
    await page.click('#btn_more');
    await more.waitFor({ state: 'hidden', ...wait });
    // The stylesheet applies (root-absolute link), and the frame's links lead to the other pages.
    const colour = await page.locator('.button').first().evaluate((e) => getComputedStyle(e).backgroundColor);
    expect(colour === 'rgb(43, 87, 151)', `the button's colour is ${colour}: no stylesheet`);
    // Each page loads whole before the next link is followed: leaving a page
    // while its scripts still load would cancel their requests.
    await page.click('nav a[href="/about.html"]');
    await page.locator('#h1_about').waitFor(wait);
    await page.waitForLoadState('load');
    await page.click('nav a[href="/contact.html"]');
    await page.locator('#h1_contact').waitFor(wait);
    await page.waitForLoadState('load');
    // The live-reload stream of vantrel-dev serve ends with each page left.
    const real = problems.filter((p) => !p.includes('/__vantrel/events'));
    expect(real.length === 0, real.join(' | '));
  } finally {
    await context.close();
  }
}

function startserver(site) {
  const [file, argv] = command(devtool, ['serve', '--port', '0']);
  const child = spawn(file, argv, { cwd: site, env: { ...process.env, WINEDEBUG: '-all' } });
  let text = '';
  const got = (chunk) => {
    text += chunk.toString('utf8');
  };
  child.stdout.on('data', got);
  child.stderr.on('data', got);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`vantrel-dev serve did not start: ${text}`)), 60000);
    const look = () => {
      const m = text.match(/serving .* at (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: m[1] });
      }
    };
    child.stdout.on('data', look);
    child.on('exit', (status) => reject(new Error(`vantrel-dev serve ended with ${status}: ${text}`)));
  });
}

function stopserver(server) {
  return new Promise((resolve) => {
    if (server.child.exitCode !== null) return resolve(server.child.exitCode);
    server.child.removeAllListeners('exit');
    const timer = setTimeout(() => server.child.kill('SIGKILL'), 10000);
    server.child.on('exit', (status) => {
      clearTimeout(timer);
      resolve(status);
    });
    server.child.kill('SIGINT');
  });
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-newsite-'));
const site = path.join(work, 'site');
const browser = await launch(executable);
try {
  await check('vantrel-dev new writes the htmx starter, check finds nothing, vantrel builds it', () => {
    const made = run(devtool, ['new', 'site'], work);
    expect(made.status === 0, `new: ${made.status} ${made.out}`);
    const checked = run(devtool, ['check'], site);
    expect(checked.status === 0 && checked.out === '', `check: ${checked.status} ${checked.out}`);
    const built = run(vantrel, [], site);
    expect(built.status === 0 && !/Error|missing/.test(built.out), `vantrel: ${built.status} ${built.out}`);
    for (const page of ['index', 'about', 'contact']) {
      expect(fs.existsSync(path.join(site, 'public', `${page}.html`)), `no public/${page}.html`);
    }
  });

  await check('the new site works from a static server on its web root', async () => {
    const server = await serve(path.join(site, 'public'));
    try {
      await drive(browser, server.url);
    } finally {
      await server.close();
    }
  });

  await check('the new site works from vantrel-dev serve at once', async () => {
    // A second site, never built: serve builds it itself.
    const fresh = path.join(work, 'fresh');
    const made = run(devtool, ['new', 'fresh', '--template', 'htmx'], work);
    expect(made.status === 0, `new: ${made.status} ${made.out}`);
    const server = await startserver(fresh);
    try {
      await drive(browser, server.url);
    } finally {
      await stopserver(server);
    }
  });
} finally {
  await browser.close();
  if (failed === 0) fs.rmSync(work, { recursive: true, force: true });
  else console.log(`the sites are in ${work}`);
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
