// Renders the example site with the vantrel executable named on the command
// line, serves it on 127.0.0.1 and checks in headless chromium that the pages
// load cleanly and that the HTMX and Alpine.js bindings work.
// Usage: node test.mjs <vantrel-executable>
import fs from 'node:fs';
import path from 'node:path';
import { findchromium, here, launch, newpage, rendersite, serve } from './lib.mjs';

const vantrel = process.argv[2];
if (!vantrel) {
  console.error('usage: node test.mjs <vantrel-executable>');
  process.exit(2);
}
const executable = findchromium();
if (!executable) {
  console.log('browser test skipped: chromium not found');
  process.exit(0);
}

const artifacts = path.join(here, 'artifacts');
fs.mkdirSync(artifacts, { recursive: true });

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

// Waits take at most this long; they end as soon as the page is ready.
const wait = { timeout: 10000 };

const site = rendersite(vantrel);
fs.writeFileSync(path.join(artifacts, 'render.log'), site.stdout + site.stderr);

await check('vantrel renders the site with exit status 0 and no error lines', () => {
  expect(!site.error, `could not run ${vantrel}: ${site.error && site.error.message}`);
  expect(site.status === 0, `exit status ${site.status}${site.signal ? ' (' + site.signal + ')' : ''}`);
  const bad = site.stdout.split('\n').filter((l) => /^Error -?\d+ when processing|missing\. Can't be included!/.test(l));
  expect(bad.length === 0, `console says: ${bad.join(' | ')}`);
  for (const page of ['index', 'guide', 'about']) {
    expect(site.stdout.includes(`Wrote public/${page}.html`), `no "Wrote" line for public/${page}.html`);
    expect(fs.existsSync(path.join(site.webroot, `${page}.html`)), `public/${page}.html was not written`);
  }
});

if (failed > 0) {
  // Without pages there is nothing to look at in the browser.
  fs.rmSync(site.work, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(1);
}

const server = await serve(site.webroot);
let browser;
try {
  browser = await launch(executable);
} catch (err) {
  failed++;
  console.log(`FAIL chromium starts: ${err.message.split('\n')[0]}`);
  await server.close();
  fs.rmSync(site.work, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(1);
}
const { page, problems } = await newpage(browser);
page.setDefaultTimeout(wait.timeout);

try {
  await check('home page loads its stylesheet, scripts and logo without errors', async () => {
    await page.goto(server.url + 'index.html', { waitUntil: 'load' });
    await page.waitForFunction(() => window.htmx && window.Alpine, null, wait);
    expect((await page.title()) === 'Vantrel example site', `title is "${await page.title()}"`);
    const headerbg = await page.locator('header#header').evaluate((e) => getComputedStyle(e).backgroundColor);
    expect(headerbg === 'rgb(31, 78, 121)', `header background is ${headerbg}: stylesheet not applied`);
    const logo = await page.locator('img#img_logo').evaluate((e) => e.complete && e.naturalWidth);
    expect(logo > 0, 'logo image did not load');
    expect(problems.length === 0, problems.join(' | '));
  });

  await check('head holds the shared meta block from the templates folder', async () => {
    expect((await page.locator('meta[charset="utf-8"]').count()) === 1, 'no meta charset');
    const generator = await page.locator('meta[name="generator"]').getAttribute('content');
    expect(generator === 'Vantrel', `generator meta is ${generator}`);
    const desc = await page.locator('meta#meta_home').getAttribute('content');
    expect(desc && desc.startsWith('A small site'), `description meta is ${desc}`);
  });

  await check('navigation lists three pages and marks the current one', async () => {
    const links = await page.locator('nav#nav ul#ul_nav > li > a').allTextContents();
    expect(JSON.stringify(links) === '["Home","Guide","About"]', `navigation reads ${JSON.stringify(links)}`);
    const ids = await page.locator('ul#ul_nav > li').evaluateAll((items) => items.map((li) => li.id));
    expect(JSON.stringify(ids) === '["li_home","li_guide","li_about"]', `list items are ${JSON.stringify(ids)}`);
    expect((await page.locator('a#a_home').getAttribute('aria-current')) === 'page', 'Home is not marked current');
    expect((await page.locator('[aria-current]').count()) === 1, 'more than one link marked current');
  });

  await check('magic insert places the card after the intro text', async () => {
    const card = page.locator('section#home_intro > aside#card');
    expect((await card.count()) === 1, 'no card inside the intro section');
    expect(await card.isVisible(), 'card is not visible');
    const title = await card.locator('h3#card_title').textContent();
    expect(title === 'Placed by a magic insert', `card title is ${title}`);
    const source = await (await fetch(server.url + 'index.html')).text();
    expect(!source.includes('!=!'), 'a magic-insert marker is left in the page source');
  });

  await check('footer shows the site note and the shared "Built with Vantrel" line', async () => {
    const footer = page.locator('footer#footer');
    expect((await footer.locator('a[href="/about.html"]').count()) === 1, 'site footer note missing');
    const powered = await footer.locator('p.poweredby').textContent();
    expect(powered && powered.includes('Built with Vantrel'), `powered-by line is ${powered}`);
  });

  await check('HTMX button swaps the news partial into the news box', async () => {
    const news = page.locator('div#news');
    expect((await news.textContent()).includes('Nothing loaded yet.'), 'news box does not start empty');
    const button = page.locator('button#btn_news');
    expect((await button.getAttribute('hx-get')) === '/partials/news.html', 'button has no hx-get');
    await button.click();
    await page.locator('div#news ul.news-list > li').nth(2).waitFor(wait);
    expect((await news.locator('ul.news-list > li').count()) === 3, 'the partial did not arrive whole');
    expect(!(await news.textContent()).includes('Nothing loaded yet.'), 'old content was not replaced');
    expect((await page.locator('button#btn_news').count()) === 1, 'the button itself was swapped away');
    expect(problems.length === 0, problems.join(' | '));
  });

  await check('Alpine toggle shows the details panel, then hides it', async () => {
    const panel = page.locator('div#moreinfo');
    const toggle = page.locator('button#btn_toggle');
    expect(!(await panel.isVisible()), 'details are shown before the toggle is clicked');
    expect((await toggle.textContent()) === 'Show the details', `toggle reads ${await toggle.textContent()}`);
    await toggle.click();
    await panel.waitFor({ state: 'visible', ...wait });
    expect((await toggle.getAttribute('aria-expanded')) === 'true', 'aria-expanded is not true');
    expect((await toggle.textContent()) === 'Hide the details', `open toggle reads ${await toggle.textContent()}`);
    expect(await page.locator('input#input_email').isVisible(), 'e-mail field not shown');
    await page.screenshot({ path: path.join(artifacts, 'home.png'), fullPage: true });
    await toggle.click();
    await panel.waitFor({ state: 'hidden', ...wait });
    expect((await toggle.getAttribute('aria-expanded')) === 'false', 'aria-expanded is not false');
  });

  await check('navigation leads to the guide and about pages', async () => {
    await page.locator('a#a_guide').click();
    await page.waitForURL('**/guide.html', wait);
    expect((await page.locator('a#a_guide').getAttribute('aria-current')) === 'page', 'Guide is not marked current');
    expect((await page.locator('dl.files > dt').count()) === 4, 'guide include missing');
    await page.locator('a#a_about').click();
    await page.waitForURL('**/about.html', wait);
    expect((await page.title()) === 'About - Vantrel example site', `title is "${await page.title()}"`);
    expect((await page.locator('p#p_contact > br#br_1').count()) === 1, 'no line break in the contact line');
    expect((await page.locator('footer#footer p.poweredby').count()) === 1, 'shared footer missing');
    await page.screenshot({ path: path.join(artifacts, 'about.png'), fullPage: true });
    expect(problems.length === 0, problems.join(' | '));
  });
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(site.work, { recursive: true, force: true });
}

console.log(`screenshots and console log in ${path.relative(process.cwd(), artifacts) || artifacts}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
