// Full-text search, the search tab and a workspace-wide replace over a real folder.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/search-' + (await ipc.invoke('process_started_ms'));
const notes = {
  '会议记录.md': '# 周会\n讨论全文搜索的设计。\n搜索结果按文件分组。\n',
  'Design.md': '# Design\r\nThe search panel groups hits by file.\r\nÜber alles.\r\n',
  'Other.md': 'Results are 分组 too.\n',
  'sub/Привет.md': 'Привет, мир. Поиск работает.\n',
  'sub/plain.md': '\uFEFFno match here\n',
};
await ipc.invoke('make_dir', { path: base + '/sub' });
await ipc.invoke('make_dir', { path: base + '/many' });
for (const [path, text] of Object.entries(notes)) await ipc.invoke('write_text_file', { path: `${base}/${path}`, text });
const readBack = (path) => ipc.invoke('read_text_file', { path: `${base}/${path}` });

test('the index answers Chinese pairs, single characters inside runs, and other scripts', async () => {
  await app.openDesktopWorkspace(base);
  await until(() => app.searchIndex.size >= 4, 20000);
  const paths = (q) => app.searchIndex.search(q).hits.map((h) => h.path).sort();
  equal(paths('搜索'), ['会议记录.md'], 'pair');
  equal(paths('索'), ['会议记录.md'], 'single character inside a run');
  equal(paths('привет'), ['sub/Привет.md'], 'Cyrillic');
  equal(paths('über'), ['Design.md'], 'Latin with a diacritic');
});

test('edit.searchFiles shows the tab, and a Chinese search lists its hits', async () => {
  app.run('edit.searchFiles');
  const tab = app.searchPanel.tab;
  await until(() => !tab.element.hidden && document.activeElement === tab.input, 3000);
  tab.input.value = '搜索';
  tab.input.dispatchEvent(new Event('input'));
  tab.input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
  await until(() => tab.groups.length > 0, 5000);
  equal(tab.groups.map((g) => [g.path, g.hits.map((h) => h.line)]), [['会议记录.md', [2, 3]]], 'groups');
  ok(/1 个文件|1 files/.test(tab.summary.textContent), tab.summary.textContent);
});

test('findInFiles uses the native scan, and the page when the native engine refuses the pattern', async () => {
  const all = Object.keys(notes);
  const native = await app.findInFiles(all, { js: /search/gi, native: '(?i)search' });
  equal(native, { engine: 'native', files: [{ path: 'Design.md', count: 1 }] }, 'native');
  const fallback = await app.findInFiles(all, { js: /(?<=the )search/gi, native: '(?<=the )search' });
  equal(fallback, { engine: 'js', files: [{ path: 'Design.md', count: 1 }] }, 'page fallback');
});

test('a whole-word scan finds Cyrillic words through the native scan', async () => {
  const all = Object.keys(notes);
  const found = await app.findInFiles(all, { js: /\bпоиск\b/giu, native: '(?i)\\bпоиск\\b' });
  equal(found, { engine: 'native', files: [{ path: 'sub/Привет.md', count: 1 }] }, 'Cyrillic whole word');
  equal((await app.findInFiles(all, { js: /\bпоис\b/giu, native: '(?i)\\bпоис\\b' })).files, [], 'part of a word');
});

test('more than 120 matching notes: "Showing 120 of N files", and Show all reads them all', async () => {
  for (let i = 0; i < 130; i++) await ipc.invoke('write_text_file', { path: `${base}/many/m${i}.md`, text: `zebracorn ${i}\n` });
  app.dom?.defaultView?.dispatchEvent(new Event('velk:refresh-indexes'));
  window.dispatchEvent(new Event('velk:refresh-indexes'));
  await until(() => app.searchIndex.search('zebracorn', 1000).hits.length >= 130, 30000);
  const tab = app.searchPanel.tab;
  tab.input.value = 'zebracorn';
  tab.input.dispatchEvent(new Event('input'));
  await tab.search();
  ok(/Showing 120 of 130 files/.test(tab.summary.textContent), tab.summary.textContent);
  equal(tab.groups.length, 120, 'groups before Show all');
  tab.summary.querySelector('.search-show-all').click();
  await until(() => tab.groups.length === 130, 5000);
  ok(!/Showing/.test(tab.summary.textContent), tab.summary.textContent);
});

