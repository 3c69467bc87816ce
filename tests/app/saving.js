// Saving in the real program: typing in the editor reaches the disk 1.5 s after the last
// change, byte for byte; a file another program rewrites is reloaded into the editor when
// the note is clean, and asks once when the note holds unsaved edits; that question takes
// no key typed as it appears; a note another program deletes keeps its text, says so, and
// is written again only when the user agrees.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/saving-' + Date.now();
await ipc.invoke('make_dir', { path: base });
const utf8 = (text) => Array.from(new TextEncoder().encode(text));
const bytesOf = async (path) => Array.from(new Uint8Array(await ipc.invoke('read_file_bytes', { path })));
const sameBytes = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const toastTexts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);

// Another program writes the file: a later modification time than the one the page saw.
async function outsideWrite(path, text) {
  await sleep(20);
  await ipc.invoke('write_text_file', { path, text });
}

async function openNote(name, text) {
  const path = `${base}/${name}`;
  await ipc.invoke('write_text_file', { path, text });
  const doc = await app.openLocation({ kind: 'desktop', path }, { newTab: true });
  await until(() => app.doc === doc && app.view && app.view.state.doc.toString() === text.replace(/\r\n/g, '\n'), 5000);
  return { doc, path };
}

// The check that asked may be the one the activation started, not the one the test called.
const settled = () => until(() => !app.workbench.saving.checking && !app.workbench.saving.externalConflictPending, 3000);

function type(text) {
  const end = app.view.state.doc.length;
  app.view.dispatch({ changes: { from: end, insert: text }, selection: { anchor: end + text.length }, userEvent: 'input.type' });
}

test('typing is written once, 1.5 s after the last change, with the file’s CR LF kept', async () => {
  const { doc, path } = await openNote('auto.md', '# Auto\r\n');
  type('a');
  await sleep(700);
  type('b');
  await sleep(1000);
  equal(await bytesOf(path), utf8('# Auto\r\n'), 'nothing written while typing goes on');
  await until(async () => sameBytes(await bytesOf(path), utf8('# Auto\r\nab')), 3000);
  // The bytes land before the save's answer reaches the page: the note turns clean right after.
  await until(() => !app.docs.isDirty(doc) && !app.workbench.isDirty(doc), 2000);
});

test('a clean note takes the text another program wrote when its folder reports the change', async () => {
  const { path } = await openNote('clean.md', 'before\n');
  await sleep(300); // the folder watch starts with the activation
  await outsideWrite(path, 'after\n');
  await until(() => app.view.state.doc.toString() === 'after\n', 4000);
  ok(toastTexts().some((t) => t.includes('“clean.md” was updated from disk.')), 'notice');
});

test('an edited note asks once; Keep My Version keeps the edit and the other text in the history', async () => {
  const { doc, path } = await openNote('edited.md', 'start\n');
  app.prefs.autoSave = false;
  try {
    type('mine\n');
    await outsideWrite(path, 'theirs\n');
    const check = app.checkExternalChange();
    await until(() => document.querySelector('.modal-choice'), 3000);
    await app.checkExternalChange();
    equal(document.querySelectorAll('.modal-choice').length, 1, 'one question');
    ok(document.querySelector('.modal-choice').textContent.includes('“edited.md” was changed outside Velk, and you have unsaved edits.'), 'question text');
    await until(() => !document.querySelector('.modal-choice[data-guarded]'), 3000);
    [...document.querySelectorAll('.modal-choice button')].find((b) => b.textContent === 'Keep My Version').click();
    await check;
    await settled();
    equal(app.view.state.doc.toString(), 'start\nmine\n', 'the edit stays');
    const history = await app.docs.history.list(`desktop:${path}`);
    equal(history.map((e) => [e.reason, e.text]), [['disk', 'theirs\n']], 'history');
    ok(await app.save(doc), 'saved');
    equal(await bytesOf(path), utf8('start\nmine\n'), 'the user’s version on disk, without a second question');
  } finally {
    app.prefs.autoSave = true;
  }
});

// What a real Enter does: the focused button is pressed unless a key handler took the key.
function pressEnter() {
  const target = document.activeElement;
  const event = new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true, cancelable: true });
  if (target.dispatchEvent(event) && target instanceof HTMLButtonElement) target.click();
}
const button = (root, label) => [...root.querySelectorAll('button')].find((b) => b.textContent === label);

