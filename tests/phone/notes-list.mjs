// The phone layout of the browser edition in Debian's Chromium (playwright-core) as an Android
// phone (user agent, touch, 390×844): a month-grouped notes list, opening a note and going back
// to the same scroll, the exit hint of the back button, unfolding to 900×700 (with the split rule) and back, bulk
// delete refused in the recent list, and page turns by tapping while reading.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { checker, launchChromium } from './support.mjs';

const DIST = process.env.VELK_DIST_DIR ?? 'build/dist';
const WAIT = 30000;
const ANDROID_UA = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Mobile Safari/537.36';
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.woff2': 'font/woff2', '.wasm': 'application/wasm', '.webmanifest': 'application/manifest+json' };
const { check, failures } = checker();

// The built browser edition, served on a loopback address.
const server = createServer(async (request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url, 'http://localhost').pathname)).replace(/^(\.\.[/\\])+/, '');
  const file = path.endsWith('/') ? `${path}index.html` : path;
  try {
    const body = await readFile(join(DIST, file));
    response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    response.end(body);
  } catch {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const address = `http://127.0.0.1:${server.address().port}/`;

const browser = await launchChromium();
const context = await browser.newContext({ userAgent: ANDROID_UA, viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, locale: 'en-US' });
const page = await context.newPage();
const errors = [];
page.on('pageerror', (error) => errors.push(error.message));

const state = () => page.evaluate(() => ({
  open: window.velkApp.mobileNotesOpen, source: window.velkApp.mobileListSource, dir: window.velkApp.mobileListDir,
  doc: window.velkApp.doc?.name ?? null, unfolded: window.velkApp.unfolded,
}));
const listScroll = () => page.evaluate(() => document.querySelector('.mobile-notes').scrollTop);
const settle = () => page.evaluate(() => window.velkApp.phoneLayout.notes.rendered);
const toastHas = (text) => page.evaluate((t) => [...document.querySelectorAll('.toast')].some((n) => n.textContent.includes(t)), text);

try {
  await page.goto(address);
  await page.waitForFunction(() => window.velkApp?.phoneLayout && window.velkApp.mobileNotesOpen, null, { timeout: WAIT });

  // Seventy dated notes over three months, and one note without a date in its name.
  await page.evaluate(async () => {
    const app = window.velkApp;
    const ws = app.workspace;
    for (let day = 1; day <= 28; day++) {
      for (const month of ['10', '11', '12']) {
        if (month === '10' && day > 14) continue;
        await ws.writeText(`Journal/2026-${month}-${String(day).padStart(2, '0')}.md`, `# Day ${month}/${day}\n\nWalked by the river ${day}.\n`);
      }
    }
    await ws.writeText('Journal/notes.md', '# Loose notes\n\nplain\n');
    ws.invalidateTree?.();
    await app.showMobileNotes({ source: 'folder', dir: 'Journal' });
  });
  await settle();
  const months = await page.$$eval('.mobile-notes-month', (nodes) => nodes.map((n) => n.textContent));
  check(months.slice(1).join(' | ') === 'November 202628 notes | October 202614 notes' && months[0].startsWith('December 2026'),
    `month groups newest first with counts: ${months.join(' | ')}`);
  check(await page.$$eval('.mobile-note-card', (n) => n.length) === 60, 'sixty cards before "Show more"');
  check(await page.isVisible('.mobile-notes-more'), '"Show more" under the first sixty');
  check(await page.$eval('.mobile-notes-crumb:last-child', (n) => n.textContent) === 'Journal', 'the breadcrumb ends at the listed folder');

  // Open a card half-way down, then back: the same list at the same scroll position.
  await page.evaluate(() => { document.querySelector('.mobile-notes').scrollTop = 1500; });
  const before = await listScroll();
  const card = page.locator('.mobile-note-card[data-path="Journal/2026-11-20.md"]');
  await card.scrollIntoViewIfNeeded();
  const scrolled = await listScroll();
  await card.tap();
  await page.waitForFunction(() => !window.velkApp.mobileNotesOpen && window.velkApp.doc?.name === '2026-11-20.md', null, { timeout: WAIT });
  check(await page.isHidden('.mobile-notes-screen'), 'opening a card shows the editor');
  await page.goBack();
  await page.waitForFunction(() => window.velkApp.mobileNotesOpen, null, { timeout: WAIT });
  await settle();
  const after = await listScroll();
  check(before > 0 && Math.abs(after - scrolled) <= 1, `back returns to the same scroll (${scrolled} → ${after})`);
  check((await state()).dir === 'Journal', 'back returns to the same folder');

  // On the list: one back press only hints, a second one within 2 s exits.
  await page.goBack();
  await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((n) => n.textContent.includes('Press back again to exit')), null, { timeout: WAIT });
  check(await page.evaluate(() => window.velkApp.mobileNotesOpen), 'the first back press keeps the list');
  const exited = await page.evaluate(() => new Promise((resolve) => {
    window.VelkAndroid = { exitApp: () => resolve(true) };
    history.back();
    setTimeout(() => resolve(false), 3000);
  }));
  check(exited, 'a second back press within 2 s exits through the native bridge');
  await page.evaluate(() => { delete window.VelkAndroid; });

  // Unfolding to 900×700 lists the same folder in the sidebar; folding again returns to the list.
  await page.setViewportSize({ width: 900, height: 700 });
  await page.waitForFunction(() => window.velkApp.unfolded === true, null, { timeout: WAIT });
  check(await page.isHidden('.mobile-notes-screen'), 'the unfolded layout hides the list');
  check(await page.evaluate(() => !window.velkApp.sidebar.element.hidden && window.velkApp.sidebar.element.classList.contains('is-split')), 'the sidebar shows two columns');
  check(await page.evaluate(() => window.velkApp.sidebar.selectedDir === 'Journal'), 'the sidebar lists the same folder');
  // Split in the unfolded layout: the sidebar gives way (the editor would get less than 728 px) and comes back after.
  await page.evaluate(() => window.velkApp.run('view.splitRight'));
  await page.waitForFunction(() => window.velkApp.workbench.split?.enabled && window.velkApp.sidebar.element.hidden, null, { timeout: WAIT });
  await page.evaluate(() => window.velkApp.workbench.split.merge());
  await page.waitForFunction(() => !window.velkApp.sidebar.element.hidden, null, { timeout: WAIT });
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForFunction(() => window.velkApp.unfolded === false && window.velkApp.mobileNotesOpen, null, { timeout: WAIT });
  await settle();
  check((await state()).dir === 'Journal', 'folding back shows the same folder in the list');

  // The recent list refuses bulk delete (a right click selects, like a long press).
  await page.evaluate(() => window.velkApp.showMobileNotes({ source: 'recent' }));
  await settle();
  const recentCard = page.locator('.mobile-note-card').first();
  check(await recentCard.count() === 1, 'the recent list holds the opened note');
  await recentCard.click({ button: 'right' });
  check(await page.$eval('.mobile-notes-selected', (n) => n.textContent) === '1 selected', 'a right click enters selection mode');
  await page.click('.mobile-selection-delete');
  check(await toastHas("Open the note first; bulk delete isn't available from this list."), 'bulk delete is refused in the recent list');
  check(await page.evaluate(() => window.velkApp.workspace.exists('Journal/2026-11-20.md')), 'nothing was deleted');
  await page.goBack();
  await page.waitForFunction(() => !document.querySelector('.mobile-notes-selected'), null, { timeout: WAIT });

  // Reading a long note with page turning: a tap on the right side turns a page, the left side turns back.
  await page.evaluate(async () => {
    const app = window.velkApp;
    const body = Array.from({ length: 200 }, (_, i) => `Line ${i + 1} of a long note.`).join('\n\n');
    await app.workspace.writeText('Long.md', `# Long\n\n${body}\n`);
    app.workspace.invalidateTree?.();
    await app.workbench.openWorkspaceFile(app.workspace.id, 'Long.md');
    if (!app.prefs.readingMode) app.run('view.readingMode');
  });
  await page.waitForFunction(() => document.documentElement.classList.contains('mobile-reading') && document.querySelector('.mobile-reader-view'), null, { timeout: WAIT });
  check(await page.isVisible('.statusbar-page-turn'), 'the page-turn switch shows while reading');
  const scroller = page.locator('.cm-scroller');
  const box = await scroller.boundingBox();
  await page.touchscreen.tap(box.x + box.width * 0.9, box.y + box.height / 2);
  await page.waitForFunction(() => document.querySelector('.cm-scroller').scrollTop > 100, null, { timeout: WAIT });
  const turned = await page.evaluate(() => document.querySelector('.cm-scroller').scrollTop);
  const pageHeight = await page.evaluate(() => Math.max(120, document.querySelector('.cm-scroller').clientHeight - 1));
  check(Math.abs(turned - pageHeight) <= pageHeight / 2, `a tap on the right turns about one page (${turned} for a page of ${pageHeight})`);
  await page.waitForTimeout(300);
  const indicator = await page.$eval('.statusbar-reading-page', (n) => n.textContent);
  check(indicator.startsWith('2 / '), `the indicator shows page 2: ${indicator}`);
  await page.touchscreen.tap(box.x + box.width * 0.1, box.y + box.height / 2);
  await page.waitForTimeout(300);
  const back = await page.evaluate(() => document.querySelector('.cm-scroller').scrollTop);
  check(back < turned, `a tap on the left turns back (${turned} → ${back})`);

  check(errors.length === 0, `no page errors: ${errors.join(' | ')}`);
} catch (error) {
  check(false, `phone notes list: ${error.message}`);
  await page.screenshot({ path: `${process.env.TMPDIR ?? '/tmp'}/velk-phone-failure.png` }).catch(() => {});
} finally {
  await browser.close();
  server.close();
}

console.log(failures() ? `[phone] notes list: ${failures()} failed` : '[phone] notes list passed');
process.exit(failures() ? 1 : 0);
