// Shared pieces of the browser test and the demo screenshot: render the
// example site with a vantrel executable, serve it on 127.0.0.1 and drive
// the system's chromium through playwright-core.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const sitesource = path.join(root, 'examples/site');

// The first chromium on PATH; null when there is none. Never a downloaded browser.
export function findchromium() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    if (!dir) continue;
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        if (fs.statSync(candidate).isFile()) return candidate;
      } catch {
        // not here; keep looking
      }
    }
  }
  return null;
}

// Copies the example site into a fresh temporary folder (without pages left
// over from an earlier `make demo`), runs vantrel there and adds the htmx and
// Alpine.js scripts to the web root. Returns the folder,
// the web root, and vantrel's exit status and console text.
export function rendersite(vantrel) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-site-'));
  fs.cpSync(sitesource, work, {
    recursive: true,
    filter: (src) => {
      const rel = path.relative(sitesource, src);
      const inpublic = path.dirname(rel) === 'public';
      return !(inpublic && /\.(html|BAK)$/.test(rel)) && rel !== path.join('public', 'js');
    },
  });
  const run = spawnSync(path.resolve(vantrel), [], { cwd: work, encoding: 'latin1', timeout: 60000 });
  const webroot = path.join(work, 'public');
  const js = path.join(webroot, 'js');
  fs.mkdirSync(js, { recursive: true });
  // The scripts the build put beside vantrel, which the example site and the packages ship;
  // the test's own packages when the build could not fetch them.
  const shipped = path.join(path.dirname(path.resolve(vantrel)), 'webscripts');
  const fromshipped = fs.existsSync(path.join(shipped, 'htmx.min.js'));
  fs.copyFileSync(
    fromshipped ? path.join(shipped, 'htmx.min.js') : path.join(here, 'node_modules/htmx.org/dist/htmx.min.js'),
    path.join(js, 'htmx.min.js'),
  );
  fs.copyFileSync(
    fromshipped ? path.join(shipped, 'alpine.min.js') : path.join(here, 'node_modules/alpinejs/dist/cdn.min.js'),
    path.join(js, 'alpine.min.js'),
  );
  return {
    work,
    webroot,
    status: run.status,
    signal: run.signal,
    error: run.error,
    stdout: (run.stdout || '').replace(/\r\n/g, '\n'),
    stderr: (run.stderr || '').replace(/\r\n/g, '\n'),
  };
}

const types = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
};

// A static file server for one folder on 127.0.0.1 and a free port.
// Resolves to { url, close }.
export function serve(webroot) {
  const base = path.resolve(webroot);
  const server = http.createServer((req, res) => {
    let file;
    try {
      const pathname = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
      file = path.resolve(base, '.' + pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (file !== base && !file.startsWith(base + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    if (fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
    fs.readFile(file, (err, body) => {
      if (err) {
        res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
        return;
      }
      res.writeHead(200, {
        'content-type': types[path.extname(file).toLowerCase()] || 'application/octet-stream',
        'cache-control': 'no-store',
      });
      res.end(body);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        url: `http://127.0.0.1:${port}/`,
        close: () => new Promise((done) => server.close(() => done())),
      });
    });
  });
}

// Headless chromium with the flags a hand-started one would need; playwright
// adds its own fresh profile folder and --no-sandbox.
export function launch(executablePath) {
  return chromium.launch({
    executablePath,
    headless: true,
    args: [
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// A page whose requests may reach only 127.0.0.1; anything else is aborted
// and recorded, as are failed requests, error responses and script errors.
export async function newpage(browser, viewport = { width: 1200, height: 900 }) {
  const context = await browser.newContext({ viewport });
  const problems = [];
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === '127.0.0.1') return route.continue();
    problems.push(`blocked request to ${url.href}`);
    return route.abort();
  });
  const page = await context.newPage();
  page.on('pageerror', (err) => problems.push(`script error: ${err.message}`));
  page.on('console', (msg) => {
    if (msg.type() === 'error') problems.push(`console error: ${msg.text()}`);
  });
  page.on('requestfailed', (req) => problems.push(`request failed: ${req.url()} (${req.failure()?.errorText})`));
  page.on('response', (res) => {
    if (res.status() >= 400) problems.push(`HTTP ${res.status()} for ${res.url()}`);
  });
  return { context, page, problems };
}
