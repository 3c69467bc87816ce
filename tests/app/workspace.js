// What a desktop workspace relies on, in the real web view: the native file commands on a
// real temporary folder, answered in the shapes the page reads, and the browser database.
const ipc = window.__VELK_IPC__;
const root = `${await ipc.invoke('temp_file_dir')}/workspace-${Date.now()}`;
const at = (rel) => `${root}/${rel}`;

test('a fresh folder gets notes, attachments and nested folders', async () => {
  await ipc.invoke('make_dir', { path: root });
  await ipc.invoke('write_text_file', { path: at('a.md'), text: '# a' });
  await ipc.invoke('write_text_file', { path: at('daily/10:30.md'), text: 'meeting' });
  // Written as a desktop workspace writes bytes: the parent folder first.
  await ipc.invoke('make_dir', { path: at('attachments/2026') });
  await ipc.invoke('write_file_bytes', { path: at('attachments/2026/x.png'), bytes: [137, 80, 78, 71] });
  await ipc.invoke('write_text_file', { path: at('.git/config.md'), text: 'hidden' });
  await ipc.invoke('write_text_file', { path: at('tool.exe'), text: 'not listed' });
});

test('scan_tree answers pre-order rows with numbers the tree snapshot keeps', async () => {
  const rows = await ipc.invoke('scan_tree', { root, maxDepth: 10 });
  ok(Array.isArray(rows), 'not an array');
  const paths = rows.map((r) => r.path);
  equal([...paths].sort(), ['a.md', 'attachments', 'attachments/2026', 'attachments/2026/x.png', 'daily', 'daily/10:30.md'], 'paths');
  ok(paths.indexOf('attachments') < paths.indexOf('attachments/2026/x.png'), 'parents come first');
  for (const row of rows) {
    ok(typeof row.name === 'string' && typeof row.is_dir === 'boolean', `row ${JSON.stringify(row)}`);
    ok(Number.isFinite(row.mtime) && row.mtime > 0 && Number.isFinite(row.size), `numbers ${JSON.stringify(row)}`);
  }
  equal(rows.find((r) => r.path === 'attachments/2026/x.png').size, 4, 'size');
});

test('list_dir lists one folder the way lazy mode reads it', async () => {
  const rows = await ipc.invoke('list_dir', { path: root });
  const byName = Object.fromEntries(rows.map((r) => [r.name, r.is_dir]));
  equal([byName['a.md'], byName.daily, byName['tool.exe'], '.git' in byName], [false, true, false, false], 'listing');
  equal(await rejection(ipc.invoke('list_dir', { path: at('nope') })), `${at('nope')}: No such file or directory (os error 2)`, 'missing');
});

test('reads: one text, many texts, a document, bytes and stat', async () => {
  equal(await ipc.invoke('read_text_file', { path: at('daily/10:30.md') }), 'meeting', 'text');
  equal(await ipc.invoke('read_text_many', { paths: [at('a.md'), at('gone.md')] }), ['# a', null], 'many');
  const doc = await ipc.invoke('read_document', { path: at('a.md') });
  equal([doc.text, doc.encoding], ['# a', 'UTF-8'], 'document');
  const bytes = await ipc.invoke('read_file_bytes', { path: at('attachments/2026/x.png') });
  equal(Array.from(new Uint8Array(bytes)), [137, 80, 78, 71], 'bytes');
  const file = await ipc.invoke('stat_file', { path: at('a.md') });
  equal([file.is_dir, file.size, file.mtime > 0], [false, 3, true], 'stat file');
  equal((await ipc.invoke('stat_file', { path: at('daily') })).is_dir, true, 'stat folder');
  equal(await ipc.invoke('stat_file', { path: at('gone.md') }), null, 'stat missing');
});

test('bytes into a missing folder fail: the parent must be made first', async () => {
  const error = await rejection(ipc.invoke('write_file_bytes', { path: at('new/dir/x.bin'), bytes: [1] }));
  ok(String(error).startsWith(at('new/dir/x.bin')), `error ${error}`);
});

