// A loopback stand-in for every download host of the plugin market: the product site with the
// official index, the raw-content host with one plugin package, a CDN and proxies that are
// down, and the statistics service. Prints the environment the program needs, then an empty line.
import { createHash } from 'node:crypto';
import http from 'node:http';

const manifest = JSON.stringify({ id: 'loop.hello', name: 'Hello Loop', version: '1.0.0', sdk: 1, description: 'Says hello from loopback' });
// An SDK plugin (the manifest says `sdk` 1): it exports `activate(ctx)` and adds a command.
const main = 'module.exports = { activate(ctx) { globalThis.__helloLoop = true; '
  + "ctx.ui.command({ id: 'greet', name: 'Greet', run: () => { globalThis.__greeted = true; } }); }, "
  + 'deactivate() { globalThis.__helloLoop = false; } };';
const icon = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect width="16" height="16" rx="3" fill="#2a7"/></svg>';
const sha = (text) => createHash('sha256').update(text).digest('hex');
const themeCss = ':root { --bg-color: #fdf6e3; --text-color: #333; }';
const tamperedManifest = manifest.replace('loop.hello', 'loop.tampered');
const index = JSON.stringify({
  schemaVersion: 1,
  name: 'Loopback index',
  plugins: [
    { repo: 'loop/hello', id: 'loop.hello', name: 'Hello Loop', version: '1.0.0', tag: 'v1', description: 'Says hello from loopback', author: 'Tester', stars: 12,
      category: 'fun', pushedAt: '2026-12-01T00:00:00Z', icon: 'icon.svg', sha256: { manifest: sha(manifest), main: sha(main) } },
    { repo: 'loop/tampered', id: 'loop.tampered', name: 'Tampered', version: '1.0.0', tag: 'v1', description: 'A data table with a wrong digest',
      sha256: { manifest: sha(tamperedManifest), main: '00'.repeat(32) } },
  ],
  themes: [
    { repo: 'loop/ink', id: 'loop.ink', name: 'Loop Ink', version: '1.0.0', tag: 'v1', modes: ['light'], description: 'A loopback theme', changelog: 'First release: a warm paper background.',
      sha256: { theme: sha(themeCss) } },
  ],
});
const files = new Map([
  ['/site/registry/index.json', index],
  ['/raw/loop/hello/v1/manifest.json', manifest],
  ['/raw/loop/hello/v1/main.js', main],
  ['/raw/loop/hello/v1/icon.svg', icon],
  ['/raw/loop/hello/v1/README.md', '# Hello Loop\n\nA **friendly** plugin.<script>window.__readmeScript = 1</script>'],
  ['/raw/loop/tampered/v1/manifest.json', tamperedManifest],
  ['/raw/loop/tampered/v1/main.js', main],
  ['/raw/loop/ink/v1/theme.css', themeCss],
  ['/raw/loop/ink/v1/manifest.json', JSON.stringify({ name: 'Loop Ink', dark: '../../escape.css' })],
]);
const events = [];

const server = http.createServer((req, res) => {
  const path = new URL(req.url, 'http://127.0.0.1').pathname;
  if (req.method === 'POST' && path === '/stats/v1/market/install') {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      events.push(JSON.parse(body));
      res.writeHead(201).end();
    });
    return;
  }
  if (path === '/stats/v1/market/stats') {
    const plugins = {};
    for (const event of events) plugins[event.itemId] = (plugins[event.itemId] ?? 0) + 1;
    res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ plugins: { ...plugins, 'loop.hello': 41 + (plugins['loop.hello'] ?? 0) }, themes: {} }));
    return;
  }
  if (files.has(path)) {
    const type = path.endsWith('.svg') ? 'image/svg+xml' : 'text/plain; charset=utf-8';
    res.writeHead(200, { 'Content-Type': type }).end(files.get(path));
    return;
  }
  res.writeHead(404).end('not here');
});
server.listen(0, '127.0.0.1', () => {
  const origin = `http://127.0.0.1:${server.address().port}`;
  process.stdout.write(`VELK_TEST_SOURCES_ORIGIN=${origin}\n\n`);
});
process.on('SIGTERM', () => process.exit(0));
