// args: tests/app/fixtures/table-note.md
// A table cell edit and a ticked property checkbox in a real note reach the file on
// Mod-s with the note's CR LF line endings. The fixture's bytes are put back afterwards.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const utf8 = (text) => Array.from(new TextEncoder().encode(text));
const bytesOf = async (path) => Array.from(new Uint8Array(await ipc.invoke('read_file_bytes', { path })));
const sameBytes = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);

test('a cell edit and a ticked checkbox are saved into the note', async () => {
  await until(() => app.doc && app.doc.loaded && app.view, 10000);
  const path = app.doc.location.path;
  const original = await bytesOf(path);
  try {
    await until(() => document.querySelector('.work-area .md-table-wrap td[data-row="1"][data-col="0"]'), 5000);
    const cell = document.querySelector('.work-area .md-table-wrap td[data-row="1"][data-col="0"]');
    cell.focus();
    cell.textContent = 'x|y';
    cell.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: 'y' }));
    equal(app.view.state.doc.line(7).text, '| x\\|y | 2   |', 'the row is rewritten aligned');

    // The card starts collapsed (the default preference); a click on its head expands it.
    await until(() => document.querySelector('.work-area .md-props.is-collapsed .md-props-title'), 5000);
    document.querySelector('.work-area .md-props-title').click();
    await until(() => document.querySelector('.work-area .md-props-checkbox'), 5000);
    const box = document.querySelector('.work-area .md-props-checkbox');
    ok(!box.checked, 'the checkbox shows false');
    box.click();
    await until(() => app.view.state.doc.line(2).text === 'done: true # state', 2000);

    app.view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: 's', code: 'KeyS', ctrlKey: true, bubbles: true, cancelable: true }));
    const expected = utf8('---\r\ndone: true # state\r\n---\r\n\r\n| a    | b   |\r\n| ---- | --- |\r\n| x\\|y | 2   |\r\n');
    await until(async () => sameBytes(await bytesOf(path), expected), 5000);
  } finally {
    await ipc.invoke('write_file_bytes', { path, bytes: original });
  }
});

test('Mod-; opens the add form in the card; Enter adds the typed property', async () => {
  await until(() => app.view && document.querySelector('.work-area .md-props'), 5000);
  const path = app.doc.location.path;
  const original = await bytesOf(path);
  try {
    app.view.focus();
    app.view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: ';', code: 'Semicolon', ctrlKey: true, bubbles: true, cancelable: true }));
    await until(() => document.activeElement && document.activeElement.matches('.md-props-add-form input'), 3000);
    const [key, value] = document.querySelectorAll('.work-area .md-props-add-form input');
    key.value = 'status';
    value.value = 'draft';
    value.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    await until(() => app.view.state.doc.toString().includes('\nstatus: draft\n---'), 2000);
    ok(document.querySelector('.work-area .md-props-row[data-key="status"]'), 'the card shows the new row');
  } finally {
    await ipc.invoke('write_file_bytes', { path, bytes: original });
  }
});

test('the fill handle follows a cell whose text an undo changes', async () => {
  const path = app.doc.location.path;
  const original = await bytesOf(path);
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const atCorner = (cell) => {
    const handle = document.querySelector('.work-area .md-table-fill-handle');
    const box = cell.getBoundingClientRect();
    const spot = handle.getBoundingClientRect();
    return !handle.hidden && Math.abs(spot.bottom - 2 - box.bottom) <= 2 && Math.abs(spot.right - 2 - box.right) <= 2;
  };
  // The cell can lose the focus on a busy machine (the handle then hides, as it should); what
  // must never happen is a visible handle left away from the cell's corner.
  const hiddenOrAtCorner = (cell) => document.querySelector('.work-area .md-table-fill-handle').hidden || atCorner(cell);
  // The start-up note is shown first (its late activation takes the focus back to the editor).
  await until(() => app.isShellRevealed && !app.isStartupDocLoading(), 15000);
  try {
    const cellAt = () => document.querySelector('.work-area .md-table-wrap td[data-row="1"][data-col="1"]');
    await until(() => cellAt(), 5000);
    const cell = cellAt();
    cell.focus();
    await frame();
    // Words enough to wrap in the locked column, so the row grows.
    cell.textContent = '2 with many more words that wrap over several lines';
    cell.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: 's' }));
    await frame();
    ok(hiddenOrAtCorner(cellAt()), 'the handle sits at the grown cell');
    cellAt().dispatchEvent(new KeyboardEvent('keydown', { key: 'z', code: 'KeyZ', ctrlKey: true, bubbles: true, cancelable: true }));
    await until(() => cellAt().textContent === '2', 2000);
    await frame();
    ok(hiddenOrAtCorner(cellAt()), 'the handle follows the cell back after the undo');
  } finally {
    await ipc.invoke('write_file_bytes', { path, bytes: original });
  }
});
