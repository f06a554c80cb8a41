// Drives `vantrel-dev serve` in headless chromium over a copy of the example
// site: edits to the site's files show in the open page without touching
// the browser, a stylesheet is swapped without a reload, a broken line shows
// the overlay with its file and line, an hx-get is answered through --proxy
// by a backend of the test, and nothing that must not be served is.
// Usage: node serve.mjs <vantrel-dev-executable>
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { findchromium, here, launch, newpage, sitesource } from './lib.mjs';

const devserver = process.argv[2] && path.resolve(process.argv[2]);
if (!devserver) {
  console.error('usage: node serve.mjs <vantrel-dev-executable>');
  process.exit(2);
}
const executable = findchromium();
if (!executable) {
  console.log('browser test skipped: chromium not found');
  process.exit(0);
}
const vantrel = path.join(path.dirname(devserver), 'vantrel');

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
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// A copy of the example site with htmx and Alpine.js in its web root, and
// a file outside it that a link inside points to.
function copysite() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-serve-'));
  const site = path.join(work, 'site');
  fs.cpSync(sitesource, site, {
    recursive: true,
    filter: (src) => {
      const rel = path.relative(sitesource, src);
      const inpublic = path.dirname(rel) === 'public';
      return !(inpublic && /\.(html|BAK)$/.test(rel)) && rel !== path.join('public', 'js');
    },
  });
  const js = path.join(site, 'public', 'js');
  fs.mkdirSync(js, { recursive: true });
  fs.copyFileSync(path.join(here, 'node_modules/htmx.org/dist/htmx.min.js'), path.join(js, 'htmx.min.js'));
  fs.copyFileSync(path.join(here, 'node_modules/alpinejs/dist/cdn.min.js'), path.join(js, 'alpine.min.js'));
  fs.writeFileSync(path.join(work, 'secret.txt'), 'secret\n');
  fs.symlinkSync(path.join(work, 'secret.txt'), path.join(site, 'public', 'secret.txt'));
  return { work, site };
}

function edit(site, name, from, to) {
  const file = path.join(site, name);
  const text = fs.readFileSync(file, 'latin1');
  if (!text.includes(from)) throw new Error(`${JSON.stringify(from)} is not in ${name}`);
  fs.writeFileSync(file, text.replace(from, to), 'latin1');
}

// The backend behind --proxy: it answers /api/news with a list.
function startbackend() {
  const server = http.createServer((req, res) => {
    if (req.url === '/api/news') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end('<ul class="news-list"><li id="from_backend">News from the backend</li></ul>');
      return;
    }
    res.writeHead(404).end();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// vantrel-dev serve on a port the system picks; resolves once it serves.
function startserver(site, args, wrapper = []) {
  const command = [...wrapper, devserver, 'serve', '--port', '0', ...args];
  const child = spawn(command[0], command.slice(1), { cwd: site });
  let console_ = '';
  const gotoutput = (chunk) => {
    console_ += chunk.toString('latin1');
  };
  child.stdout.on('data', gotoutput);
  child.stderr.on('data', gotoutput);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`vantrel-dev did not start: ${console_}`)), 20000);
    const look = () => {
      const m = console_.match(/serving .* at (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: m[1], console: () => console_ });
      }
    };
    child.stdout.on('data', look);
    child.on('exit', (status) => reject(new Error(`vantrel-dev ended with ${status}: ${console_}`)));
  });
}

function stopserver(server) {
  return new Promise((resolve) => {
    if (server.child.exitCode !== null) return resolve(server.child.exitCode);
    const timer = setTimeout(() => server.child.kill('SIGKILL'), 10000);
    server.child.on('exit', (status) => {
      clearTimeout(timer);
      resolve(status);
    });
    server.child.kill('SIGINT');
  });
}

// After the merge with the check, its own findings feed the overlay; until
// then the stand-in does.
const help = spawnSync(devserver, ['--help'], { timeout: 10000, encoding: 'latin1' }).stdout || '';
const hascheck = /^\s+check\s/m.test(help);
const checkargs = hascheck ? [] : ['--check-command', path.join(here, 'stubcheck.mjs')];

