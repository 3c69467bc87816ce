// The first search after a warm start: the workspace comes back on its stored index, and a search
// in the panel while the restored postings still build lists its hits at once, without waiting
// for (or forcing) the rebuild.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const root = (await ipc.invoke('temp_file_dir')) + '/search-warm-' + (await ipc.invoke('process_started_ms'));
const base = `${root}/notes`;
const NOTES = 6000;
const expected = [];

test('a search while the restored index rebuilds shows its hits', async () => {
  await ipc.invoke('make_dir', { path: base });
  for (let i = 0; i < 40; i++) await ipc.invoke('make_dir', { path: `${base}/f${i}` });
  for (let i = 0; i < NOTES; i++) {
    const path = `f${i % 40}/Note ${i}.md`;
    const rare = i % 97 === 0 ? ' The quasar survey starts here.' : '';
    if (rare) expected.push(path);
    await ipc.invoke('write_text_file', { path: `${base}/${path}`, text: `# Note ${i}\nPlain words about rivers, markets and weather ${i}.${rare}\n` });
  }
  expected.sort();

  // A cold open indexes the folder and stores the index.
  await app.openDesktopWorkspace(base);
  await until(() => app.workspace?.root === base, 5000);
  await until(() => app.searchIndex.size >= NOTES && app.metadata.indexProgress.active === false && !app.searchIndex.pendingRebuild, 90000);
  await app.indexer.persist();

  // Away and back, as at a restart: the folder comes back on the stored index, whose postings
  // then build in slices.
  const current = app.workspace;
  const empty = { name: 'empty', path: '', kind: 'directory', children: [] };
  await app.indexer.open({ id: 'search-warm-elsewhere', kind: 'folder', name: 'elsewhere', tree: async () => empty, readText: async () => '' });
  equal(app.searchIndex.size, 0, 'the other workspace has no notes');
  const opening = app.indexer.open(current);
  await until(() => app.searchIndex.size >= NOTES, 30000);
  ok(app.searchIndex.pendingRebuild, 'the postings were built before the search could start');

  app.run('edit.searchFiles');
  const tab = app.searchPanel.tab;
  await until(() => !tab.element.hidden, 3000);
  tab.input.value = 'quasar';
  tab.input.dispatchEvent(new Event('input'));
  tab.input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
  let pendingWhenShown = null;
  await until(() => {
    if (tab.groups.length === 0) return false;
    pendingWhenShown = app.searchIndex.pendingRebuild;
    return true;
  }, 15000);
  equal(tab.groups.map((g) => g.path).sort(), expected, 'hits shown');
  ok(pendingWhenShown, 'the hits waited for the rebuild');

  await opening;
  ok(app.indexer.lastRestore?.records >= NOTES, `restored ${JSON.stringify(app.indexer.lastRestore)}`);
  // Once the rebuild is done the index answers the same.
  await until(() => !app.searchIndex.pendingRebuild, 60000);
  equal(app.searchIndex.search('quasar', 1000).hits.map((h) => h.path).sort(), expected, 'index after the rebuild');
});
