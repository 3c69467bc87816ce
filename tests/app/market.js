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