const { work, site } = copysite();
const backend = await startbackend();
let server;
let browser;
try {
  server = await startserver(site, ['--proxy', `http://127.0.0.1:${backend.address().port}`, ...checkargs]);
  browser = await launch(executable);
} catch (err) {
  console.log(`FAIL vantrel-dev serve and chromium start: ${err.message.split('\n')[0]}`);
  if (server) await stopserver(server);
  backend.close();
  fs.rmSync(work, { recursive: true, force: true });
  process.exit(1);
}
const { page, problems } = await newpage(browser);
page.setDefaultTimeout(wait.timeout);
// A reload ends the page's event stream; that is no problem.
const realproblems = () => problems.filter((p) => !p.includes('/__vantrel/events'));
const home = server.url + 'index.html';

// Sets a mark in the page that a reload takes away.
const mark = () => page.evaluate(() => (window.__notreloaded = true));
const notreloaded = () => page.evaluate(() => window.__notreloaded === true);

// Makes an edit and waits until the page shows it; says how long it took.
async function editandsee(name, from, to, shown) {
  const start = Date.now();
  edit(site, name, from, to);
  await page.waitForFunction(shown, null, wait);
  return Date.now() - start;
}

const times = [];
try {
  await check('the home page comes from vantrel-dev serve with its scripts and the reload script', async () => {
    await page.goto(home, { waitUntil: 'load' });
    await page.waitForFunction(() => window.htmx && window.Alpine && window.__vantreldev, null, wait);
    expect((await page.title()) === 'Vantrel example site', `title is "${await page.title()}"`);
    expect(realproblems().length === 0, realproblems().join(' | '));
  });

  await check('the web root is served: root-absolute links load the stylesheet, logo and scripts and lead on', async () => {
    expect(new URL(page.url()).pathname === '/index.html', `the home page is at ${page.url()}`);
    const hrefs = await page.evaluate(() => [...document.querySelectorAll('link[href], script[src], img[src], a[href]')]
      .map((e) => e.getAttribute('href') ?? e.getAttribute('src')).filter((h) => !h.startsWith('mailto:')));
    expect(hrefs.length >= 8 && hrefs.every((h) => h.startsWith('/')), `links: ${hrefs.join(' ')}`);
    const logo = await page.locator('img').first().evaluate((img) => img.complete && img.naturalWidth > 0);
    expect(logo, 'the logo did not load from /img/logo.svg');
    const bg = await page.locator('header#header').evaluate((e) => getComputedStyle(e).backgroundColor);
    expect(bg === 'rgb(31, 78, 121)', `the stylesheet from /css/site.css did not apply: ${bg}`);
    await page.locator('nav a', { hasText: 'Guide' }).click();
    await page.waitForURL('**/guide.html', wait);
    expect(new URL(page.url()).pathname === '/guide.html', `the guide link led to ${page.url()}`);
    await page.waitForFunction(() => window.htmx && window.Alpine && window.__vantreldev, null, wait);
    await page.goto(home, { waitUntil: 'load' });
    await page.waitForFunction(() => window.htmx && window.Alpine && window.__vantreldev, null, wait);
    expect(realproblems().length === 0, realproblems().join(' | '));
  });

  await check('an edit to the elements file shows in the open page by itself', async () => {
    await mark();
    const ms = await editandsee('site.elems.txt', 'Static pages from plain text', 'Edited in the elements file',
      () => document.querySelector('h1')?.textContent === 'Edited in the elements file');
    times.push(`elements ${ms} ms`);
    expect(!(await notreloaded()), 'the page was not reloaded');
  });

  await check('an edit to the tree file shows in the open page by itself', async () => {
    const ms = await editandsee('index.tree.txt', 'main, ["home_intro", "home_news", "home_panel"]',
      'main, ["home_intro", "home_news"]', () => document.querySelector('section#home_intro') &&
        !document.querySelector('section#home_panel'));
    times.push(`tree ${ms} ms`);
    // The panel's Alpine bindings need it back, or the check warns about them.
    edit(site, 'index.tree.txt', 'main, ["home_intro", "home_news"]',
      'main, ["home_intro", "home_news", "home_panel"]');
    await page.waitForFunction(() => document.querySelector('section#home_panel'), null, wait);
  });

  await check('an edit to an include file shows in the open page by itself', async () => {
    const ms = await editandsee('parts/footer.html', 'Vantrel example site. Pages:', 'Edited include. Pages:',
      () => document.querySelector('footer#footer')?.textContent.includes('Edited include.'));
    times.push(`include ${ms} ms`);
  });

  await check('an edit to the HTMX file shows, and its hx-get is answered through --proxy', async () => {
    const ms = await editandsee('index.htmx.txt', '"/partials/news.html"', '"/api/news"',
      () => document.querySelector('button#btn_news')?.getAttribute('hx-get') === '/api/news');
    times.push(`binding ${ms} ms`);
    await page.waitForFunction(() => window.htmx, null, wait);
    await page.locator('button#btn_news').click();
    await page.locator('div#news li#from_backend').waitFor(wait);
    expect((await page.locator('div#news').textContent()).includes('News from the backend'), 'no backend answer');
    expect(realproblems().length === 0, realproblems().join(' | '));
  });

  await check('a stylesheet edit applies without a reload', async () => {
    await mark();
    const bg = () => page.locator('header#header').evaluate((e) => getComputedStyle(e).backgroundColor);
    expect((await bg()) === 'rgb(31, 78, 121)', `header starts as ${await bg()}`);
    const ms = await editandsee('public/css/site.css', '--accent: #1f4e79;', '--accent: #781414;',
      () => getComputedStyle(document.querySelector('header#header')).backgroundColor === 'rgb(120, 20, 20)');
    times.push(`stylesheet ${ms} ms`);
    expect(await notreloaded(), 'the page was reloaded for a stylesheet');
    expect((await page.locator('link[rel="stylesheet"]').count()) === 1, 'the old stylesheet stayed');
  });

  await check('a broken line shows the overlay with its file and line; the fix removes it', async () => {
    const text = fs.readFileSync(path.join(site, 'site.elems.txt'), 'latin1');
    const line = text.split('\n').findIndex((l) => l.startsWith('h2_news,')) + 1;
    expect(line > 0, 'no h2_news line');
    edit(site, 'site.elems.txt', 'h2_news, "h2", [v("News")]', 'h2_news,\t"h2",\t[v("News")]');
    const overlay = page.locator('#vantrel-dev-overlay .finding');
    const named = (where) => [...(document.getElementById('vantrel-dev-overlay')?.shadowRoot
      ?.querySelectorAll('.finding') || [])].some((f) => f.textContent.includes(where));
    try {
      await page.waitForFunction(named, `site.elems.txt:${line}:`, wait);
    } catch {
      const shown = (await overlay.allTextContents()).join(' | ');
      throw new Error(`overlay reads "${shown}", not site.elems.txt line ${line}`);
    }
    // The place links to an editor, the line is shown with a caret, and the hint follows.
    // (The page may still reload once for the build before the check's findings.)
    const read = () => page.waitForFunction((where) => {
      const f = [...(document.getElementById('vantrel-dev-overlay')?.shadowRoot
        ?.querySelectorAll('.finding') || [])].find((x) => x.textContent.includes(where));
      return f && { href: f.querySelector('a')?.getAttribute('href') || '',
        link: f.querySelector('a')?.textContent || '',
        source: f.querySelector('.source')?.textContent || '',
        hint: f.querySelector('.hint')?.textContent || '' };
    }, `site.elems.txt:${line}:`, wait).then((h) => h.jsonValue());
    let shown;
    for (let tries = 0; !shown; ++tries) {
      try {
        shown = await read();
      } catch (err) {
        if (tries >= 3 || !/context was destroyed|navigat/i.test(String(err))) throw err;
      }
    }
    const abs = fs.realpathSync(path.join(site, 'site.elems.txt'));
    expect(shown.href.startsWith(`vscode://file${encodeURI(abs)}:${line}:`) &&
      shown.link.startsWith(`site.elems.txt:${line}:`), `the link: ${JSON.stringify(shown)}`);
    const [src, caret] = shown.source.split('\n');
    expect(src === '    h2_news,\t"h2",\t[v("News")]' && /^ {4}[ \t]*\^$/.test(caret) &&
      caret.length > 4 + 1, `the line and caret: ${JSON.stringify(shown.source)}`);
    expect(!hascheck || shown.hint.startsWith('    hint: '), `no hint: ${JSON.stringify(shown)}`);
    edit(site, 'site.elems.txt', 'h2_news,\t"h2",\t[v("News")]', 'h2_news, "h2", [v("News")]');
    // The fixed page reloads; the findings of the check after the build then clear the overlay.
    await page.locator('h2', { hasText: 'News' }).waitFor(wait);
    await page.locator('#vantrel-dev-overlay').waitFor({ state: 'detached', ...wait });
    await sleep(300);
    expect((await page.locator('#vantrel-dev-overlay').count()) === 0, 'the overlay came back');
  });

  await check('no backup, line file, link out of the folder or path outside it is served', async () => {
    expect(fs.existsSync(path.join(site, 'public', 'index.BAK')), 'the builds left no backup to ask for');
    const statuses = await page.evaluate(async (targets) => {
      const out = {};
      for (const t of targets) out[t] = (await fetch(t)).status;
      return out;
    }, ['/index.BAK', '/index.bak', '/build.vant.txt', '/site.elems.txt', '/index.tree.txt',
      '/public/index.html', '/secret.txt', '/%2e%2e/secret.txt', '/%2e%2e/%2e%2e/secret.txt',
      '/css%2Fsite.css', '/%2e%2e/site.elems.txt']);
    for (const [target, status] of Object.entries(statuses)) {
      expect(status === 404, `${target} gives ${status}`);
    }
  });

  await check('the pages on disk are byte for byte what vantrel writes', async () => {
    const reference = path.join(work, 'reference');
    fs.cpSync(site, reference, { recursive: true, verbatimSymlinks: true });
    for (const n of fs.readdirSync(path.join(reference, 'public'))) {
      if (/\.(html|BAK)$/.test(n)) fs.rmSync(path.join(reference, 'public', n));
    }
    const run = spawnSync(vantrel, [], { cwd: reference, timeout: 60000 });
    expect(run.status === 0, `vantrel: status ${run.status}`);
    for (const name of ['index.html', 'guide.html', 'about.html']) {
      const mine = fs.readFileSync(path.join(site, 'public', name));
      const theirs = fs.readFileSync(path.join(reference, 'public', name));
      expect(mine.equals(theirs), `public/${name} differs from vantrel's`);
      expect(!mine.includes('__vantrel'), `public/${name} holds the reload script`);
    }
  });
  // As a flood of pages would: 1,100 connections (event streams and requests
  // that never end) against a server that may hold 1,024 descriptors. The
  // browser still gets its pages, and an edit is built.
  await check('1,100 open connections do not stop pages or builds', async () => {
    const flooded = copysite();
    const limited = await startserver(flooded.site, checkargs, ['sh', '-c', 'ulimit -n 1024 && exec "$0" "$@"']);
    const sockets = [];
    try {
      const { port } = new URL(limited.url);
      const answered = [];
      for (let i = 0; i < 1100; i++) {
        const s = net.connect(Number(port), '127.0.0.1');
        s.on('error', () => {});
        // Half of them event streams, half requests that never end.
        if (i % 2 === 0) {
          s.write(`GET /__vantrel/events HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
          answered.push(new Promise((done) => {
            s.once('data', done);
            s.once('close', done);
          }));
        } else {
          s.write('GET /index.html HTTP/1.1\r\n');
        }
        sockets.push(s);
      }
      await Promise.race([Promise.all(answered), sleep(20000)]);
      const other = await browser.newPage();
      try {
        await other.goto(limited.url + 'index.html', { waitUntil: 'load', ...wait });
        expect((await other.title()) === 'Vantrel example site', `title is "${await other.title()}"`);
        edit(flooded.site, 'site.elems.txt', 'Static pages from plain text', 'Built under load');
        const deadline = Date.now() + wait.timeout;
        for (;;) {
          await other.reload({ waitUntil: 'load' });
          if ((await other.locator('h1').textContent()) === 'Built under load') break;
          expect(Date.now() < deadline, 'the edit was not built while the streams were open');
          await sleep(200);
        }
      } finally {
        await other.close();
      }
    } finally {
      for (const s of sockets) s.destroy();
      await stopserver(limited);
      fs.rmSync(flooded.work, { recursive: true, force: true });
    }
  });
} finally {
  await browser.close();
  const status = await stopserver(server);
  if (status !== 0) {
    failed++;
    console.log(`FAIL vantrel-dev serve ends with status 0 after Ctrl+C: ${status}`);
  }
  fs.mkdirSync(path.join(here, 'artifacts'), { recursive: true });
  fs.writeFileSync(path.join(here, 'artifacts', 'serve.log'), server.console());
  backend.close();
  fs.rmSync(work, { recursive: true, force: true });
}

console.log(`overlay fed by ${hascheck ? 'vantrel-dev check' : 'the stand-in tests/browser/stubcheck.mjs'}`);
console.log(`edit to page: ${times.join(', ')}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