test('the question about an outside change takes no Enter typed as it appears; a click later answers it', async () => {
  const { path } = await openNote('typing.md', 'start\n');
  app.prefs.autoSave = false;
  try {
    type('mine\n');
    await outsideWrite(path, 'theirs\n');
    const check = app.checkExternalChange();
    const dialog = await until(() => document.querySelector('.modal-choice'), 3000);
    ok(!(document.activeElement instanceof HTMLButtonElement), 'no button has the focus');
    pressEnter();
    pressEnter();
    ok(dialog.isConnected, 'Enter chose nothing');
    await until(() => !dialog.hasAttribute('data-guarded'), 3000);
    pressEnter();
    ok(dialog.isConnected, 'Enter still chooses nothing: the dialog has no default button');
    button(dialog, 'Reload from Disk').click();
    await check;
    await settled();
    equal(app.view.state.doc.toString(), 'theirs\n', 'the deliberate click answered');
    equal(await bytesOf(path), utf8('theirs\n'), 'the other program’s text stays on disk');
  } finally {
    app.prefs.autoSave = true;
  }
});

test('a note deleted outside keeps its text, shows it is gone, and is re-created only when the user agrees', async () => {
  const { doc, path } = await openNote('gone.md', 'kept\n');
  await sleep(300); // the folder watch starts with the activation
  await ipc.invoke('remove_path', { path });
  await until(() => doc.deletedOnDisk === true, 4000); // the folder watch reports the deletion
  equal(app.view.state.doc.toString(), 'kept\n', 'the text stays in the editor');
  const tab = () => document.querySelector(`.tab[data-id="${doc.id}"]`);
  await until(() => tab()?.classList.contains('tab-deleted'), 2000);
  ok(tab().title.startsWith('Deleted on disk'), 'the tab says so');
  equal(document.querySelector('.save-state').dataset.state, 'deleted', 'the status bar says so');

  // The first automatic save asks; declining writes nothing and the next keystrokes do not ask again.
  type('a');
  const dialog = await until(() => document.querySelector('.modal-choice'), 4000);
  ok(dialog.textContent.includes('“gone.md” was deleted or moved by another program.'), 'question text');
  await until(() => !dialog.hasAttribute('data-guarded'), 3000);
  button(dialog, 'Don’t Re-create').click();
  await until(() => !dialog.isConnected, 1000);
  type('b');
  await sleep(2500);
  ok(!document.querySelector('.modal-choice'), 'not asked again');
  equal(await ipc.invoke('stat_file', { path }), null, 'nothing written');
  equal(app.view.state.doc.toString(), 'kept\nab', 'the text stays');

  // An explicit save asks again; Re-create writes the text.
  const saving = app.save(doc);
  const again = await until(() => document.querySelector('.modal-choice'), 3000);
  button(again, 'Re-create').click();
  ok(await saving, 'saved');
  equal(await bytesOf(path), utf8('kept\nab'), 'the file is back with the editor’s text');
  await until(() => !tab().classList.contains('tab-deleted') && document.querySelector('.save-state').dataset.state !== 'deleted', 2000);
});

test('a file that is not text opens read-only, and no typing or save writes it', async () => {
  const path = `${base}/binary.md`;
  // 200,000 bytes of noise from a fixed seed: no encoding reads them as text.
  let seed = 20261217;
  const noise = Array.from({ length: 200000 }, () => {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    return seed >>> 24;
  });
  await ipc.invoke('write_file_bytes', { path, bytes: noise });
  const digest = async () => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', new Uint8Array(await ipc.invoke('read_file_bytes', { path })))));
  const before = await digest();
  const doc = await app.openLocation({ kind: 'desktop', path }, { newTab: true });
  await until(() => app.doc === doc && app.view, 5000);
  ok(doc.binary === true, 'flagged');
  ok(app.view.state.readOnly && app.view.contentDOM.getAttribute('contenteditable') === 'false', 'the editor takes no typing');
  await until(() => toastTexts().some((t) => t.includes('“binary.md” is not a text file; it was opened read-only.')), 3000);
  // Even a change that reaches the editor is never written: not by the automatic save, not
  // by Save or Save As, not by the document layer itself.
  type('typed');
  await sleep(2500);
  equal(await app.save(doc), false, 'Save refuses');
  equal(await app.saveAs(doc), false, 'Save As refuses');
  equal((await rejection(app.docs.save(doc))).message, 'This file is not a text file; it is never written.', 'the document layer refuses');
  equal(await digest(), before, 'the bytes on disk');
  equal(await app.docs.history.list(`desktop:${path}`), [], 'nothing went to the history');
});
