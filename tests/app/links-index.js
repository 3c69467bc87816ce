// The links index over a real folder: background indexing, an outside write, a restart from the store.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
// Another program writes a note into the start-up folder while the page's first index pass
// runs, after the pass has listed the folder.
let lateWrite = null;
const lateWatch = setInterval(() => {
  const indexer = app.indexer;
  if (lateWrite || !indexer || indexer.booted || indexer.taskPhase !== 'index' || !indexer.vault?.getFiles().length || !app.workspace?.root) return;
  const root = app.workspace.root;
  lateWrite = { root, done: ipc.invoke('write_text_file', { path: `${root}/Written during the first pass.md`, text: '#late\n' }) };
}, 10);
// The page's clock repeats between runs; the process start time does not.
const base = (await ipc.invoke('temp_file_dir')) + '/links-index-' + (await ipc.invoke('process_started_ms'));

await ipc.invoke('make_dir', { path: base + '/sub' });
await ipc.invoke('write_text_file', { path: base + '/A.md', text: '# A\n[[B]] [[Later]] [x](50%.md) #alpha\n' });
await ipc.invoke('write_text_file', { path: base + '/sub/B.md', text: '---\naliases: [Bee]\n---\npara ^blk\n' });
await ipc.invoke('write_text_file', { path: base + '/C.md', text: '[[Bee]] [[B#^blk]]\n' });
// "# 会议纪要\n[[C]] #gbk\n" in GBK: read like the editor reads it, it is a note like the others.
await ipc.invoke('write_file_bytes', { path: base + '/G.md', bytes: [0x23, 0x20, 0xbb, 0xe1, 0xd2, 0xe9, 0xbc, 0xcd, 0xd2, 0xaa, 0x0a, ...Array.from(new TextEncoder().encode('[[C]] #gbk\n'))] });
// A file that is not text, whatever link its bytes seem to hold, is no note.
const binaryBytes = [...Array.from(new TextEncoder().encode('[[C]] ')), 0, 0, 0x89, 0xff, 0x01, 0x02, 0x03, 0x04];
await ipc.invoke('write_file_bytes', { path: base + '/binary.md', bytes: binaryBytes });

test('a note another program writes while the first index pass runs is indexed once the pass ends', async () => {
  try {
    await until(() => lateWrite !== null, 20000);
    await lateWrite.done;
  } finally {
    clearInterval(lateWatch);
  }
  await until(() => app.indexer.booted, 20000);
  equal(app.workspace.root, lateWrite.root, 'still the start-up folder');
  // Polls come every 15 s; the held notice brings the note in long before.
  await until(() => app.metadata.paths.includes('Written during the first pass.md'), 8000);
  equal(app.metadata.getFileCache('Written during the first pass.md').tags.map((t) => t.tag), ['late'], 'tags');
});

test('opening a folder indexes it in the background', async () => {
  await app.openDesktopWorkspace(base);
  await until(() => app.metadata.resolvedLinks['C.md'], 15000);
  equal(app.metadata.resolvedLinks['A.md'], { 'sub/B.md': 1 }, 'resolved');
  equal(app.metadata.unresolvedLinks['A.md'], { Later: 1, '50%.md': 1 }, 'unresolved');
  equal(app.metadata.getBacklinks('sub/B.md').map((b) => b.source).sort(), ['A.md', 'C.md'], 'backlinks');
  equal(app.metadata.blockBacklinks('sub/B.md', 'blk'), [{ src: 'C.md', line: 0 }], 'block backlinks');
  equal(app.metadata.getFileCache('A.md').tags.map((t) => t.tag), ['alpha'], 'tags');
});

test('a GBK note is indexed; a file that is not text is not, and a bulk edit never writes it', async () => {
  await until(() => app.metadata.paths.includes('G.md'), 5000);
  equal(app.metadata.getBacklinks('C.md').map((b) => b.source).sort(), ['G.md'], 'backlinks');
  equal(app.metadata.getFileCache('G.md').tags.map((t) => t.tag), ['gbk'], 'tags');
  await until(() => app.searchIndex.search('会议纪要').hits.some((h) => h.path === 'G.md'), 5000);
  ok(!app.metadata.paths.includes('binary.md'), 'the file that is not text stays out');
  const result = await app.applyWorkspaceEdits({ workspaceId: app.workspace.id, edits: [{ path: 'binary.md', hash: 'any', hunks: [{ from: 0, to: 5, insert: '[[D]]' }] }] });
  equal(result.skipped, [{ path: 'binary.md', reason: 'readonly' }], 'skipped');
  equal(Array.from(new Uint8Array(await ipc.invoke('read_file_bytes', { path: base + '/binary.md' }))), binaryBytes, 'bytes on disk');
});

test('an outside write reaches the tables', async () => {
  await ipc.invoke('write_text_file', { path: base + '/Later.md', text: 'now here' });
  await until(() => app.metadata.resolvedLinks['A.md']?.['Later.md'], 20000);
  equal(app.metadata.resolvedLinks['A.md'], { 'sub/B.md': 1, 'Later.md': 1 }, 'after the write');
  // The watcher may report the file before its text is written; a later listing brings the final size.
  await until(() => app.metadata.stamps.get('Later.md')?.size === 8, 25000);
});

test('switching away and back restores from the store and parses nothing', async () => {
  await until(() => app.metadata.indexProgress.active === false, 5000);
  await app.indexer.persist();
  const current = app.workspace;
  const empty = { name: 'empty', path: '', kind: 'directory', children: [] };
  const elsewhere = { id: 'links-index-elsewhere', kind: 'folder', name: 'elsewhere', tree: async () => empty, readText: async () => '' };
  await app.indexer.open(elsewhere);
  equal(app.metadata.paths, [], 'tables of the other workspace');
  await app.indexer.open(current);
  equal(app.metadata.parsedSinceRestore, 0, 'notes parsed after the restore');
  equal(app.metadata.resolvedLinks['A.md'], { 'sub/B.md': 1, 'Later.md': 1 }, 'tables after the restore');
});
