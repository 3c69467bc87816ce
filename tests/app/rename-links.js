// Renaming and moving in a folder of 6,000 notes with links: every link to the item is mended on
// disk in one bulk edit, each changed note keeps a "Before link update" snapshot, and Undo of the
// rename puts every byte back.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/rename-links-' + (await ipc.invoke('process_started_ms'));
const read = (path) => ipc.invoke('read_text_file', { path: `${base}/${path}` });
const NOTES = 6000;

const fixtures = {
  'Manage vaults.md': '# Manage vaults\nSee [[Index]].\n',
  'Index.md': '[[Manage vaults]] and [[Manage vaults|the vaults]]\r\n![[Manage vaults#Part]]\r\n',
  'guides/Start.md': '[m](../Manage%20vaults.md) [n](<../Manage vaults.md> "t") [web](<https://x.y/Manage vaults.md>)\n',
  'guides/Code.md': '`[[Manage vaults]]`\n```\n[[Manage vaults]]\n```\n[[Manage vaults]]\n',
  'docs/Guide.md': '[up](../Index.md) ![s](img/shot.png) [[Start]]\n',
  'docs/img/shot.png': 'not really a picture',
  'Readme.md': '[g](docs/Guide.md) [[docs/Guide#Part]] ![](docs/img/shot.png)\n',
  // A note with its own image folder beside it, and a note that shows one of its images.
  'Trip notes.md': '# Trip\n![map](Trip%20notes.assets/map.png)\n![[Trip notes.assets/sea view.png|300]]\n',
  'Trip notes.assets/map.png': 'map bytes',
  'Trip notes.assets/sea view.png': 'sea bytes',
  'guides/Album.md': '![](<../Trip notes.assets/sea view.png>) and [[Trip notes]]\n',
};

test('renaming a note mends its links in every note and Undo restores them', async () => {
  await ipc.invoke('make_dir', { path: base });
  for (let i = 0; i < 50; i++) await ipc.invoke('make_dir', { path: `${base}/f${i}` });
  for (const folder of ['guides', 'docs/img', 'Trip notes.assets']) await ipc.invoke('make_dir', { path: `${base}/${folder}` });
  for (let i = 0; i < NOTES; i++) {
    const text = `# Note ${i}\n[[Note ${(i * 7) % NOTES}]] words about vaults and [[Missing ${i}]]\n`;
    await ipc.invoke('write_text_file', { path: `${base}/f${i % 50}/Note ${i}.md`, text });
  }
  for (const [path, text] of Object.entries(fixtures)) await ipc.invoke('write_text_file', { path: `${base}/${path}`, text });

  await app.openDesktopWorkspace(base);
  await until(() => app.workspace?.root === base, 5000);
  await until(() => app.metadata.paths.length >= NOTES + 8 && !app.metadata.indexing.active, 60000);
  const id = app.workspace.id;
  await app.workbench.openWorkspaceFile(id, 'Index.md');
  await until(() => app.doc?.name === 'Index.md', 5000);

  const before = {};
  for (const path of Object.keys(fixtures)) before[path] = await read(path);
  ok(await app.renamePathTo(id, 'Manage vaults.md', 'Vaults', false), 'renamed');

  equal(await read('Index.md'), '[[Vaults]] and [[Vaults|the vaults]]\r\n![[Vaults#Part]]\r\n', 'Index.md');
  equal(await read('guides/Start.md'), '[m](../Vaults.md) [n](<../Vaults.md> "t") [web](<https://x.y/Manage vaults.md>)\n', 'Start.md');
  equal(await read('guides/Code.md'), '`[[Manage vaults]]`\n```\n[[Manage vaults]]\n```\n[[Vaults]]\n', 'Code.md');
  equal(await read('Vaults.md'), fixtures['Manage vaults.md'], 'the renamed note');
  // The open note shows the new text and stays clean.
  equal(app.doc.text, '[[Vaults]] and [[Vaults|the vaults]]\n![[Vaults#Part]]\n', 'open editor');
  ok(!app.workbench.isDirty(app.doc), 'open note dirty');
  for (const path of ['Index.md', 'guides/Start.md', 'guides/Code.md']) {
    const entries = await app.docs.history.list(`${id}:${path}`);
    ok(entries.some((e) => e.reason === 'rename' && e.text.includes('Manage vaults')), `no "Before link update" entry for ${path}`);
  }

  const undo = await until(() => [...document.querySelectorAll('.toast')].find((t) => /Updated links in 3 notes/.test(t.textContent))?.querySelector('.toast-action'), 3000);
  undo.click();
  await until(() => [...document.querySelectorAll('.toast')].some((t) => /Rename undone/.test(t.textContent)), 8000);
  ok(![...document.querySelectorAll('.toast')].some((t) => /kept their links/.test(t.textContent)), 'some notes kept their links');
  for (const [path, text] of Object.entries(before)) equal(await read(path), text, `${path} after Undo`);
  equal(await ipc.invoke('stat_file', { path: `${base}/Vaults.md` }), null, 'Vaults.md left behind');
});

test('renaming a note moves its own image folder along and Undo puts every byte back', async () => {
  const id = app.workspace.id;
  const paths = ['Trip notes.md', 'Trip notes.assets/map.png', 'Trip notes.assets/sea view.png', 'guides/Album.md'];
  const before = {};
  for (const path of paths) before[path] = await read(path);
  for (const toast of document.querySelectorAll('.toast')) toast.remove();
  ok(await app.renamePathTo(id, 'Trip notes.md', 'Journey', false), 'renamed');

  equal(await read('Journey.md'), '# Trip\n![map](Journey.assets/map.png)\n![[Journey.assets/sea view.png|300]]\n', 'the renamed note');
  equal(await read('Journey.assets/map.png'), 'map bytes', 'the image moved');
  equal(await read('Journey.assets/sea view.png'), 'sea bytes', 'the other image moved');
  equal(await ipc.invoke('stat_file', { path: `${base}/Trip notes.assets` }), null, 'the old image folder left behind');
  equal(await read('guides/Album.md'), '![](<../Journey.assets/sea view.png>) and [[Journey]]\n', 'Album.md');
  const entries = await app.docs.history.list(`${id}:guides/Album.md`);
  ok(entries.some((e) => e.reason === 'rename' && e.text.includes('Trip notes.assets')), 'no "Before link update" entry for Album.md');

  const undo = await until(() => [...document.querySelectorAll('.toast')].find((t) => /Updated links in 2 notes/.test(t.textContent))?.querySelector('.toast-action'), 3000);
  undo.click();
  await until(() => [...document.querySelectorAll('.toast')].some((t) => /Rename undone/.test(t.textContent)), 8000);
  for (const path of paths) equal(await read(path), before[path], `${path} after Undo`);
  for (const gone of ['Journey.md', 'Journey.assets']) equal(await ipc.invoke('stat_file', { path: `${base}/${gone}` }), null, `${gone} left behind`);
});

test('moving a folder mends path links into it and the relative links of the notes it carries', async () => {
  const id = app.workspace.id;
  await ipc.invoke('make_dir', { path: `${base}/archive` });
  const moved = await app.moveItemsTo(id, [{ path: 'docs', name: 'docs', isFolder: true }], 'archive');
  equal(moved.map((m) => m.to), ['archive/docs'], 'moved');
  equal(await read('Readme.md'), '[g](archive/docs/Guide.md) [[archive/docs/Guide#Part]] ![](archive/docs/img/shot.png)\n', 'Readme.md');
  equal(await read('archive/docs/Guide.md'), '[up](../../Index.md) ![s](img/shot.png) [[Start]]\n', 'Guide.md');
});