// A small replace engine on the host's own operations, standing in for the plugin that
// normally provides it.
function fixtureBridge(workspaceId) {
  const journal = [];
  const escape = (t) => t.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const plan = (input) => (path, text) => {
    const hunks = [];
    const re = new RegExp(escape(input.query), input.caseSensitive ? 'g' : 'gi');
    for (const m of text.matchAll(re)) hunks.push({ from: m.index, to: m.index + m[0].length, insert: input.replace });
    return hunks.length ? hunks : null;
  };
  return {
    async search(input, { paths }) {
      const { files } = await app.findInFiles(paths, { js: new RegExp(escape(input.query), 'gi'), native: '(?i)' + escape(input.query) }, { workspaceId });
      return { ok: true, files, truncated: false, excluded: 0 };
    },
    async replace(input, paths) {
      const result = await app.applyWorkspaceEdits({ workspaceId, edits: paths.map((path) => ({ path, hash: null, hunks: [] })), replan: plan(input) });
      journal.unshift({ id: String(journal.length + 1), at: Date.now(), label: `${input.query} → ${input.replace}`, applied: result.applied });
      return { files: result.applied.length, matches: result.applied.reduce((n, a) => n + a.count, 0) };
    },
    async history() {
      return journal.map((b) => ({ id: b.id, at: b.at, label: b.label, files: b.applied.map((a) => ({ path: a.path, count: a.count })) }));
    },
    async undoBatch(id) {
      const batch = journal.find((b) => b.id === id);
      await app.applyWorkspaceEdits({ workspaceId, edits: batch.applied.map((a) => ({ path: a.path, hash: a.afterHash, hunks: a.reverse.map((r) => ({ from: r.from, to: r.to, insert: r.removed })) })) });
      journal.splice(journal.indexOf(batch), 1);
    },
    async undoFile() {},
  };
}

test('the replace row replaces through a bridge with two clicks, and its history undoes it', async () => {
  const panel = app.searchPanel;
  ok(panel.replace.toggle.hidden, 'no toggle without a bridge');
  const clear = app.setSearchReplaceBridge(fixtureBridge(app.workspace.id), 'fixture');
  ok(!panel.replace.toggle.hidden, 'toggle with a bridge');
  const before = await readBack('会议记录.md');
  panel.tab.input.value = '分组';
  panel.tab.input.dispatchEvent(new Event('input'));
  panel.replace.setOpen(true);
  panel.replace.input.value = '归类';
  panel.replace.input.dispatchEvent(new Event('input'));
  await until(() => /Replace 2 matches in 2 files/.test(panel.replace.info.textContent), 5000);
  ok(panel.tab.results.querySelector('ins')?.textContent === '归类', 'replacement shown');
  panel.replace.replaceAll.click();
  await new Promise((r) => setTimeout(r, 400));
  panel.replace.replaceAll.click();
  await until(() => panel.replace.history.textContent.includes('分组 → 归类'), 5000);
  ok((await readBack('会议记录.md')).includes('按文件归类'), 'replaced on disk');
  [...panel.replace.history.querySelectorAll('button')].find((b) => b.textContent === 'Undo').click();
  await until(async () => (await readBack('会议记录.md')) === before, 5000);
  panel.replace.setOpen(false);
  clear();
  ok(panel.replace.toggle.hidden, 'toggle gone with the bridge');
});

test('a replace and its reverse leave every file as it was, an open note included', async () => {
  await app.workbench.openWorkspaceFile(app.workspace.id, 'Design.md');
  await until(() => app.doc?.location.path === 'Design.md', 5000);
  const before = {};
  for (const path of ['Design.md', '会议记录.md', 'sub/plain.md']) before[path] = await readBack(path);
  const plan = (text, from, insert) => {
    const hunks = [];
    for (let i = text.indexOf(from); i >= 0; i = text.indexOf(from, i + from.length)) hunks.push({ from: i, to: i + from.length, insert });
    return hunks;
  };
  // No hash: every note is planned on its current text by replan.
  const edits = Object.keys(before).map((path) => ({ path, hash: null, hunks: [] }));
  const replan = (path, text) => (path === '会议记录.md' ? plan(text, '搜索', '检索') : plan(text, 'e', 'E'));
  const refreshes = [];
  const count = () => refreshes.push(1);
  window.addEventListener('velk:refresh-indexes', count);
  const forward = await app.applyWorkspaceEdits({ workspaceId: app.workspace.id, edits, replan });
  window.removeEventListener('velk:refresh-indexes', count);
  equal(forward.skipped, [], 'skipped');
  equal(refreshes.length, 1, 'one refresh after the batch');
  equal(app.view.state.doc.toString(), app.doc.text, 'editor follows');
  ok(app.doc.text.includes('ThE sEarch'), app.doc.text);
  ok((await readBack('会议记录.md')).includes('全文检索'), 'closed note written');
  ok((await readBack('Design.md')).includes('\r\n'), 'CRLF kept');
  ok((await readBack('sub/plain.md')).startsWith('\uFEFF'), 'byte-order mark kept');
  const back = await app.applyWorkspaceEdits({
    workspaceId: app.workspace.id,
    edits: forward.applied.map((a) => ({ path: a.path, hash: a.afterHash, hunks: a.reverse.map((r) => ({ from: r.from, to: r.to, insert: r.removed })) })),
  });
  equal(back.skipped, [], 'reverse skipped');
  for (const [path, text] of Object.entries(before)) equal(await readBack(path), text, `${path} restored`);
  await ipc.invoke('remove_path', { path: base });
});
