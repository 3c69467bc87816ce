// args: tests/app/fixtures/outline-note.md
// An outline note opens as an outline: Enter at the end of an item with children adds a
// first child, zooming shows only the item, Escape zooms out, and Mod-s writes the edit.
// The fixture's bytes are put back afterwards.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const bytesOf = async (path) => Array.from(new Uint8Array(await ipc.invoke('read_file_bytes', { path })));
const textOf = async (path) => new TextDecoder().decode(new Uint8Array(await bytesOf(path)));
const key = (init) => app.view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
const visibleLines = () => [...app.view.contentDOM.querySelectorAll('.cm-line')].map((l) => l.textContent);

test('an outline note is edited, zoomed and saved', async () => {
  await until(() => app.doc && app.doc.loaded && app.view, 10000);
  const path = app.doc.location.path;
  const original = await bytesOf(path);
  try {
    await until(() => app.workbench.pane.editor.outlineRequested, 2000);
    const topicEnd = app.view.state.doc.toString().indexOf('- Topic') + '- Topic'.length;
    app.view.focus();
    app.view.dispatch({ selection: { anchor: topicEnd } });
    key({ key: 'Enter', code: 'Enter' });
    const head = app.view.state.selection.main.head;
    app.view.dispatch({ changes: { from: head, insert: 'first' }, selection: { anchor: head + 5 }, userEvent: 'input.type' });
    equal(app.view.state.doc.toString(), '---\nvelk-outline: true\n---\n- Topic\n  - first\n  - point one\n  - point two\n- Second\n', 'a first child');

    // A typed heading on an item is refused.
    const second = app.view.state.doc.toString().indexOf('- Second');
    app.view.dispatch({ changes: { from: second, to: second + 1, insert: '#' }, userEvent: 'input.type' });
    ok(app.view.state.doc.toString().includes('- Second'), 'the item keeps its marker');

    let drilled;
    const onDrill = (event) => (drilled = event.detail);
    window.addEventListener('velk:outline-drill', onDrill);
    app.view.dispatch({ selection: { anchor: topicEnd } });
    ok(app.run('outline.zoomIn'), 'zoom in ran');
    await until(() => drilled === 'Topic', 2000);
    await until(() => !visibleLines().some((t) => t.includes('Second')), 2000);
    ok(visibleLines().some((t) => t.includes('point two')), 'children stay visible');
    key({ key: 'Escape', code: 'Escape' });
    await until(() => drilled === null, 2000);
    await until(() => visibleLines().some((t) => t.includes('Second')), 2000);
    // A press on the bullet of an item with children drills into it too.
    document.querySelector('.work-area .is-drillable').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
    await until(() => drilled === 'Topic', 2000);
    key({ key: 'Escape', code: 'Escape' });
    await until(() => drilled === null, 2000);
    window.removeEventListener('velk:outline-drill', onDrill);

    await until(() => document.querySelector('.work-area .outline-rail'), 5000);

    key({ key: 's', code: 'KeyS', ctrlKey: true });
    await until(async () => (await textOf(path)).includes('  - first\n'), 5000);
    equal(await textOf(path), '---\nvelk-outline: true\n---\n- Topic\n  - first\n  - point one\n  - point two\n- Second\n', 'saved text');
  } finally {
    await ipc.invoke('write_file_bytes', { path, bytes: original });
  }
});

test('a new outline note starts with the sample once, then with one bullet; leaving drops the key', async () => {
  localStorage.removeItem('velk.outline.welcomed');
  const selected = () => app.view.state.sliceDoc(app.view.state.selection.main.from, app.view.state.selection.main.to);
  const before = app.doc;
  app.run('file.newOutline');
  await until(() => app.doc !== before && app.view.state.doc.toString().includes('Topic'), 5000);
  equal(app.view.state.doc.toString(), '---\nvelk-outline: true\n---\n- # Topic\n  - Point one\n  - Point two\n    > Note: more detail', 'the sample');
  equal(selected(), 'Topic', 'the topic word is selected');
  equal(localStorage.getItem('velk.outline.welcomed'), '1', 'welcomed once');
  ok(app.workbench.pane.editor.outlineRequested, 'shown as an outline');

  const sample = app.doc;
  app.run('file.newOutline');
  await until(() => app.doc !== sample && app.view.state.doc.toString() === '---\nvelk-outline: true\n---\n- ', 5000);
  equal(app.view.state.selection.main.head, app.view.state.doc.length, 'cursor after the bullet');

  app.run('file.exitOutline');
  await until(() => !app.workbench.pane.editor.outlineRequested, 2000);
  equal(app.view.state.doc.toString(), '- ', 'the key and the emptied front matter are gone');
});
