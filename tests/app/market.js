// The Plugins tab and the plugin market against a loopback stand-in for every download host
// (market.server.mjs): consent to community plugins, the market lists the index, an install
// checks the digests and loads the plugin, a tampered package is refused, and the install
// event reaches the statistics service.
const app = window.velkApp;
const click = (selector) => {
  const node = document.querySelector(selector);
  ok(node, `no ${selector}`);
  node.click();
};
const toastWith = (text) => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(text));

test('the official index among the assets is served and parses', async () => {
  const response = await fetch(new URL('registry/index.json', location.href), { cache: 'no-store' });
  ok(response.ok, `HTTP ${response.status}`);
  const index = await response.json();
  equal(index.schemaVersion, 1);
  ok(Array.isArray(index.plugins) && Array.isArray(index.themes), 'entry lists');
});

test('turning community plugins on asks first; the market installs a checked package', async () => {
  await until(() => app.pluginManager, 20000);
  app.prefs.plugins = false;
  void app.prefsDialog.open('Plugins');
  await until(() => document.querySelector('.plugins-page .plugins-off-card'), 15000);
  click('.plugins-turn-on');
  await until(() => document.querySelector('.plugin-consent-modal'));
  click('.plugin-consent-modal .modal-button.is-primary');
  await until(() => app.prefs.plugins === true);
  await until(() => !document.querySelector('.plugins-off-card'));

  click('.plugins-header .plugins-browse');
  await until(() => document.querySelector('.plugin-market-modal .plugin-market-card[data-id="loop.hello"]'), 20000);
  click('.plugin-market-card[data-id="loop.hello"] .plugin-market-install');
  await until(() => toastWith('Installed: Hello Loop'), 20000);
  const record = (await app.pluginManager.list()).find((r) => r.id === 'loop.hello');
  ok(record, 'installed');
  equal(record.origin.type, 'index');
  equal(record.origin.tag, 'v1');
  ok(globalThis.__helloLoop === true, 'the plugin loaded');
  await until(() => (localStorage.getItem('velk.market.installs.v1') ?? '[]') === '[]', 10000);
});

test('the Plugins tab shows the icon, opens the detail page and runs a command from it', async () => {
  document.querySelector('.plugin-market-modal .modal-close')?.click();
  await until(() => !document.querySelector('.plugin-market-modal'));
  const row = () => document.querySelector('.plugins-page .plugin-row[data-id="loop.hello"]');
  await until(row, 15000);
  // The icon comes from the repository after the sources that do not have it.
  await until(() => row().querySelector('.plugin-icon.has-image img:not([hidden])'), 20000);
  row().click();
  await until(() => document.querySelector('.plugin-detail[data-id="loop.hello"] .plugin-command'), 10000);
  equal(document.querySelector('.plugin-detail-commands h4').textContent, 'Commands (1)');
  const command = document.querySelector('.plugin-detail .plugin-command');
  equal(command.title, 'loop.hello:greet');
  equal(command.firstChild.textContent, 'Greet');
  ok(document.querySelector('.plugins-page .plugins-list').hidden, 'the list gives way to the detail page');
  command.click();
  await until(() => globalThis.__greeted === true, 10000);
  await until(() => !document.querySelector('.plugins-page'), 10000);
  void app.prefsDialog.open('Plugins');
  await until(row, 15000);
  click('.plugins-header .plugins-browse');
  await until(() => document.querySelector('.plugin-market-modal .plugin-market-card[data-id="loop.tampered"]'), 20000);
});

test('a package whose code does not match its digest is not installed', async () => {
  click('.plugin-market-card[data-id="loop.tampered"] .plugin-market-install');
  await until(() => toastWith('main.js 的 sha256 校验失败'), 20000);
  const ids = (await app.pluginManager.list()).map((r) => r.id);
  ok(!ids.includes('loop.tampered'), 'not installed');
});

test('the readme renders without running its script', async () => {
  click('.plugin-market-card[data-id="loop.hello"] .plugin-readme');
  await until(() => document.querySelector('.plugin-readme-modal strong'), 15000);
  equal(document.querySelector('.plugin-readme-modal strong').textContent, 'friendly');
  ok(!document.querySelector('.plugin-readme-modal script') && window.__readmeScript === undefined, 'no script');
});

test('the theme market installs a checked theme into the theme folder and selects it', async () => {
  document.querySelector('.plugin-readme-modal .modal-close')?.click();
  document.querySelector('.plugin-market-modal .modal-close')?.click();
  await until(() => !document.querySelector('.plugin-market-modal'));
  void app.prefsDialog.open('Third-party Themes');
  const marketButton = () => [...document.querySelectorAll('.pref-button')].find((b) => b.textContent === 'Theme market');
  await until(marketButton, 15000);
  marketButton().click();
  await until(() => document.querySelector('.theme-market-card[data-id="loop.ink"]'), 20000);
  document.querySelector('.theme-market-card[data-id="loop.ink"] .plugin-market-install').click();
  await until(() => toastWith('Theme installed: Loop Ink'), 20000);
  equal(app.prefs.theme, 'theme:loop.ink');
  ok(app.themes.themes.some((t) => t.id === 'theme:loop.ink'), 'listed');
});
