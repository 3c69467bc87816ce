// Links and quick captures through the real events: a velk:// link appends to a note on disk,
// and two captures sent together to the default workspace's note both land and are answered.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/capture-' + Date.now();
await ipc.invoke('make_dir', { path: base });
const read = (path) => ipc.invoke('read_text_file', { path: `${base}/${path}` }).catch(() => null);
const emit = (event, payload) => ipc.invoke('plugin:event|emit', { event, payload });
const results = [];
await ipc.invoke('plugin:event|listen', { event: 'velk:capture-result' });
ipc.listen('velk:capture-result', (message) => results.push(message.payload));

test('a velk:// append link writes only once writing through links is allowed', async () => {
  await app.openDesktopWorkspace(base);
  await until(() => app.workspace?.root === base, 5000);
  app.prefs.uriWrite = false;
  await emit('velk:open-uri', 'velk://append?path=inbox/today.md&body=hi');
  await until(() => [...document.querySelectorAll('.toast')].some((t) => /Writing via links|通过链接写入/.test(t.textContent)), 5000);
  equal(await read('inbox/today.md'), null, 'written while off');
  app.prefs.uriWrite = true;
  await emit('velk:open-uri', 'velk://append?path=inbox/today.md&body=hi');
  await until(async () => (await read('inbox/today.md')) === 'hi\n', 5000);
  equal(app.doc?.location.path, 'inbox/today.md', 'opened');
});

test('two captures sent together both land in the fixed inbox note and are answered', async () => {
  Object.assign(app.prefs, { inboxNoteMode: 'fixed', inboxNotePath: 'box/收集箱.md' });
  app.setInboxWorkspace(app.workspace, { silent: true });
  await app.workbench.openWorkspaceFile(app.workspace.id, 'inbox/today.md');
  await Promise.all([
    emit('velk:capture', { text: 'first', task: false, done: [], dest: 'daily', source: null, time: null, requestId: 'r1', quick: false }),
    emit('velk:capture', { text: 'second\nthird', task: true, done: [1], dest: 'daily', source: null, time: '09:05', requestId: 'r2', quick: false }),
  ]);
  await until(() => results.length >= 2, 5000);
  equal(results.map((r) => [r.requestId, r.ok]).sort(), [['r1', true], ['r2', true]], 'answers');
  const text = await read('box/收集箱.md');
  ok(text.includes('first\n'), `first missing: ${JSON.stringify(text)}`);
  ok(text.includes('- [ ] 09:05 second\n- [x] third\n'), `tasks missing: ${JSON.stringify(text)}`);
  equal(app.doc?.location.path, 'inbox/today.md', 'the open note changed');
});

test('file.copyUri copies the link of a desktop file opened by its path', async () => {
  const outside = (await ipc.invoke('temp_file_dir')) + '/outside-' + Date.now();
  await ipc.invoke('make_dir', { path: outside });
  const path = `${outside}/周报 a.md`;
  await ipc.invoke('write_text_file', { path, text: 'x\n' });
  await app.openDesktopFile(path);
  await until(() => app.doc?.location.kind === 'desktop' && app.doc.location.path === path, 5000);
  ok(app.run('file.copyUri'), 'the command did not run');
  const link = `velk://open?path=${encodeURIComponent(path)}`;
  await until(async () => (await ipc.invoke('read_clipboard')) === link, 5000);
});
