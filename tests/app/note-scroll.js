// Where a note opens: a note opened in the tab of another starts at its top, not at the
// other note's scroll offset.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const dir = await ipc.invoke('temp_file_dir');
const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const note = (name) => Array.from({ length: 400 }, (_, i) => `Line ${i} of the ${name} note`).join('\n\n');

test('a note opened in the same tab starts at its top', async () => {
  const root = `${dir}/scroll-notes`;
  await ipc.invoke('make_dir', { path: root });
  await ipc.invoke('write_text_file', { path: `${root}/a.md`, text: note('first') });
  await ipc.invoke('write_text_file', { path: `${root}/b.md`, text: note('second') });
  const workspace = await app.openDesktopWorkspace(root);
  ok(workspace, 'workspace opened');
  await app.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: 'a.md' }, { newTab: true });
  await until(() => app.view?.state.doc.toString() === note('first'), 10000);
  const tabs = app.docs.docs.length;
  app.view.scrollDOM.scrollTop = 4000;
  await frame();
  await until(() => app.view.scrollDOM.scrollTop > 3000, 2000);

  await app.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: 'b.md' });
  await until(() => app.view.state.doc.toString() === note('second'), 10000);
  await frame();
  await frame();
  equal(app.docs.docs.length, tabs, 'opened in the same tab');
  equal(app.view.scrollDOM.scrollTop, 0, 'the second note starts at its top');
  ok(app.view.contentDOM.textContent.includes('Line 0 of the second note'), 'its first line is drawn');
});
