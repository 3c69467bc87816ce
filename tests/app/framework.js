// The command channel, events, channels and the asset scheme, seen from the real page.
const ipc = window.__VELK_IPC__;

test('the bridge is there and frozen', async () => {
  ok(ipc && typeof ipc.invoke === 'function', 'no bridge');
  ok(Object.isFrozen(ipc), 'bridge can be changed');
  equal(Object.getOwnPropertyDescriptor(window, '__VELK_IPC__').writable, false, 'writable');
});

test('a page script cannot hand the page native events or channel messages', async () => {
  equal([typeof ipc.event, typeof ipc.message], ['undefined', 'undefined'], 'delivery methods on the bridge');
  const got = [];
  const un = ipc.listen('velk:test-event', (m) => got.push(m.payload));
  // The native side's own delivery still arrives.
  await ipc.invoke('__test_emit', { event: 'velk:test-event', payload: { n: 1 } });
  await until(() => got.length === 1);
  // A guessed delivery event type reaches nothing.
  for (const type of ['velk-native', 'velk:native', 'velk-native-0']) {
    window.dispatchEvent(new CustomEvent(type, { detail: JSON.stringify({ event: 'velk:test-event', payload: { n: 2 } }) }));
  }
  await new Promise((r) => setTimeout(r, 50));
  un();
  equal(got, [{ n: 1 }], 'events seen');
});

test('JSON arguments and answers round-trip', async () => {
  const value = { text: '中文 "quoted" \u2028', n: 1.5, list: [1, null, true], nested: { a: {} } };
  const answer = await ipc.invoke('__test_echo', { value });
  equal(answer.value, value, 'echo');
  equal(answer.window, 'main', 'calling window');
});

test('raw bytes arrive as an ArrayBuffer, empty ones too', async () => {
  const bytes = await ipc.invoke('__test_bytes', { length: 300000 });
  ok(bytes instanceof ArrayBuffer, 'not an ArrayBuffer');
  const view = new Uint8Array(bytes);
  equal(view.length, 300000, 'length');
  equal([view[0], view[255], view[256], view[299999]], [0, 255, 0, 299999 % 256], 'content');
  const empty = await ipc.invoke('__test_bytes', { length: 0 });
  ok(empty instanceof ArrayBuffer && empty.byteLength === 0, 'empty answer is not an empty buffer');
});

test('errors reject with the text', async () => {
  equal(await rejection(ipc.invoke('no_such_command', {})), 'Command no_such_command not found', 'unknown');
  equal(await rejection(ipc.invoke('Startup_Flags', {})), 'Command Startup_Flags not found', 'case');
  equal(await rejection(ipc.invoke('__test_bytes', { length: 'x' })),
    'invalid args `length` for command `__test_bytes`: invalid type: string "x", expected a non-negative integer', 'type');
  equal(await rejection(ipc.invoke('__test_async', { ms: 1, value: 'boom', fail: true })), 'boom', 'async failure');
  equal(await rejection(ipc.invoke('__test_async', {})),
    'invalid args `ms` for command `__test_async`: command __test_async missing required key ms', 'async decode');
});

test('async answers arrive in the order their work completes', async () => {
  const order = [];
  await Promise.all([
    ipc.invoke('__test_async', { ms: 300, value: 'slow' }).then((v) => order.push(v)),
    ipc.invoke('__test_async', { ms: 10, value: 'fast' }).then((v) => order.push(v)),
  ]);
  equal(order, ['fast', 'slow'], 'order');
});

test('events reach listeners; unlisten stops them', async () => {
  const got = [];
  const un = ipc.listen('velk:test-event', (m) => got.push(m));
  await ipc.invoke('__test_emit', { event: 'velk:test-event', payload: { a: 'b' } });
  for (let i = 0; i < 50 && got.length === 0; i++) await new Promise((r) => setTimeout(r, 20));
  equal(got, [{ event: 'velk:test-event', payload: { a: 'b' } }], 'event');
  un();
  await ipc.invoke('__test_emit', { event: 'velk:test-event', payload: 2 });
  await new Promise((r) => setTimeout(r, 100));
  equal(got.length, 1, 'after unlisten');
});

