// The command channel against hostile input from the page: paths cut short by a NUL
// character, bodies nested too deep, half an emoji, and a page script that wraps fetch.
const ipc = window.__VELK_IPC__;
const base = (await ipc.invoke('temp_file_dir')) + '/channel-' + Date.now();
const NUL = '\u0000';
const refusedAsNul = (text, key, command) => {
  ok(typeof text === 'string' && text.startsWith(`invalid args \`${key}\` for command \`${command}\`: invalid value: string `)
    && text.endsWith('expected a path without NUL characters'), `${command}: ${text}`);
};
const exists = async (path) => (await ipc.invoke('path_presence', { path })) === 'exists';

test('a path holding NUL deletes, renames and writes nothing', async () => {
  await ipc.invoke('write_text_file', { path: base + '/victim/keep.md', text: 'keep' });
  await ipc.invoke('write_text_file', { path: base + '/parent/child/a.md', text: 'a' });
  await ipc.invoke('write_text_file', { path: base + '/parent/b.md', text: 'b' });
  const cases = [
    ['remove_path', { path: base + '/victim' + NUL + 'junk' }, 'path'],
    ['remove_path', { path: base + '/parent/child/..' + NUL + 'x' }, 'path'],
    ['remove_path', { path: '/' + NUL + 'x' }, 'path'],
    ['rename_path', { from: '/' + NUL + 'x', to: base + '/moved' }, 'from'],
    ['rename_path', { from: base + '/victim', to: base + '/other' + NUL + 'x' }, 'to'],
    ['write_text_file', { path: base + '/note.md' + NUL + '.txt', text: 'x' }, 'path'],
    // No file evil.sh exists, so even a lost check could open nothing.
    ['open_external_file', { path: base + '/evil.sh' + NUL + '.pdf' }, 'path'],
  ];
  for (const [command, args, key] of cases) refusedAsNul(await rejection(ipc.invoke(command, args)), key, command);
  equal(await ipc.invoke('read_text_file', { path: base + '/victim/keep.md' }), 'keep', 'victim kept');
  equal(await ipc.invoke('read_text_file', { path: base + '/parent/b.md' }), 'b', 'parent kept');
  equal(await ipc.invoke('read_text_file', { path: base + '/parent/child/a.md' }), 'a', 'child kept');
  equal([await exists(base + '/note.md'), await exists(base + '/other'), await exists(base + '/moved')],
    [false, false, false], 'nothing written or moved');
});

test('every command that takes a path refuses NUL in it', async () => {
  const bad = base + '/x' + NUL + 'y';
  const cases = [
    ['read_text_file', { path: bad }, 'path'],
    ['read_file_bytes', { path: bad }, 'path'],
    ['write_file_bytes', { path: bad, bytes: [1] }, 'path'],
    ['read_text_many', { paths: [base + '/ok.md', bad] }, 'paths'],
    ['read_document', { path: bad }, 'path'],
    ['file_identity', { path: bad }, 'path'],
    ['list_dir', { path: bad }, 'path'],
    ['scan_tree', { root: bad }, 'root'],
    ['make_dir', { path: bad }, 'path'],
    ['stat_file', { path: bad }, 'path'],
    ['canonicalize_path', { path: bad }, 'path'],
    ['path_presence', { path: bad }, 'path'],
    // A leading NUL: even a lost check could create and open no folder.
    ['open_folder', { path: NUL + 'x' }, 'path'],
    ['watch_workspace', { root: bad }, 'root'],
    ['unwatch_workspace', { root: bad }, 'root'],
    ['watch_aux_dir', { kind: 'plugins', path: bad }, 'path'],
    ['scan_workspace_text', { root: bad, paths: ['a.md'], source: 'a' }, 'root'],
    ['scan_workspace_text', { root: base, paths: [bad], source: 'a' }, 'paths'],
    ['plugin:opener|reveal_item_in_dir', { path: bad }, 'path'],
  ];
  for (const [command, args, key] of cases) refusedAsNul(await rejection(ipc.invoke(command, args)), key, command);
  equal(await exists(base + '/x'), false, 'nothing made');
});

test('a payload nested too deep is refused; a deep but sane one is delivered', async () => {
  // As deep as the page can still serialise; far deeper bodies are refused the same way.
  const nest = (depth) => { let v = []; for (let i = 1; i < depth; i++) v = [v]; return v; };
  equal(await rejection(ipc.invoke('plugin:event|emit', { event: 'velk:deep', payload: nest(5000) })),
    'request body is not valid JSON: nesting deeper than 512 levels', 'deep');
  const seen = [];
  const un = ipc.listen('velk:deep', (m) => seen.push(m.payload));
  await ipc.invoke('plugin:event|emit', { event: 'velk:deep', payload: nest(400) });
  await until(() => seen.length === 1);
  un();
  let depth = 0;
  for (let v = seen[0]; Array.isArray(v); v = v[0]) depth++;
  equal(depth, 400, 'depth delivered');
});

test('half an emoji is saved as U+FFFD', async () => {
  const path = base + '/half.md';
  await ipc.invoke('write_text_file', { path, text: 'a\ud83d' });
  equal(Array.from(new Uint8Array(await ipc.invoke('read_file_bytes', { path }))), [0x61, 0xef, 0xbf, 0xbd], 'bytes');
  await ipc.invoke('write_text_file', { path, text: '\ude00\ud83d\ude00' });
  equal(await ipc.invoke('read_text_file', { path }), '\ufffd\ud83d\ude00', 'low half, then a whole pair');
});

test('a script that wraps fetch never sees the call token', async () => {
  const original = window.fetch;
  const seen = [];
  window.fetch = function (input, init) {
    seen.push(JSON.stringify([String(input), init && init.headers ? init.headers : null]));
    return original.apply(this, arguments);
  };
  try {
    equal(await ipc.invoke('temp_file_dir') !== '', true, 'call answered');
  } finally {
    window.fetch = original;
  }
  equal(seen.filter((s) => /token/i.test(s) || s.includes('__ipc')), [], 'wrapper saw the call');
});
