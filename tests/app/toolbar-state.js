// The editing toolbar's pressed buttons follow the note being shown: a note opened in
// place of another shows the states of its own cursor, not those of the note before.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;

test('opening another note redraws the toolbar states', async () => {
  await until(() => app.workbench, 10000);
  const dir = await ipc.invoke('temp_file_dir');
  const tasks = `${dir}/toolbar-tasks-${Date.now()}.md`;
  const heading = `${dir}/toolbar-heading-${Date.now()}.md`;
  await ipc.invoke('write_file_bytes', { path: tasks, bytes: Array.from(new TextEncoder().encode('- [ ] a task\n')) });
  await ipc.invoke('write_file_bytes', { path: heading, bytes: Array.from(new TextEncoder().encode('# Plan\n\ntext\n')) });
  const button = () => document.querySelector('.toolbar-button[data-command="para.taskList"]');
  await app.openDesktopFile(tasks);
  await until(() => app.doc?.location?.path === tasks && app.view, 5000);
  app.view.focus();
  app.view.dispatch({ selection: { anchor: 8 } });
  app.view.contentDOM.dispatchEvent(new KeyboardEvent('keyup', { key: 'End', bubbles: true }));
  await until(() => button()?.classList.contains('active'), 3000);
  await app.openDesktopFile(heading);
  await until(() => app.doc?.location?.path === heading, 5000);
  await until(() => !button()?.classList.contains('active'), 3000);
  equal(button().getAttribute('aria-pressed'), 'false', 'the task button is not pressed in a heading');
});