test('channel messages arrive in order', async () => {
  const got = [];
  const id = ipc.channel((m) => got.push(m));
  await ipc.invoke('__test_channel', { channel: `__CHANNEL__:${id}`, messages: ['a', 'b', 'c', 'd'] });
  for (let i = 0; i < 50 && got.length < 4; i++) await new Promise((r) => setTimeout(r, 20));
  equal(got, ['a', 'b', 'c', 'd'], 'messages');
  ipc.closeChannel(id);
});

test('a call without the token is refused and runs nothing', async () => {
  const response = await fetch('app://localhost/__ipc/__test_emit', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ event: 'velk:should-not', payload: 1 }),
  });
  equal(response.ok, false, 'status');
  equal(await response.text(), 'Command __test_emit not allowed by ACL', 'text');
});

test('a frame of our own origin has no bridge and cannot call commands', async () => {
  const frame = document.createElement('iframe');
  const html = '<!doctype html><p>child</p>';
  frame.src = URL.createObjectURL(new Blob([html], { type: 'text/html' }));
  const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
  document.body.appendChild(frame);
  await loaded;
  equal(typeof frame.contentWindow.__VELK_IPC__, 'undefined', 'bridge in child frame');
  const response = await frame.contentWindow.fetch('app://localhost/__ipc/startup_flags', { method: 'POST', body: '{}' });
  equal(response.ok, false, 'frame call accepted');
  frame.remove();
});

test('assets: fallbacks, types and the policy header', async () => {
  const cases = [
    ['/', 'text/html', true], ['/?new', 'text/html', true], ['/capture', 'text/html', true],
    ['/no/such/page/', 'text/html', true], ['/icons/icon.svg', 'image/svg+xml', false],
    ['/style-recovery.js', 'text/javascript', false], ['/icons/favicon-32.png', 'image/png', false],
    ['/%E4%B8%AD%ZZ', 'text/html', true], ['/splash.html', 'text/html', true],
  ];
  for (const [path, type, policy] of cases) {
    const r = await fetch('app://localhost' + path);
    equal(r.status, 200, path);
    equal((r.headers.get('Content-Type') || '').split(';')[0], type, path + ' type');
    equal(r.headers.has('Content-Security-Policy'), policy, path + ' policy');
  }
  const capture = await (await fetch('app://localhost/capture')).text();
  ok(capture.includes('capture-root'), '/capture is not capture.html');
});

test('inline scripts do not run; eval and blob scripts do', async () => {
  window.__inlineRan = false;
  const s = document.createElement('script');
  s.textContent = 'window.__inlineRan = true;';
  document.body.appendChild(s);
  await new Promise((r) => setTimeout(r, 50));
  equal(window.__inlineRan, false, 'inline script ran');
  equal(eval('1 + 1'), 2, 'eval');
  const url = URL.createObjectURL(new Blob(['window.__blobRan = true;'], { type: 'text/javascript' }));
  await new Promise((resolve, reject) => {
    const b = document.createElement('script');
    b.src = url; b.onload = resolve; b.onerror = reject;
    document.body.appendChild(b);
  });
  equal(window.__blobRan, true, 'blob script');
});

test('the policies refuse fetching data: URLs', async () => {
  let refused = false;
  try { await fetch('data:text/plain,hello'); } catch (_) { refused = true; }
  equal(refused, true, 'data: fetch');
});

test('the main window never navigates away from our origin; frames may show https pages', async () => {
  const before = location.href;
  const link = document.createElement('a');
  link.href = 'https://example.invalid/elsewhere';
  document.body.appendChild(link);
  link.click();
  await new Promise((r) => setTimeout(r, 300));
  equal(location.href, before, 'a followed link navigated the page');
  link.remove();
  // A script sending the page elsewhere is refused when the answer (or the failure) arrives.
  location.href = 'http://127.0.0.1:9/unreachable';
  await new Promise((r) => setTimeout(r, 800));
  equal(location.href, before, 'a script navigated the page');
  ok(document.getElementById('app'), 'the application was replaced');
  // An https frame loads in place; it is not sent to another program.
  const frame = document.createElement('iframe');
  frame.src = 'https://example.invalid/frame';
  document.body.appendChild(frame);
  await new Promise((r) => setTimeout(r, 800));
  frame.remove();
  const opened = await window.__VELK_IPC__.invoke('__test_opened_outside');
  equal(opened, ['https://example.invalid/elsewhere'], 'opened outside');
});
