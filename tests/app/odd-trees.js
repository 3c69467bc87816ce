// Odd folders on a real disk (made by odd-trees.server.mjs): a workspace whose `.trash` is a
// link to a folder outside it is never used as the trash (the Trash dialog lists nothing of
// it, deleting a note leaves the note where it is and touches nothing outside), and a folder
// copy is whole or refused (a name that is not UTF-8 stops it before anything is written; a
// hidden folder comes along).
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const origin = (await ipc.invoke('startup_flags')).fixtureOrigin;
const { ws, outside } = await (await fetch(`${origin}/fixture`)).json();
const bytesOf = async (path) => Array.from(new Uint8Array(await ipc.invoke('read_file_bytes', { path })));
const names = async (path) => (await ipc.invoke('list_dir', { path, all: true })).map((row) => row.name).sort();
const toasts = () => [...document.querySelectorAll('.toast')].map((el) => el.textContent).join('\n');
const notUsed = 'The trash folder .trash is a link or lies outside the workspace';

await app.openDesktopWorkspace(ws);
await until(() => app.workspace?.root === ws, 5000);
const id = app.workspace.id;
const outsideBefore = await names(outside);
const catBefore = await bytesOf(`${outside}/1700000000000-abcde/photos/cat.jpg`);

test('the Trash dialog lists nothing of a .trash that links outside, and says why', async () => {
  ok(app.run('file.trash'), 'file.trash did not run');
  try {
    await until(() => document.querySelector('.modal-trash .trash-empty, .modal-trash .trash-row'), 5000);
    equal([...document.querySelectorAll('.modal-trash .trash-row')].map((row) => row.textContent), [], 'rows of the outside folder');
    await until(() => toasts().includes(notUsed), 3000);
    ok(document.querySelector('.modal-trash .modal-button.is-danger').disabled, 'Empty trash is enabled');
  } finally {
    document.querySelector('.modal-trash .modal-close')?.click();
    await until(() => !document.querySelector('.modal-trash'), 3000);
  }
  equal(await names(outside), outsideBefore, 'the outside folder changed');
});

test('deleting a note leaves it in the workspace and nothing moves outside', async () => {
  const note = await bytesOf(`${ws}/note.md`);
  const deleting = app.deletePath(id, 'note.md', false);
  await until(() => document.querySelector('.modal .modal-button.is-danger'), 3000);
  document.querySelector('.modal .modal-button.is-danger').click();
  equal(await deleting, false, 'the delete answered');
  equal(await bytesOf(`${ws}/note.md`), note, 'the note on disk');
  equal(await names(outside), outsideBefore, 'the outside folder changed');
  equal(await bytesOf(`${outside}/1700000000000-abcde/photos/cat.jpg`), catBefore, 'the outside file');
  ok(toasts().includes(notUsed), `no notice: ${toasts()}`);
  // Nor does a restore of the outside folder's "item" bring anything in.
  ok(String(await rejection(app.restoreFromTrash(id, '1700000000000-abcde'))).includes(notUsed), 'the restore was not refused');
  equal(await names(outside), outsideBefore, 'the outside folder changed');
  equal(await ipc.invoke('stat_file', { path: `${ws}/photos` }), null, 'the outside folder came in');
});

test('a folder holding a name that is not UTF-8 is not copied at all, and the name is given', async () => {
  const copies = await app.copyItemsTo(id, [{ path: 'proj', isFolder: true }], '');
  equal(copies, [], 'copies made');
  equal(await ipc.invoke('stat_file', { path: `${ws}/proj copy` }), null, 'a partial copy is on disk');
  await until(() => toasts().includes('“proj” was not copied'), 3000);
  ok(toasts().includes('proj/caf\uFFFD.md'), `the entry is not named: ${toasts()}`);
});

test('a folder copy takes its hidden folders along, byte for byte', async () => {
  const copies = await app.copyItemsTo(id, [{ path: 'tidy', isFolder: true }], '');
  equal(copies.map((c) => c.to), ['tidy copy'], 'copies made');
  equal(await bytesOf(`${ws}/tidy copy/.cfg/x.md`), await bytesOf(`${ws}/tidy/.cfg/x.md`), 'the hidden file');
  equal(await bytesOf(`${ws}/tidy copy/b.md`), await bytesOf(`${ws}/tidy/b.md`), 'the note');
  equal(await names(`${ws}/tidy copy`), ['.cfg', 'b.md'], 'the copy holds');
});
