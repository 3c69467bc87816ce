// The app lock and the diagnostics recorder in the real page: locking makes the
// application inert and swallows shortcuts, the PIN form unlocks; a snapshot export is
// written through the save dialog with the recorder's report, masked.
const app = window.velkApp;
const ipc = window.__VELK_IPC__;
const root = document.getElementById('app');

test('Lock Now covers the inert application; shortcuts do nothing; the PIN unlocks', async () => {
  ok(await app.lock.enable('2468'), 'enable');
  ok(app.commands.get('app.lockNow').enabled?.() !== false, 'Lock Now enabled');
  ok(app.run('app.lockNow'), 'command ran');
  ok(app.lock.locked(), 'locked');
  const layer = document.querySelector('.velk-lock');
  ok(layer && !root.contains(layer), 'layer outside the application root');
  equal([root.hasAttribute('inert'), root.getAttribute('aria-hidden')], [true, 'true']);
  ok(document.activeElement === layer.querySelector('.velk-lock-pin'), 'PIN field focused');
  const paletteKey = () => document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'p', code: 'KeyP', ctrlKey: true, bubbles: true, cancelable: true }));
  paletteKey();
  await new Promise((r) => setTimeout(r, 150));
  ok(!document.querySelector('.palette'), 'no palette while locked');
  const pin = layer.querySelector('.velk-lock-pin');
  const form = layer.querySelector('.velk-lock-form');
  pin.value = '1111';
  form.requestSubmit();
  await until(() => layer.querySelector('.velk-lock-error').textContent === 'Wrong PIN.');
  pin.value = '2468';
  form.requestSubmit();
  await until(() => !app.lock.locked(), 5000);
  ok(!root.hasAttribute('inert') && !document.querySelector('.velk-lock'), 'unlocked');
  // The same key opens the palette once unlocked.
  paletteKey();
  await until(() => document.querySelector('.palette'));
  document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
  app.lock.disable();
});

test('the snapshot command writes a masked report named after the time', async () => {
  window.dispatchEvent(new CustomEvent('velk:editor-recovery', { detail: { error: 'state lost at /home/someone/notes/a.md' } }));
  const path = await app.diagnostics.capture();
  ok(/\/velk-diagnostics-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.json$/.test(path), `saved at ${path}`);
  const text = new TextDecoder().decode(new Uint8Array(await ipc.invoke('read_file_bytes', { path })));
  const report = JSON.parse(text);
  equal(report.env.appVersion, '0.1.17');
  equal(report.note, 'User snapshot');
  ok(report.errors.some((e) => e.kind === 'host' && e.message === 'state lost at <path>'), 'masked host entry');
  ok(Array.isArray(report.trace) && report.trace.some((t) => t.k === 'size'), 'trace');
  ok(!text.includes('/home/someone'), 'no plain path');
  await until(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(path)));
});

test('a recording shows its countdown and stops on the second run; start-up card after reveal', async () => {
  app.run('app.diagnostics.record');
  const button = document.querySelector('.status-diag');
  ok(button && !button.hidden, 'button shown');
  await until(() => /^⏺ \d+s/.test(button.textContent));
  app.run('app.diagnostics.record');
  ok(button.hidden, 'button hidden');
  await until(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('Diagnostics recording saved')));
  await until(() => app.isShellRevealed, 5000);
  app.run('app.startupStats');
  await until(() => document.querySelector('.toast-startup .startup-row'));
});
