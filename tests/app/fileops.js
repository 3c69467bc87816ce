// File operations through the application object on a real folder: a large folder moved to
// the trash and back byte for byte, and a folder rename that open tabs, history, the recent
// list and favourites follow.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/fileops-' + Date.now();
const bytesOf = async (path) => Array.from(new Uint8Array(await ipc.invoke('read_file_bytes', { path: `${base}/${path}` })));

const written = new Map();
async function put(path, bytes) {
  const parent = path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '';
  if (parent) await ipc.invoke('make_dir', { path: `${base}/${parent}` });
  await ipc.invoke('write_file_bytes', { path: `${base}/${path}`, bytes });
  written.set(path, bytes);
}
const utf8 = (text) => Array.from(new TextEncoder().encode(text));

test('a folder of 1,000 notes goes to the trash and comes back with every byte', async () => {
  await ipc.invoke('make_dir', { path: base });
  for (let i = 0; i < 400; i++) await put(`proj/big/n${i}.md`, utf8(`# ${i}\n`));
  for (let i = 0; i < 590; i++) await put(`proj/part${i % 7}/m${i}.md`, utf8(`note ${i} 中文\n`));
  const deep = Array.from({ length: 13 }, (_, i) => `d${i + 1}`).join('/');
  for (let i = 0; i < 6; i++) await put(`proj/${deep}/deep${i}.md`, utf8(`deep ${i}`));
  await put('proj/settings.json', utf8('{"a": 1}'));
  await put('proj/.cfg/secret.txt', utf8('hidden'));
  await put('proj/.cfg/inner/.x/y.md', utf8('hidden deeper'));
  await put('proj/gbk.md', [0xd6, 0xd0, 0xce, 0xc4, 0x0a]);
  await put('proj/blob.bin', [0, 1, 2, 255, 254, 0]);
  await put('keep.md', utf8('stays'));
  ok(written.size >= 1000, `${written.size} files`);

  await app.openDesktopWorkspace(base);
  await until(() => app.workspace?.root === base, 5000);
  const id = app.workspace.id;
  const item = await app.moveToTrash(id, 'proj', true);
  ok(item && item.kind === 'directory', 'trash record');
  equal(await ipc.invoke('stat_file', { path: `${base}/proj` }), null, 'proj still there');
  const index = JSON.parse(await ipc.invoke('read_text_file', { path: `${base}/.trash/index.json` }));
  equal(index.map((row) => [row.name, row.originalPath, row.kind]), [['proj', 'proj', 'directory']], 'index');
  ok(index[0].files.includes(`${deep}/deep0.md`) && index[0].files.includes('blob.bin'), 'listing misses deep or binary files');
  equal(await bytesOf(`.trash/${item.id}/proj/.cfg/inner/.x/y.md`), utf8('hidden deeper'), 'hidden file kept');

  const back = await app.restoreFromTrash(id, item.id);
  equal(back, 'proj', 'restored path');
  for (const [path, bytes] of written) equal(await bytesOf(path), bytes, path);
  equal(JSON.parse(await ipc.invoke('read_text_file', { path: `${base}/.trash/index.json` })), [], 'index after restore');
});

test('deleting asks, closes the tab and Undo brings the note back', async () => {
  const id = app.workspace.id;
  await app.workbench.openWorkspaceFile(id, 'keep.md');
  await until(() => app.doc?.name === 'keep.md', 5000);
  const deleting = app.deletePath(id, 'keep.md', false);
  await until(() => document.querySelector('.modal .modal-button.is-danger'), 3000);
  document.querySelector('.modal .modal-button.is-danger').click();
  equal(await deleting, true, 'deleted');
  ok(!app.docs.docs.some((doc) => doc.location.path === 'keep.md'), 'tab still open');
  equal(await ipc.invoke('stat_file', { path: `${base}/keep.md` }), null, 'file still there');
  const undo = [...document.querySelectorAll('.toast button')].find((b) => b.textContent === 'Undo' || b.textContent === '撤销');
  ok(undo, 'no Undo on the toast');
  undo.click();
  await until(async () => (await ipc.invoke('stat_file', { path: `${base}/keep.md` })) !== null, 3000);
  equal(await bytesOf('keep.md'), utf8('stays'), 'restored text');
});