test('names differing only in case are two folders', async () => {
  await ipc.invoke('write_text_file', { path: at('Case/one.md'), text: 'upper' });
  await ipc.invoke('write_text_file', { path: at('case/one.md'), text: 'lower' });
  equal(await ipc.invoke('read_text_many', { paths: [at('Case/one.md'), at('case/one.md')] }), ['upper', 'lower'], 'texts');
  await ipc.invoke('remove_path', { path: at('case') });
  equal(await ipc.invoke('read_text_file', { path: at('Case/one.md') }), 'upper', 'survivor');
});

test('a moved folder keeps its file identity and leaves its old path missing', async () => {
  await ipc.invoke('make_dir', { path: at('vault') });
  const canonicalRoot = await ipc.invoke('canonicalize_path', { path: root });
  equal(await ipc.invoke('canonicalize_path', { path: at('vault/') }), `${canonicalRoot}/vault`, 'canonical');
  const before = await ipc.invoke('file_identity', { path: at('vault') });
  ok(/^dev:\d+:\d+$/.test(before), `identity ${before}`);
  await ipc.invoke('rename_path', { from: at('vault'), to: at('moved-vault') });
  equal(await ipc.invoke('file_identity', { path: at('moved-vault') }), before, 'same identity');
  equal(await ipc.invoke('path_presence', { path: at('vault') }), 'missing', 'old path');
  equal(await ipc.invoke('path_presence', { path: at('moved-vault') }), 'exists', 'new path');
  equal(await ipc.invoke('file_identity', { path: at('vault') }), null, 'no identity');
});

test('rename and remove act on folders with their contents', async () => {
  await ipc.invoke('rename_path', { from: at('daily'), to: at('journal') });
  equal(await ipc.invoke('read_text_file', { path: at('journal/10:30.md') }), 'meeting', 'moved note');
  await ipc.invoke('remove_path', { path: at('journal') });
  equal(await ipc.invoke('path_presence', { path: at('journal') }), 'missing', 'removed');
});

test('the browser database opens at version 3 and keeps kv values and Blobs', async () => {
  const db = await new Promise((resolve, reject) => {
    const request = indexedDB.open('velk', 3);
    request.onupgradeneeded = () => {
      const fresh = request.result;
      for (const name of ['library', 'library-text', 'library-blob', 'index']) {
        if (!fresh.objectStoreNames.contains(name)) fresh.createObjectStore(name, { keyPath: 'path' });
      }
      if (!fresh.objectStoreNames.contains('kv')) fresh.createObjectStore('kv');
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error('blocked'));
  });
  try {
    equal(db.version, 3, 'version');
    const finish = (tx) => new Promise((resolve, reject) => { tx.oncomplete = resolve; tx.onerror = () => reject(tx.error); });
    let tx = db.transaction(['kv', 'library-blob'], 'readwrite');
    tx.objectStore('kv').put({ at: 1, list: ['中文', null] }, 'in-app-test');
    tx.objectStore('library-blob').put({ path: 'in-app-test.bin', content: new Blob([new Uint8Array([1, 2, 3])]) });
    await finish(tx);
    tx = db.transaction(['kv', 'library-blob'], 'readonly');
    const value = tx.objectStore('kv').get('in-app-test');
    const blob = tx.objectStore('library-blob').get('in-app-test.bin');
    await finish(tx);
    equal(value.result, { at: 1, list: ['中文', null] }, 'kv value');
    equal(Array.from(new Uint8Array(await blob.result.content.arrayBuffer())), [1, 2, 3], 'blob');
    tx = db.transaction(['kv', 'library-blob'], 'readwrite');
    tx.objectStore('kv').delete('in-app-test');
    tx.objectStore('library-blob').delete('in-app-test.bin');
    await finish(tx);
  } finally {
    db.close();
  }
});

test('clean up the folder', async () => {
  await ipc.invoke('remove_path', { path: root });
  equal(await ipc.invoke('path_presence', { path: root }), 'missing', 'gone');
});
