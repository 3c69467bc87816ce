// The file history dialog lists each version on two lines (its label, then time and size) inside
// the list's width: the tab history popover's one-line row layout does not reach it.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/history-rows-' + (await ipc.invoke('process_started_ms'));

test('history rows stack their label and details without clipping', async () => {
  await ipc.invoke('make_dir', { path: base });
  await ipc.invoke('write_text_file', { path: `${base}/Note.md`, text: 'now\n' });
  await app.openDesktopWorkspace(base);
  await until(() => app.workspace?.root === base, 5000);
  const id = app.workspace.id;
  await app.workbench.openWorkspaceFile(id, 'Note.md');
  await until(() => app.doc?.name === 'Note.md', 5000);
  for (const reason of ['rename', 'save', 'delete']) await app.docs.history.capture(`${id}:Note.md`, `older text ${reason}\n`.repeat(40), reason);
  app.run('file.history');
  const rows = await until(() => {
    const found = [...document.querySelectorAll('.modal-history .history-row')];
    return found.length >= 3 ? found : null;
  }, 5000);
  for (const row of rows) {
    const label = row.querySelector('.history-row-label').getBoundingClientRect();
    const meta = row.querySelector('.history-row-meta').getBoundingClientRect();
    ok(meta.top >= label.bottom - 1, `details beside the label: ${row.textContent}`);
    ok(row.scrollWidth <= row.clientWidth + 1, `row clipped: ${row.textContent}`);
  }
  ok(rows.some((row) => row.textContent.includes('Before link update')), 'the link update snapshot is named');
});
