// The built-in plugins in the real window: switching one off takes its surface away (the
// floating outline's command and rail, the editing toolbar), switching it on brings it back.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;

test('a built-in plugin switched off and on takes its surface away and back', async () => {
  await until(() => app.builtinHost && app.builtinHost.runningIds().includes('velk.outline'), 15000);
  equal(app.builtinHost.list().length, 8, 'eight built-in plugins');
  ok(app.builtinHost.isEnabled('image-host'), 'the image host is always on');
  const dir = await ipc.invoke('temp_file_dir');
  const path = `${dir}/builtin-${Date.now()}.md`;
  await ipc.invoke('write_file_bytes', { path, bytes: Array.from(new TextEncoder().encode('# One\n\ntext\n\n## Two\n')) });
  await app.openDesktopFile(path);
  await until(() => app.doc?.location?.path === path && app.view, 5000);
  const rail = () => document.querySelector('.work-area .outline-rail');
  await until(() => rail(), 3000);
  ok(app.commands.has('view.outlineFloat'), 'the floating outline command is there');
  ok(app.run('view.outlineFloat'), 'the command runs the plugin command');

  await app.builtinHost.setEnabled('velk.outline', false);
  ok(!app.commands.has('view.outlineFloat'), 'the command went with the plugin');
  ok(!rail(), 'the rail went with the plugin');
  equal(JSON.parse(localStorage.getItem('velk.builtin-plugins'))['velk.outline'], false, 'the early copy of the state');

  await app.builtinHost.setEnabled('velk.outline', true);
  ok(app.commands.has('view.outlineFloat'), 'the command is back');
  await until(() => rail(), 3000);

  const top = () => document.querySelector('.toolbar-top-host');
  const wasShown = top() && !top().hidden;
  await app.builtinHost.setEnabled('velk.editing-toolbar', false);
  ok(!top() || top().hidden, 'no toolbar while its plugin is off');
  await app.builtinHost.setEnabled('velk.editing-toolbar', true);
  if (wasShown) await until(() => top() && !top().hidden, 3000);
});
