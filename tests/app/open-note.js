// args: tests/app/fixtures/command-line-note.md
// A note named on the command line opens in the work area's editor, ready to type; Mod-s
// writes it back with its byte-order mark and CR LF line endings. The fixture's bytes are
// put back afterwards.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const utf8 = (text) => Array.from(new TextEncoder().encode(text));
const bytesOf = async (path) => Array.from(new Uint8Array(await ipc.invoke('read_file_bytes', { path })));
const sameBytes = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);

test('a command-line note is edited in a live editor and Mod-s saves its bytes', async () => {
  await until(() => app.doc && app.doc.loaded && app.view, 10000);
  const path = app.doc.location.path;
  const original = await bytesOf(path);
  try {
    ok(path.endsWith('tests/app/fixtures/command-line-note.md'), `opened ${path}`);
    equal(app.view.state.doc.toString(), '# Note\nline\n', 'editor text');
    ok(document.activeElement === app.view.contentDOM, 'the editor has the keyboard focus');
    ok(document.querySelector('.work-area .cm-editor') === app.view.dom, 'the editor sits in the work area');
    ok(getComputedStyle(document.querySelector('.work-empty')).display === 'none', 'the empty note is hidden');
    equal(document.title, 'command-line-note — Velk', 'title');
    equal(document.querySelector('.titlebar-title').title, path, 'title bar tooltip');

    const end = app.view.state.doc.length;
    app.view.dispatch({ changes: { from: end, insert: 'typed\n' }, selection: { anchor: end + 6 }, userEvent: 'input.type' });
    await until(() => document.title.startsWith('• '), 2000);
    equal(document.querySelector('.save-state').dataset.state, 'dirty', 'indicator while dirty');

    app.view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: 's', code: 'KeyS', ctrlKey: true, bubbles: true, cancelable: true }));
    const expected = [0xef, 0xbb, 0xbf, ...utf8('# Note\r\nline\r\ntyped\r\n')];
    await until(async () => sameBytes(await bytesOf(path), expected), 5000);
    await until(() => document.title === 'command-line-note — Velk', 2000);
    ok(!app.docs.isDirty(app.doc), 'clean after the save');
  } finally {
    await ipc.invoke('write_file_bytes', { path, bytes: original });
  }
});

test('bad paths: a non-note gets a notice, a missing note an error, an empty path nothing; the open note stays', async () => {
  const before = app.doc;
  const count = app.docs.docs.length;
  const errors = app.errorCount;
  const dir = await ipc.invoke('temp_file_dir');
  await app.openDesktopFile(dir + '/picture.png');
  ok([...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('“picture.png” is not a Markdown file.')), 'notice naming the file');
  await app.openDesktopFile(dir + '/no-such-note-' + Date.now() + '.md');
  equal(app.errorCount, errors + 1, 'the missing note went to the error display');
  await app.openDesktopFile('');
  ok(app.doc === before && app.docs.docs.length === count, 'nothing else opened');
});
