// Manage Workspaces: styled rows like the other dialogs, and removing a workspace asks first.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/manage-ws-' + (await ipc.invoke('process_started_ms'));

test('removing a workspace from Manage Workspaces asks "Remove workspace?" and Cancel keeps it', async () => {
  for (const name of ['One', 'Two']) {
    await ipc.invoke('make_dir', { path: `${base}/${name}` });
    await ipc.invoke('write_text_file', { path: `${base}/${name}/a.md`, text: '# a\n' });
  }
  await app.openDesktopWorkspace(`${base}/One`);
  await app.openDesktopWorkspace(`${base}/Two`);
  await until(() => app.workspace?.root === `${base}/Two`, 5000);
  app.run('workspace.manage');
  const row = () => [...document.querySelectorAll('.workspace-row')].find((r) => r.textContent.includes('One'));
  await until(row, 3000);
  const style = getComputedStyle(row());
  equal(style.display, 'flex', 'row layout');
  ok(style.borderTopStyle === 'solid', 'row border');
  const forget = () => row()?.querySelector('.workspace-forget');
  ok(getComputedStyle(forget()).cursor === 'pointer', 'button style');

  forget().click();
  const dialog = await until(() => [...document.querySelectorAll('.modal-confirm')].find((m) => m.textContent.includes('Remove workspace?')), 3000);
  ok(dialog.textContent.includes('files on disk are kept'), dialog.textContent);
  [...dialog.querySelectorAll('.modal-button')].find((b) => b.textContent === 'Cancel').click();
  await until(() => !document.querySelector('.modal-confirm'), 3000);
  ok(row(), 'still listed after Cancel');
  ok([...app.docs.workspaces.values()].some((w) => w.root === `${base}/One`), 'still registered after Cancel');

  forget().click();
  const again = await until(() => document.querySelector('.modal-confirm'), 3000);
  [...again.querySelectorAll('.modal-button')].find((b) => b.textContent === 'Remove').click();
  await until(() => ![...app.docs.workspaces.values()].some((w) => w.root === `${base}/One`), 3000);
  await until(() => !row(), 3000);
  ok(await ipc.invoke('stat_file', { path: `${base}/One/a.md` }), 'the files stay on disk');
});
