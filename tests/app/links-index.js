// The links index over a real folder: background indexing, an outside write, a restart from the store.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
// The page's clock repeats between runs; the process start time does not.
const base = (await ipc.invoke('temp_file_dir')) + '/links-index-' + (await ipc.invoke('process_started_ms'));

await ipc.invoke('make_dir', { path: base + '/sub' });
await ipc.invoke('write_text_file', { path: base + '/A.md', text: '# A\n[[B]] [[Later]] [x](50%.md) #alpha\n' });
await ipc.invoke('write_text_file', { path: base + '/sub/B.md', text: '---\naliases: [Bee]\n---\npara ^blk\n' });
await ipc.invoke('write_text_file', { path: base + '/C.md', text: '[[Bee]] [[B#^blk]]\n' });

test('opening a folder indexes it in the background', async () => {
  await app.openDesktopWorkspace(base);
  await until(() => app.metadata.resolvedLinks['C.md'], 15000);
  equal(app.metadata.resolvedLinks['A.md'], { 'sub/B.md': 1 }, 'resolved');
  equal(app.metadata.unresolvedLinks['A.md'], { Later: 1, '50%.md': 1 }, 'unresolved');
  equal(app.metadata.getBacklinks('sub/B.md').map((b) => b.source).sort(), ['A.md', 'C.md'], 'backlinks');
  equal(app.metadata.blockBacklinks('sub/B.md', 'blk'), [{ src: 'C.md', line: 0 }], 'block backlinks');
  equal(app.metadata.getFileCache('A.md').tags.map((t) => t.tag), ['alpha'], 'tags');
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
