// The program's own interface in a paired phone browser (Debian's Chromium through
// playwright-core), against a share serving the embedded web app on a loopback address:
// typing reaches the host's disk under the device's edit lock, a host change makes a conflict
// copy, a second device reads the locked note, a revoked device is told to pair again, and
// the page starts without the features only secure contexts have.
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, writeFileSync, rmSync, utimesSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { checker, launchChromium, startHost } from './support.mjs';

const HOST_IP = '127.0.0.95';
const WAIT = 30000;
const { check, failures } = checker();

const base = mkdtempSync(join(tmpdir(), 'velk-lan-client-'));
const root = join(base, 'share');
mkdirSync(join(root, 'notes'), { recursive: true });
writeFileSync(join(root, 'plan.md'), '# Plan\n\nhost text\n');
writeFileSync(join(root, 'notes', 'other.md'), 'other\n');
writeFileSync(join(root, 'free.md'), 'free\n');
writeFileSync(join(root, 'keep.md'), 'keep\n');
const diskText = (name) => readFileSync(join(root, name), 'utf8');

const host = await startHost('lan_share_app_host', HOST_IP, root, join(base, 'data'));
const url = host.url;
const origin = new URL(url).origin;
const hostCommand = (line) => host.command(line);

async function until(what, test, timeout = WAIT) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const browser = await launchChromium();

// A new device: pairs through the QR address and waits until the interface shows the share.
let pairingUrl = url;
async function pairedDevice(name, initScript, locale = 'en-US') {
  // A pairing address serves one device.
  const address = pairingUrl;
  pairingUrl = null;
  const context = await browser.newContext({ locale });
  if (initScript) await context.addInitScript(initScript);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(`${name}: ${error.message}`));
  await page.goto(address ?? (await hostCommand('new-token')));
  await page.waitForURL(`${origin}/`, { timeout: WAIT });
  await page.waitForFunction(() => window.velkApp?.workspace?.id === 'remote', null, { timeout: WAIT });
  const session = await page.evaluate(async () => (await fetch('/api/session')).json());
  return { context, page, errors, deviceId: session.deviceId };
}

const openNote = (page, path) =>
  page.evaluate((p) => window.velkApp.workbench.openWorkspaceFile('remote', p).then(() => true), path);
const bodyHas = (page, text) => page.evaluate((t) => document.body.innerText.includes(t), text);

