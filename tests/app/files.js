// File commands, the tree scan, the text scan and the folder watcher through the real channel.
const ipc = window.__VELK_IPC__;
const base = (await ipc.invoke('temp_file_dir')) + '/in-app-' + Date.now();

test('write, read back, and read as a document', async () => {
  await ipc.invoke('make_dir', { path: base + '/notes' });
  await ipc.invoke('write_text_file', { path: base + '/notes/10:30.md', text: '# 会议\nline' });
  equal(await ipc.invoke('read_text_file', { path: base + '/notes/10:30.md' }), '# 会议\nline', 'text');
  const doc = await ipc.invoke('read_document', { path: base + '/notes/10:30.md' });
  equal([doc.text, doc.encoding], ['# 会议\nline', 'UTF-8'], 'document');
});

test('bytes both ways; an empty file is an empty buffer', async () => {
  await ipc.invoke('write_file_bytes', { path: base + '/b.bin', bytes: [0, 255, 7] });
  equal(Array.from(new Uint8Array(await ipc.invoke('read_file_bytes', { path: base + '/b.bin' }))), [0, 255, 7], 'bytes');
  await ipc.invoke('write_file_bytes', { path: base + '/empty.bin', bytes: [] });
  const empty = await ipc.invoke('read_file_bytes', { path: base + '/empty.bin' });
  equal([empty instanceof ArrayBuffer, empty.byteLength], [true, 0], 'empty');
});

test('errors carry the path and the system reason', async () => {
  equal(await rejection(ipc.invoke('read_text_file', { path: base + '/missing.md' })),
    base + '/missing.md: No such file or directory (os error 2)', 'missing');
  equal(await rejection(ipc.invoke('list_dir', {})),
    'invalid args `path` for command `list_dir`: command list_dir missing required key path', 'async decode');
});

test('tree scan and text scan see the notes', async () => {
  const tree = await ipc.invoke('scan_tree', { root: base });
  const paths = tree.map((e) => e.path).sort();
  if (!paths.includes('notes/10:30.md')) throw new Error('tree: ' + JSON.stringify(paths));
  const found = await ipc.invoke('scan_workspace_text', { root: base, paths: ['notes/10:30.md'], source: '会议|line' });
  equal(found.files.map((f) => [f.path, f.count]), [['notes/10:30.md', 2]], 'text scan');
});

test('the watcher reports a new note', async () => {
  const seen = [];
  const un = ipc.listen('velk:workspace-fs', (m) => seen.push(m.payload));
  await ipc.invoke('watch_workspace', { root: base });
  await new Promise((r) => setTimeout(r, 200));
  await ipc.invoke('write_text_file', { path: base + '/notes/new.md', text: 'x' });
  await until(() => JSON.stringify(seen).includes('new.md'));
  un();
  await ipc.invoke('unwatch_workspace', { root: base });
  if (!JSON.stringify(seen).includes('new.md')) throw new Error('no event: ' + JSON.stringify(seen));
});

test('pipes and devices are refused at once, never read or written', async () => {
  const cases = [
    ['read_text_file', { path: '/dev/zero' }, '/dev/zero'],
    ['read_file_bytes', { path: '/dev/zero' }, '/dev/zero'],
    ['read_document', { path: '/dev/zero' }, '/dev/zero'],
    ['write_text_file', { path: '/dev/null', text: 'x' }, '/dev/null'],
    ['write_file_bytes', { path: '/dev/null', bytes: [1] }, '/dev/null'],
  ];
  for (const [cmd, args, path] of cases)
    equal(await rejection(ipc.invoke(cmd, args)), path + ': Not a regular file', cmd);
  equal(await ipc.invoke('read_text_many', { paths: ['/dev/zero'] }), [null], 'read_text_many');
});

test('calls on one file complete in the order they were made', async () => {
  const path = base + '/order.md';
  const calls = [
    ipc.invoke('write_text_file', { path, text: 'first' }),
    ipc.invoke('write_text_file', { path, text: 'second' }),
    ipc.invoke('read_text_file', { path }),
  ];
  equal((await Promise.all(calls))[2], 'second', 'read after two writes');
});

test('renaming never replaces; a failed save leaves no folders', async () => {
  await ipc.invoke('write_text_file', { path: base + '/one.md', text: '1' });
  await ipc.invoke('write_text_file', { path: base + '/two.md', text: '2' });
  equal(await rejection(ipc.invoke('rename_path', { from: base + '/one.md', to: base + '/two.md' })),
    base + '/one.md -> ' + base + '/two.md: File exists (os error 17)', 'clash');
  equal(await ipc.invoke('read_text_file', { path: base + '/two.md' }), '2', 'target kept');
  const deep = base + '/deep' + '/abc'.repeat(1300) + '/n.md';
  equal(await rejection(ipc.invoke('write_text_file', { path: deep, text: 'x' })),
    deep + ': File name too long (os error 36)', 'long path');
  const names = (await ipc.invoke('list_dir', { path: base })).map((e) => e.name);
  if (names.includes('deep')) throw new Error('folders left behind: ' + JSON.stringify(names));
});

test('the temporary folder belongs to this user alone', async () => {
  const folder = await ipc.invoke('temp_file_dir');
  if (!/\/velk-\d+$/.test(folder)) throw new Error('not per user: ' + folder);
});
