// The update client against a loopback feed signed with a throw-away key (served by
// updates.server.mjs): the offer reaches the title bar, the rollout manifest and release
// notes come through the native HTTP facility, a download is verified, and a package that
// differs from its signature is refused. Nothing is installed: this build's folder stays.
const app = window.velkApp;
const ipc = window.__VELK_IPC__;
// No background download, so nothing waits to be installed when the window closes.
app.prefs.autoDownloadUpdates = false;
app.prefs.autoCheckUpdates = false;

test('a manual check offers the loopback release in the title bar and the dialog', async () => {
  const state = await app.updates.check(true);
  equal([state.phase, state.latest, state.notes], ['available', '9.9.9', 'Loopback release']);
  const button = document.querySelector('.titlebar-update');
  ok(button && !button.hidden, 'button shown');
  equal(button.textContent, 'Update');
  equal(button.title, 'New version v9.9.9 available');
  const prompt = app.updateUi.promptUpdate();
  await until(() => document.querySelector('.update-dialog'));
  const text = document.querySelector('.update-dialog').textContent;
  ok(text.includes('v9.9.9'), text);
  ok(text.includes('After downloading, restart from the title bar.'), text);
  [...document.querySelectorAll('.update-dialog .modal-button')].find((b) => b.textContent === 'Later').click();
  await prompt;
  equal(app.updates.state.phase, 'available');
});

test('release notes since this version come from the loopback notes document', async () => {
  const since = await app.updates.notesSince('0.1.17');
  equal(since, { notes: '## v9.9.9\n\nLoopback release\n\n## v0.1.17\n\nThis build', latest: '9.9.9', versions: ['9.9.9', '0.1.17'] });
});

test('the package is downloaded only with a matching signature', async () => {
  const events = [];
  const channel = ipc.channel((message) => events.push(message));
  await ipc.invoke('plugin:updater|download', { onEvent: `__CHANNEL__:${channel}` });
  await until(() => events.some((e) => e.event === 'Finished'));
  const base = (await ipc.invoke('plugin:updater|check', {})).downloadPage.replace(/download$/, '');
  await ipc.invoke('plugin:http|fetch', { url: base + 'tamper', method: 'GET', headers: [] }).then((rid) => ipc.invoke('plugin:http|fetch_send', { rid }));
  equal(await rejection(ipc.invoke('plugin:updater|download', {})), 'the update signature does not match the package');
  equal(await rejection(ipc.invoke('plugin:updater|install', {})), 'no verified update is waiting to be installed');
});
