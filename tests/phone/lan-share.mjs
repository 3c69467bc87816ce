// The LAN share as a phone's browser sees it (Debian's Chromium through playwright-core):
// pairing through the QR address, writes refused to other sites, and attachments whose
// scripts never run. Everything stays on loopback addresses.
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { checker, launchChromium, startHost } from './support.mjs';

const HOST_IP = '127.0.0.92';
const OTHER_IP = '127.0.0.93';
const { check, failures } = checker();

const base = mkdtempSync(join(tmpdir(), 'velk-phone-'));
const root = join(base, 'share');
mkdirSync(root);
writeFileSync(join(root, 'note.md'), 'host text');
writeFileSync(
  join(root, 'evil.svg'),
  '<svg xmlns="http://www.w3.org/2000/svg"><script>document.documentElement.setAttribute("data-ran","1");' +
    'fetch("/api/locks",{method:"POST",headers:{"content-type":"application/json","x-velk-request":"1"},' +
    'body:JSON.stringify({path:"note.md"})})</script></svg>',
);

const host = await startHost('lan_share_phone_host', HOST_IP, root, join(base, 'data'));
const url = host.url;
const origin = new URL(url).origin;

// Another site on another address, which tries to write into the share.
const other = createServer((_, res) => {
  res.setHeader('content-type', 'text/html');
  res.end('<!doctype html><title>other</title>');
});
await new Promise((resolve) => other.listen(0, OTHER_IP, resolve));
const otherOrigin = `http://${OTHER_IP}:${other.address().port}`;

const browser = await launchChromium();
try {
  const context = await browser.newContext();
  const page = await context.newPage();

  // Pairing: the page posts the token, polls, receives its cookie and opens the interface.
  await page.goto(url);
  await page.waitForURL(`${origin}/`, { timeout: 15000 });
  const client = await page.evaluate(() => window.__VELK_LAN_CLIENT__);
  check(client && client.permission === 'write' && client.api === '/api', `LAN client config ${JSON.stringify(client)}`);
  const cookies = await context.cookies(origin);
  const cookie = cookies.find((c) => c.name === 'velk_lan');
  check(cookie && cookie.httpOnly && cookie.sameSite === 'Strict', `device cookie ${JSON.stringify(cookie)}`);

  // Browsers without crypto.randomUUID (plain HTTP pages on older engines) get one.
  const uuid = await page.evaluate(async () => {
    const script = await (await fetch('/lan-client.js')).text();
    delete Crypto.prototype.randomUUID;
    (0, eval)(script.split('\n')[1]);
    return crypto.randomUUID();
  });
  check(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(uuid), `randomUUID ${uuid}`);

  // The interface itself can lock and write.
  const own = await page.evaluate(async () => {
    const headers = { 'content-type': 'application/json', 'x-velk-request': '1' };
    const lock = await fetch('/api/locks', { method: 'POST', headers, body: JSON.stringify({ path: 'note.md' }) });
    const put = await fetch('/api/text', { method: 'PUT', headers, body: JSON.stringify({ path: 'note.md', text: 'phone text' }) });
    return [lock.status, put.status];
  });
  check(own[0] === 200 && own[1] === 200, `own writes answered ${own}`);
  check(readFileSync(join(root, 'note.md'), 'utf8') === 'phone text', 'own write reached the file');

  // Another site in the same browser: neither a scripted nor a plain cross-site write lands.
  const evil = await context.newPage();
  await evil.goto(otherOrigin);
  const attempts = await evil.evaluate(async (target) => {
    const results = [];
    for (const init of [
      { method: 'PUT', credentials: 'include', headers: { 'content-type': 'application/json', 'x-velk-request': '1' } },
      { method: 'PUT', credentials: 'include', mode: 'no-cors', headers: { 'content-type': 'text/plain' } },
    ]) {
      try {
        const res = await fetch(`${target}/api/text`, { ...init, body: JSON.stringify({ path: 'note.md', text: 'owned' }) });
        results.push(res.status);
      } catch (error) {
        results.push(String(error));
      }
    }
    return results;
  }, origin);
  check(readFileSync(join(root, 'note.md'), 'utf8') === 'phone text', `cross-site writes changed the note (${attempts})`);

  // An attachment with a script is shown, but its script does nothing.
  const svg = await context.newPage();
  const response = await svg.goto(`${origin}/api/blob?path=evil.svg`);
  check(response.headers()['content-security-policy'] === 'sandbox', 'blob carries the sandbox policy');
  await svg.waitForTimeout(500);
  const ran = await svg.evaluate(() => document.documentElement.getAttribute('data-ran'));
  check(ran === null, 'the SVG script ran');
} finally {
  await browser.close();
  other.close();
  await host.stop();
  rmSync(base, { recursive: true, force: true });
}
console.log(failures() ? `lan-share phone test: ${failures()} failed` : 'lan-share phone test: passed');
process.exit(failures() ? 1 : 0);
