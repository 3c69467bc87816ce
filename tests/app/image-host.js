// The image host in the real window: its group on the Images page of the preferences filled
// in for a loopback S3 bucket (keys into the keyring), an image pasted with uploads on
// automatic going to the bucket with a signed PUT, and the gallery panel listing it.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const origin = (await ipc.invoke('startup_flags')).fixtureOrigin;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const bucketLog = async () => (await fetch(`${origin}/__log`)).json();
const png = () => {
  const bytes = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII='), (c) => c.charCodeAt(0));
  return new File([bytes], 'Pasted Photo.PNG', { type: 'image/png' });
};

function field(key) {
  return document.querySelector(`.prefs-image-host-form .sdk-settings-row[data-key="${key}"] input, .prefs-image-host-form .sdk-settings-row[data-key="${key}"] select`);
}
function fill(key, value) {
  const input = field(key);
  if (input.type === 'checkbox') input.checked = value;
  else input.value = value;
  input.dispatchEvent(new Event('change', { bubbles: true }));
}

test('the Images page configures an S3 bucket and a pasted image is uploaded to it', async () => {
  // The built-in plugin host starts the image host; without it there is nothing to test.
  ok(await until(() => app.builtinHost, 20000).catch(() => null), 'no built-in plugin host in this build (velkApp.builtinHost)');
  await until(() => app.pluginCommands().some((c) => c.id === 'image-host:test-upload'), 20000);
  void app.openPreferences('Images');
  const toggle = await until(() => document.querySelector('input[data-key=image-host-enabled]'), 5000);
  await pause(200);
  ok(!toggle.checked, 'the image host starts switched off');
  toggle.checked = true;
  toggle.dispatchEvent(new Event('change'));
  await until(() => field('provider'), 5000);
  fill('provider', 's3');
  await until(() => !field('endpoint').closest('.sdk-settings-row').hidden, 2000);
  ok(field('apiKey').closest('.sdk-settings-row').hidden, 'the Vanhe key is hidden for S3');
  ok(document.querySelector('.prefs-image-host-guide').hidden, 'the Vanhe guide is hidden for S3');
  fill('endpoint', origin);
  fill('bucket', 'pics');
  fill('accessKeyId', 'AKTEST');
  fill('secretAccessKey', 'secret-test');
  fill('forcePathStyle', true);
  fill('uploadMode', 'auto');
  await pause(400);
  // The keys went to the keyring, not into the stored settings.
  const secret = await ipc.invoke('secret_get', { service: 'velk', account: 'image-host/secretAccessKey' });
  equal(secret, 'secret-test', 'keyring entry');
  document.querySelector('.modal-prefs .modal-close, .modal-prefs [aria-label=Close]')?.click();
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  await pause(300);

  await app.workspaces.registry.library.writeText('Upload test.md', '# Upload test\n\n');
  await app.workbench.openWorkspaceFile('library', 'Upload test.md', { newTab: true });
  const view = await until(() => app.view, 5000);
  view.dispatch({ selection: { anchor: view.state.doc.length } });
  view.focus();
  const data = new DataTransfer();
  data.items.add(png());
  view.contentDOM.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  const text = await until(() => (view.state.doc.toString().includes(origin) ? view.state.doc.toString() : null), 8000);
  ok(new RegExp(`!\\[[^\\]]*\\]\\(${origin}/pics/images/\\d{8}/Pasted%20Photo\\.png\\)`).test(text), `pasted link: ${text}`);
  const puts = (await bucketLog()).filter((entry) => entry.method === 'PUT');
  equal(puts.length, 1, 'one PUT');
  ok(puts[0].signed && /^[0-9a-f]{64}$/.test(puts[0].sha), 'the PUT is signed with the payload hash');

  // The gallery panel lists the bucket.
  await until(() => app.pluginCommands().some((c) => c.id === 'image-host:gallery.open'), 5000);
  app.pluginCommands().find((c) => c.id === 'image-host:gallery.open').callback();
  const tile = await until(() => document.querySelector('.image-host-gallery-tile img'), 5000);
  ok(tile.src.startsWith(`${origin}/pics/images/`), `tile address: ${tile.src}`);
  ok((await bucketLog()).some((entry) => entry.method === 'GET' && entry.query.includes('list-type=2')), 'a list-type=2 listing');
});
