// Insert dialogs and tidy passes on a real note in the work area: a tidy pass
// previewed, applied, undone as one step and saved to disk; blank lines removed
// at once; a table from the picker; task properties written below the task.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const settle = (ms = 50) => new Promise((r) => setTimeout(r, ms));
const utf8 = (text) => Array.from(new TextEncoder().encode(text));

async function openNote(name, content) {
  const dir = await ipc.invoke('temp_file_dir');
  const path = `${dir}/${name}-${Date.now()}.md`;
  await ipc.invoke('write_file_bytes', { path, bytes: utf8(content) });
  await app.openDesktopFile(path);
  await until(() => app.doc?.loaded && app.view && app.doc.location.path === path, 10000);
  const readBack = async () => new TextDecoder().decode(new Uint8Array(await ipc.invoke('read_file_bytes', { path })));
  return { view: app.view, text: () => app.view.state.doc.toString(), readBack };
}

function press(target, key, mods = {}) {
  target.dispatchEvent(new KeyboardEvent('keydown', { key, code: mods.code ?? '', ctrlKey: !!mods.ctrl, bubbles: true, cancelable: true }));
}

const dialogButton = (label) => [...document.querySelectorAll('.modal .modal-button')].find((b) => b.textContent === label);

test('a tidy pass is previewed, applied as one undo step and saved to disk', async () => {
  const note = await openNote('tidy', '中文English混排\n`代码a` https://e.x/中a\n');
  note.view.focus();
  app.run('format.typography');
  await until(() => document.querySelector('.tidy-preview-dialog'), 3000);
  const preview = document.querySelector('.tidy-preview-dialog').textContent;
  ok(preview.includes('Will change 2 place(s).'), preview);
  ok(preview.includes('Scope: whole document'), 'scope');
  dialogButton('Apply').click();
  await until(() => note.text() === '中文 English 混排\n`代码a` https://e.x/中a\n', 2000);
  app.run('edit.undo');
  equal(note.text(), '中文English混排\n`代码a` https://e.x/中a\n', 'one undo step restores the note');
  app.run('edit.redo');
  note.view.focus();
  await settle();
  press(note.view.contentDOM, 's', { ctrl: true, code: 'KeyS' });
  await until(async () => (await note.readBack()) === '中文 English 混排\n`代码a` https://e.x/中a\n', 5000);
});

test('blank lines go at once with an Undo in the notice', async () => {
  const note = await openNote('blank', 'para one\n\n\npara two\n\n\n- item\n');
  app.run('format.removeBlankLines');
  equal(note.text(), 'para one\npara two\n\n- item\n', 'paragraphs join, one blank line before the list');
  const toast = [...document.querySelectorAll('.toast')].find((t) => t.textContent.includes('Removed 3 blank line(s)'));
  ok(toast, 'notice');
  const undo = [...toast.querySelectorAll('button')].find((b) => b.textContent === 'Undo');
  ok(undo, 'the notice offers Undo');
  undo.click();
  equal(note.text(), 'para one\n\n\npara two\n\n\n- item\n', 'undone');
});

test('the table picker inserts the picked size; task properties are written below the task', async () => {
  const note = await openNote('insert', '\n- [ ] call Bob\n');
  note.view.focus();
  note.view.dispatch({ selection: { anchor: 0 } });
  app.run('para.table');
  const picker = await until(() => document.querySelector('.table-size-picker'), 2000);
  ok(picker.getBoundingClientRect().width > 100, 'the picker is shown');
  press(picker, 'ArrowDown');
  press(picker, 'Enter');
  ok(note.text().startsWith('|     |     |     |\n| --- | --- | --- |\n|     |     |     |\n|     |     |     |\n'), note.text());

  const taskLine = note.text().indexOf('- [ ] call Bob');
  note.view.dispatch({ selection: { anchor: taskLine + 5 } });
  app.run('para.taskProperties');
  await until(() => document.querySelector('.task-properties-dialog'), 2000);
  const field = (label) => [...document.querySelectorAll('.task-properties-dialog .insert-dialog-row')]
    .find((row) => row.querySelector('.insert-dialog-label').textContent === label).querySelector('input, select');
  field('Deadline').value = 'soon';
  dialogButton('Apply').click();
  await settle();
  ok(document.querySelector('.task-properties-dialog .insert-dialog-error').textContent.includes('Unrecognized date'), 'an unreadable date is refused');
  field('Deadline').value = '2026-5-1';
  field('Reminder').value = '20260430 9:30';
  dialogButton('Apply').click();
  await until(() => note.text().includes('- [ ] call Bob\n  DEADLINE: <2026-05-01>\n  REMINDER: <2026-04-30 09:30>'), 2000);
});

test('an inserted table takes typing in its first body cell, widens to it, and Tab at its end adds a row', async () => {
  const note = await openNote('new-table', 'Prices\n');
  note.view.focus();
  note.view.dispatch({ selection: { anchor: note.text().length } });
  app.run('para.table');
  const picker = await until(() => document.querySelector('.table-size-picker'), 2000);
  press(picker, 'ArrowLeft');
  press(picker, 'Enter');
  const first = await until(() => {
    const cell = document.activeElement;
    return cell && cell.matches('.md-table-wrap td[data-row="1"][data-col="0"]') ? cell : null;
  }, 3000);

  const typed = 'Price per unit in euros';
  document.execCommand('insertText', false, typed);
  await until(() => note.text().includes(typed), 2000);
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const range = document.createRange();
  range.selectNodeContents(first);
  equal(range.getClientRects().length, 1, 'the typed text stays on one line');

  // Three rows (the header and two body rows) of two columns: Tab in the last cell adds a row.
  const wrap = first.closest('.md-table-wrap');
  const tableLines = () => note.text().split('\n').filter((l) => l.startsWith('|')).length;
  equal(tableLines(), 4, 'the header, the delimiter and two body rows');
  const last = wrap.querySelector('td[data-row="2"][data-col="1"]');
  last.focus();
  press(last, 'Tab');
  await until(() => tableLines() === 5, 2000);
  const added = await until(() => {
    const cell = document.activeElement;
    return cell && cell.matches('td[data-row="3"][data-col="0"]') ? cell : null;
  }, 2000);
  ok(added.closest('.md-table-wrap'), 'the focus is in the new row\'s first cell');
});

test('the footnote editor opens as a framed popup above the caret', async () => {
  const note = await openNote('footnote', `${Array.from({ length: 40 }, (_, i) => `Line ${i + 1} with words.`).join('\n')}\n`);
  const view = note.view;
  view.focus();
  view.dispatch({ selection: { anchor: view.state.doc.line(20).to }, scrollIntoView: true });
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  app.run('para.footnote');
  const editor = await until(() => document.querySelector('.md-footnote-editor'), 2000);
  const box = editor.getBoundingClientRect();
  const caret = view.coordsAtPos(view.state.selection.main.head);
  const style = getComputedStyle(editor);
  ok(box.bottom <= caret.top + 1 && caret.top - box.bottom < 40, `above the caret: ${box.bottom} / ${caret.top}`);
  ok(Math.abs(box.left - caret.left) < 2 || box.right >= window.innerWidth - 10, `beside the caret: ${box.left} / ${caret.left}`);
  ok(style.backgroundColor !== 'rgba(0, 0, 0, 0)' && style.borderTopWidth !== '0px', 'framed and filled');
  equal(document.activeElement, editor.querySelector('.md-footnote-editor-input'), 'the text field has the focus');
  press(document.activeElement, 'Escape');
});