test('a folder rename carries open tabs, history, recent files and favourites', async () => {
  const id = app.workspace.id;
  const doc = await app.workbench.openWorkspaceFile(id, 'proj/big/n1.md');
  await until(() => app.doc?.name === 'n1.md', 5000);
  await app.docs.history.capture(`${id}:proj/big/n1.md`, 'an older text', 'save');
  ok(await app.addFavorite(id, 'proj/big/n2.md'), 'favourite added');
  equal(await app.renamePathTo(id, 'proj/big', 'large', true), true, 'renamed');
  equal(doc.location.path, 'proj/large/n1.md', 'tab path');
  equal(await bytesOf('proj/large/n1.md'), utf8('# 1\n'), 'file moved');
  equal((await app.docs.history.list(`${id}:proj/large/n1.md`)).map((e) => e.text), ['an older text'], 'history moved');
  ok(app.recent.items.some((e) => e.path === 'proj/large/n1.md') && !app.recent.items.some((e) => e.path === 'proj/big/n1.md'), 'recent entry');
  ok(app.favoriteHas(id, 'proj/large/n2.md') && !app.favoriteHas(id, 'proj/big/n2.md'), 'favourite');
  equal(await app.renamePathTo(id, 'proj/large', '..', true), false, 'a ".." name');
});

test('built-in documents refuse changes and show as read-only', async () => {
  const id = app.workspace.id;
  await put('Velk Guides/手册/start.md', utf8('# Start\n'));
  equal(await app.renamePathTo(id, 'Velk Guides', 'Mine', true), false, 'rename refused');
  ok(app.isProtectedPath('Velk Guides') && !app.isProtectedPath('Velk Guides/示例'), 'protected paths');
  await app.workbench.openWorkspaceFile(id, 'Velk Guides/手册/start.md');
  await until(() => app.doc?.name === 'start.md', 5000);
  await until(() => document.documentElement.classList.contains('protected-doc'), 2000);
  ok(app.activeEditorPane().locked, 'editor not read-only');
  const copy = await app.copyProtectedDoc(id, 'Velk Guides/手册/start.md');
  equal(copy?.location.path, 'Velk Guides/手册/start (copy).md', 'copy path');
  ok(!document.documentElement.classList.contains('protected-doc'), 'copy still read-only');
});

test('a front-matter lock makes the note read-only until it is removed', async () => {
  const id = app.workspace.id;
  await put('locked.md', utf8('---\ntitle: x\nREADONLY: Yes # mine\n---\nbody\n'));
  await app.workbench.openWorkspaceFile(id, 'locked.md');
  await until(() => app.doc?.name === 'locked.md', 5000);
  await until(() => document.documentElement.classList.contains('protected-doc'), 2000);
  ok(app.commands.get('doc.unlockReadonly').enabled(), 'unlock not enabled');
  const unlocking = app.unlockReadonly();
  await until(() => document.querySelector('.modal .modal-button.is-primary'), 3000);
  document.querySelector('.modal .modal-button.is-primary').click();
  equal(await unlocking, true, 'unlocked');
  equal(await ipc.invoke('read_text_file', { path: `${base}/locked.md` }), '---\ntitle: x\n\n---\nbody\n', 'saved text');
  ok(!document.documentElement.classList.contains('protected-doc'), 'still read-only');
  ok(!app.activeEditorPane().locked, 'editor still locked');
});

test('the Trash command lists a deleted item and restores it from its row', async () => {
  const id = app.workspace.id;
  await put('gone.md', utf8('gone'));
  await app.moveToTrash(id, 'gone.md', false);
  ok(app.run('file.trash'), 'file.trash did not run');
  await until(() => document.querySelector('.modal-trash .trash-row'), 3000);
  const row = document.querySelector('.modal-trash .trash-row');
  ok(row.textContent.includes('gone.md'), row.textContent);
  row.querySelector('.modal-button').click();
  await until(async () => (await ipc.invoke('stat_file', { path: `${base}/gone.md` })) !== null, 3000);
  await until(() => document.querySelector('.modal-trash .trash-empty'), 3000);
  document.querySelector('.modal-trash .modal-close')?.click();
});
