// A generated static site as a browser sees it (Debian's Chromium through playwright-core),
// served from the folder given as the first argument on a loopback address: search with
// Ctrl+K and a two-character CJK query, the rail and theme choices kept across a reload,
// the local graph and the code bars. Prints one FAIL line per failed check.
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';

const root = process.argv[2];
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };
let failures = 0;
function check(ok, message) {
  if (!ok) {
    failures++;
    console.log(`FAIL ${message}`);
  }
}

const server = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
  const file = join(root, path);
  if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
    res.statusCode = 404;
    res.end('not found');
    return;
  }
  res.setHeader('content-type', TYPES[extname(file)] ?? 'application/octet-stream');
  createReadStream(file).pipe(res);
});
await new Promise((resolve) => server.listen(0, '127.0.0.95', resolve));
const origin = `http://127.0.0.95:${server.address().port}`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
try {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 }, colorScheme: 'light' });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(`${origin}/dir/a.html`);

  // Search: Ctrl+K opens the dialog, a two-character CJK query finds its page.
  await page.keyboard.press('Control+k');
  await page.waitForSelector('.site-search:not([hidden])', { timeout: 5000 });
  check(await page.evaluate(() => document.activeElement?.classList.contains('site-search-input')), 'search input focused');
  await page.keyboard.type('结构');
  await page.waitForSelector('.site-search-hit', { timeout: 5000 });
  const hits = await page.$$eval('.site-search-hit', (links) => links.map((a) => a.getAttribute('href')));
  check(hits[0]?.endsWith('/cjk.html#数据结构') || hits[0]?.endsWith('/cjk.html#%E6%95%B0%E6%8D%AE%E7%BB%93%E6%9E%84'), `first hit ${hits[0]}`);
  check(await page.$eval('.site-search-hit mark', (m) => m.textContent) === '结构', 'query highlighted');
  await page.keyboard.press('Enter');
  await page.waitForURL(/cjk\.html/, { timeout: 5000 });
  await page.goBack();
  await page.keyboard.press('Control+k');
  await page.keyboard.type('zzzz');
  await page.waitForSelector('.site-search-empty', { timeout: 5000 });
  check(await page.$eval('.site-search-empty', (e) => e.textContent) === '没有匹配的文档', 'nothing found text');
  await page.keyboard.press('Escape');
  check(await page.$eval('.site-search', (e) => e.hidden), 'Escape closes the search');

  // Holding Ctrl over a link to another page previews it; Escape closes the card.
  await page.hover('#write a[href="../cjk.html"]');
  await page.keyboard.down('Control');
  const preview = await page.waitForSelector('.site-preview', { timeout: 5000 }).catch(() => null);
  check(preview && (await preview.$eval('.site-preview-head strong', (e) => e.textContent)) === '笔记', 'preview card with the page heading');
  check(preview && (await preview.$eval('.site-preview-body', (e) => e.textContent.includes('链表和数组'))), 'preview body');
  await page.keyboard.up('Control');
  await page.keyboard.press('Escape');
  check(await page.$('.site-preview') === null, 'Escape closes the preview');

  // Rail and theme choices are stored and applied again on load.
  check(!(await page.evaluate(() => document.documentElement.classList.contains('rail-closed'))), 'rail open on a wide screen');
  await page.click('.site-rail-toggle');
  await page.click('.site-theme-toggle');
  check(await page.evaluate(() => localStorage.getItem('velk.site-rail')) === 'closed', 'rail state stored');
  check(await page.evaluate(() => localStorage.getItem('velk.site-theme')) === 'dark', 'theme stored');
  await page.reload();
  const state = await page.evaluate(() => ({
    rail: document.documentElement.classList.contains('rail-closed'),
    dark: document.documentElement.classList.contains('site-dark'),
    darkSheet: document.getElementById('site-theme-dark')?.media,
    lightSheet: document.getElementById('site-theme-light')?.media,
    background: getComputedStyle(document.body).backgroundColor,
  }));
  check(state.rail && state.dark && state.darkSheet !== 'not all' && state.lightSheet === 'not all', `stored state applied ${JSON.stringify(state)}`);
  check(state.background === 'rgb(22, 24, 29)', `dark background ${state.background}`);

  // The local graph and the code bar.
  await page.click('.site-rail-toggle');
  const nodes = await page.$$eval('.site-graph-node', (list) => list.length);
  check(nodes === 2, `graph nodes ${nodes}`);
  check(await page.$eval('.site-code-bar .site-code-copy', (b) => b.textContent) === '复制', 'code bar');
  await page.click('.site-code-copy');
  await page.waitForFunction(() => document.querySelector('.site-code-copy').textContent === '已复制', null, { timeout: 3000 })
    .catch(() => check(false, 'copy button confirms'));

  // The tokeniser, the whole-query bonus and the graph layout.
  const tokens = await page.evaluate(() => window.VelkSiteSearch.tokenize('数据结构的 Hello, World'));
  check(['数据', '据结', '结构', 'hello', 'world'].every((t) => tokens.includes(t)) && !tokens.includes('的'), `tokens ${tokens}`);
  const ranked = await page.evaluate(async () => {
    await window.VelkSiteSearch.ready;
    return window.VelkSiteSearch.search('数据结构').map((hit) => hit.heading);
  });
  check(ranked[0] === '数据结构' && ranked.includes('其他'), `ranking ${ranked}`);
  const layout = await page.evaluate(() => window.VelkSite.graphLayout({ nodes: [{ id: 'a' }, { id: 'b' }, { id: 'c' }], edges: [['a', 'b'], ['x', 'a']] }));
  check(JSON.stringify(layout.nodes.map((n) => [Math.round(n.x), Math.round(n.y), n.r])) === '[[118,93,6.5],[118,31,4.5],[118,155,4.5]]'
    && layout.edges.length === 1, `graph layout ${JSON.stringify(layout)}`);

  // Small screens: the rail starts closed, a wide table pins its first column, the header hides while scrolling down.
  await page.setViewportSize({ width: 600, height: 700 });
  await page.goto(`${origin}/wide.html`);
  check(await page.evaluate(() => document.documentElement.classList.contains('rail-closed')), 'rail closed on a small screen');
  check(await page.$('.site-table-wrap.pin-first') !== null, 'first column pinned');
  await page.evaluate(() => window.scrollTo(0, 600));
  await page.waitForFunction(() => document.querySelector('.site-header').classList.contains('is-hidden'), null, { timeout: 3000 }).catch(() => check(false, 'header hidden while scrolling down'));
  await page.evaluate(() => window.scrollTo(0, 300));
  await page.waitForFunction(() => !document.querySelector('.site-header').classList.contains('is-hidden'), null, { timeout: 3000 }).catch(() => check(false, 'header shown while scrolling up'));
  // The navigation drawer and the overlay rail on a small screen.
  await page.click('.site-nav-toggle');
  check(await page.evaluate(() => document.documentElement.classList.contains('nav-open')), 'drawer opens');
  await page.mouse.click(590, 400);
  check(!(await page.evaluate(() => document.documentElement.classList.contains('nav-open'))), 'backdrop closes the drawer');
  await page.click('.site-rail-toggle');
  check(await page.evaluate(() => document.documentElement.classList.contains('rail-overlay') && getComputedStyle(document.querySelector('.site-rail')).position === 'fixed'), 'rail opens as an overlay');
  await page.keyboard.press('Escape');
  check(await page.evaluate(() => document.documentElement.classList.contains('rail-closed')), 'Escape closes the overlay rail');
  check(errors.length === 0, `page errors: ${errors.join('; ')}`);
} finally {
  await browser.close();
  server.close();
}
console.log(failures ? `${failures} failed` : 'site ok');
process.exit(failures ? 1 : 0);
