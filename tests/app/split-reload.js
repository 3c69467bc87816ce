// One note in both panes and a change by another program: "Reload from Disk" reaches both
// panes, so neither can later save the text the reload replaced.
const app = window.velkApp;
const bench = app.workbench;
const ipc = window.__VELK_IPC__;

test('Reload from Disk reaches both panes: a keystroke in the other pane keeps the other program’s line', async () => {
  // The start-up note is shown (and the saved layout restored) before this test splits.
  await until(() => app.isShellRevealed && !app.isStartupDocLoading() && app.doc && app.doc.loaded, 15000);
  const dir = (await ipc.invoke('temp_file_dir')) + '/split-reload-' + Date.now();
  await ipc.invoke('make_dir', { path: dir });
  const path = `${dir}/shared.md`;
  await ipc.invoke('write_text_file', { path, text: 'start\n' });
  bench.split.merge();
  const doc = await app.openLocation({ kind: 'desktop', path }, { newTab: true });
  await until(() => app.doc === doc && app.view && app.view.state.doc.toString() === 'start\n', 5000);
  ok(app.run('view.splitRight'), 'split command runs');
  await until(() => bench.split.enabled && bench.split.secondShownId === doc.id, 3000);
  const left = bench.pane.view;
  const right = bench.split.pane.view;

  // Typing in the left pane reaches the right one.
  bench.split.focusPane(0);
  left.dispatch({ changes: { from: left.state.doc.length, insert: 'mine\n' }, userEvent: 'input.type' });
  await until(() => right.state.doc.toString() === 'start\nmine\n', 1000);

  // Another program appends a line; the user chooses Reload from Disk.
  await new Promise((r) => setTimeout(r, 20));
  await ipc.invoke('write_text_file', { path, text: 'start\ntheirs\n' });
  const check = app.checkExternalChange();
  const dialog = await until(() => document.querySelector('.modal-choice'), 3000);
  await until(() => !dialog.hasAttribute('data-guarded'), 3000);
  [...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Reload from Disk').click();
  await check;
  // The check that asked may be the one the activation started, not the one called here.
  await until(() => !bench.saving.checking && !bench.saving.externalConflictPending, 3000);
  // Both panes show the disk text (the second may take it a moment after the first).
  await until(() => left.state.doc.toString() === 'start\ntheirs\n' && right.state.doc.toString() === 'start\ntheirs\n', 3000);
  equal(left.state.doc.toString(), 'start\ntheirs\n', 'the left pane shows the disk text');
  equal(right.state.doc.toString(), 'start\ntheirs\n', 'the right pane shows the disk text');

  // A keystroke in the right pane is saved on top of the disk text.
  bench.split.focusPane(1);
  right.dispatch({ changes: { from: right.state.doc.length, insert: 'x' }, userEvent: 'input.type' });
  await until(async () => new TextDecoder().decode(new Uint8Array(await ipc.invoke('read_file_bytes', { path }))) === 'start\ntheirs\nx', 5000);
  equal(left.state.doc.toString(), 'start\ntheirs\nx', 'the left pane follows');
  bench.split.merge();
});