try {
  // Device A pairs, opens the note from the tree and types: the autosave reaches the disk.
  const a = await pairedDevice('A');
  check(await a.page.evaluate(() => document.documentElement.classList.contains('is-remote-share')), 'is-remote-share on the root');
  check(await bodyHas(a.page, 'Connected to LAN share (editable).'), 'the connected notice');
  const row = a.page.locator('.tree-row[data-path="plan.md"]');
  await row.waitFor({ timeout: WAIT });
  await row.click();
  await a.page.waitForFunction(() => document.querySelector('.cm-content')?.textContent?.includes('host text'), null, { timeout: WAIT });
  check(await a.page.evaluate(() => !document.querySelector('.cm-editor')?.classList.contains('is-readonly')), 'the note is editable on a writing device');
  await a.page.locator('.cm-content').click();
  await a.page.keyboard.press('Control+End');
  await a.page.keyboard.type('typed on the phone');
  await until('the autosave on the host', () => diskText('plan.md').includes('typed on the phone'));

  // Device B: the lock is A's, so B's write is refused and the note shows read-only.
  const b = await pairedDevice('B');
  const lockStatus = await b.page.evaluate(async () => {
    const headers = { 'content-type': 'application/json', 'x-velk-request': '1' };
    return (await fetch('/api/locks', { method: 'POST', headers, body: JSON.stringify({ path: 'plan.md' }) })).status;
  });
  check(lockStatus === 409, `B's lock request answered ${lockStatus}`);
  await openNote(b.page, 'plan.md');
  await until('B\'s read-only notice', () => bodyHas(b.page, 'Another device is editing this note; it is read-only here.'));
  check(await b.page.evaluate(() => document.querySelector('.cm-editor')?.classList.contains('is-readonly')), 'B\'s editor is read-only');
  const before = await b.page.evaluate(() => document.querySelector('.cm-content').textContent);
  await b.page.locator('.cm-content').click();
  await b.page.keyboard.type('from B');
  const after = await b.page.evaluate(() => document.querySelector('.cm-content').textContent);
  check(after === before, 'typing on B changed nothing');
  check(await b.page.evaluate(() => window.velkApp.remoteEditing.remoteLockedPath === 'plan.md'), 'B records the locked path');
  check(await bodyHas(b.page, 'Read-only · Being edited on another device'), 'B\'s status bar says why the note is read-only');

  // A host change between A's read and A's write: a conflict copy, the host's file untouched.
  const read = await a.page.evaluate(() => window.velkApp.workspace.readText('notes/other.md'));
  check(read === 'other\n', `read before the host change: ${JSON.stringify(read)}`);
  writeFileSync(join(root, 'notes', 'other.md'), 'changed on the host\n');
  const later = new Date(Date.now() + 5000);
  utimesSync(join(root, 'notes', 'other.md'), later, later);
  const refused = await a.page.evaluate(async () => {
    try {
      await window.velkApp.workspace.writeText('notes/other.md', 'phone version\n');
      return null;
    } catch (error) {
      return { name: error.name, message: error.message, conflictPath: error.conflictPath };
    }
  });
  check(refused?.name === 'RemoteConflictError', `conflict error ${JSON.stringify(refused)}`);
  check(refused?.message.startsWith('The host changed this note; your text was saved as a conflict copy: notes/other (冲突 '), `conflict message ${refused?.message}`);
  check(diskText('notes/other.md') === 'changed on the host\n', 'the host file is unchanged');
  const copies = readdirSync(join(root, 'notes')).filter((name) => name.startsWith('other (冲突 '));
  check(copies.length === 1 && diskText(join('notes', copies[0])) === 'phone version\n', `conflict copy ${copies}`);

  // "Keep My Version" after the host changed the note: the next save still goes through the
  // conflict path, so the host's text stays and the phone's lands in a conflict copy.
  const d = await pairedDevice('D', null, 'zh-CN');
  await openNote(d.page, 'keep.md');
  await d.page.waitForFunction(() => document.querySelector('.cm-content')?.textContent?.includes('keep'), null, { timeout: WAIT });
  await d.page.locator('.cm-content').click();
  await d.page.keyboard.press('Control+End');
  await d.page.keyboard.type(' phone one');
  await until('D\'s first save', () => diskText('keep.md').includes('phone one'));
  writeFileSync(join(root, 'keep.md'), 'host wrote this\n');
  const hostTime = new Date(Date.now() + 10000);
  utimesSync(join(root, 'keep.md'), hostTime, hostTime);
  await d.page.keyboard.type(' phone two');
  const keepMine = d.page.getByRole('button', { name: '保留我的版本' });
  await keepMine.waitFor({ timeout: WAIT });
  await d.page.waitForTimeout(800);
  await keepMine.click();
  await d.page.locator('.cm-content').click();
  await d.page.keyboard.press('Control+End');
  await d.page.keyboard.type(' phone three');
  await until('the conflict notice', () => bodyHas(d.page, '主机已修改这篇笔记，已保存为冲突副本：keep (冲突 '));
  check(diskText('keep.md') === 'host wrote this\n', `the host's text survived Keep My Version: ${JSON.stringify(diskText('keep.md'))}`);
  const keptCopies = readdirSync(root).filter((name) => name.startsWith('keep (冲突 '));
  check(keptCopies.length >= 1 && keptCopies.every((name) => diskText(name).includes('phone one phone two')),
    `the phone's text is in the conflict copy: ${keptCopies}`);
  check(keptCopies.some((name) => diskText(name).includes('phone three')), 'the last typing is in a conflict copy');
  check(await d.page.evaluate(() => window.velkApp.workbench.isDirty(window.velkApp.doc)), 'the refused save left the note dirty');

  // A is revoked on the host: its next request (the autosave of more typing) says to pair
  // again, and the note keeps its unsaved text.
  await hostCommand(`revoke ${a.deviceId}`);
  await a.page.locator('.cm-content').click();
  await a.page.keyboard.press('Control+End');
  await a.page.keyboard.type(' after revocation');
  await until('the revoked notice', () => bodyHas(a.page, 'The connection has expired. Scan the code again.'));
  check(await a.page.evaluate(() => window.velkApp.workbench.isDirty(window.velkApp.doc)), 'the failed save left the note dirty');
  check(!diskText('plan.md').includes('after revocation'), 'nothing of a revoked device reached the disk');

  // The same start without secure-context features (a phone on a plain http address).
  const insecure = await pairedDevice('C', () => {
    Object.defineProperty(window, 'isSecureContext', { value: false });
    Object.defineProperty(Crypto.prototype, 'subtle', { get: () => undefined });
    delete Crypto.prototype.randomUUID;
    Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined });
    Object.defineProperty(Navigator.prototype, 'serviceWorker', { get: () => undefined });
  }, 'zh-CN');
  check(await insecure.page.evaluate(() => typeof crypto.randomUUID === 'function' && crypto.subtle === undefined),
    'the init script removed the secure features and the host script gave randomUUID back');
  check(await insecure.page.evaluate(() => window.__velkStartError === undefined), 'no start-up error without secure features');
  await openNote(insecure.page, 'notes/other.md');
  await insecure.page.waitForFunction(() => document.querySelector('.cm-content')?.textContent?.includes('changed on the host'), null, { timeout: WAIT });
  check(await bodyHas(insecure.page, '已连接局域网共享（可编辑）。'), 'the Chinese connected notice');
  // Its revocation in Chinese, on a note it edits.
  await openNote(insecure.page, 'free.md');
  await insecure.page.waitForFunction(() => document.querySelector('.cm-content')?.textContent?.includes('free'), null, { timeout: WAIT });
  await hostCommand(`revoke ${insecure.deviceId}`);
  await insecure.page.locator('.cm-content').click();
  await insecure.page.keyboard.type('x');
  await until('the Chinese revoked notice', () => bodyHas(insecure.page, '连接已失效，请重新扫码'));

  for (const error of [...a.errors, ...b.errors, ...d.errors, ...insecure.errors]) check(false, `page error ${error}`);
} catch (error) {
  check(false, error.stack ?? error);
} finally {
  await browser.close();
  await host.stop();
  rmSync(base, { recursive: true, force: true });
}
console.log(failures() ? `lan-client phone test: ${failures()} failed` : 'lan-client phone test: passed');
process.exit(failures() ? 1 : 0);
