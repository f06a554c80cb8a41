// Makes docs/demo.png: renders the example site with the vantrel executable
// named on the command line, loads the news and opens the details panel on
// the home page, and takes a screenshot in headless chromium.
// Usage: node screenshot.mjs <vantrel-executable> [output.png]
import fs from 'node:fs';
import path from 'node:path';
import { findchromium, launch, newpage, rendersite, root, serve } from './lib.mjs';

const vantrel = process.argv[2];
const output = path.resolve(process.argv[3] || path.join(root, 'docs/demo.png'));
if (!vantrel) {
  console.error('usage: node screenshot.mjs <vantrel-executable> [output.png]');
  process.exit(2);
}
const executable = findchromium();
if (!executable) {
  console.error('chromium not found');
  process.exit(1);
}

const site = rendersite(vantrel);
if (site.status !== 0) {
  console.error(`vantrel ended with status ${site.status}\n${site.stdout}${site.stderr}`);
  process.exit(1);
}
const server = await serve(site.webroot);
const browser = await launch(executable);
try {
  const { page, problems } = await newpage(browser, { width: 1100, height: 800 });
  await page.goto(server.url + 'index.html', { waitUntil: 'load' });
  await page.waitForFunction(() => window.htmx && window.Alpine, null, { timeout: 10000 });
  await page.locator('#btn_news').click();
  await page.locator('#news ul.news-list').waitFor({ timeout: 10000 });
  await page.locator('#btn_toggle').click();
  await page.locator('#moreinfo').waitFor({ state: 'visible', timeout: 10000 });
  await page.mouse.move(0, 0);
  await page.screenshot({ path: output, fullPage: true });
  if (problems.length) console.error(problems.join('\n'));
  console.log(`Wrote ${path.relative(process.cwd(), output) || output}`);
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(site.work, { recursive: true, force: true });
}
