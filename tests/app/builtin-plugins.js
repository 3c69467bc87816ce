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

test('a folder copy in the plugin folder replaces a built-in plugin until its folder is deleted', async () => {
  await until(() => app.builtinHost && app.pluginManager, 15000);
  const folder = await app.pluginManager.deps.folder.path();
  ok(folder, 'the plugin folder');
  const dir = `${folder}/calendar-copy-${Date.now()}`;
  const write = (path, text) => ipc.invoke('write_file_bytes', { path, bytes: Array.from(new TextEncoder().encode(text)) });
  await ipc.invoke('make_dir', { path: dir });
  await write(`${dir}/manifest.json`, JSON.stringify({ id: 'calendar', name: 'My calendar', version: '2.0.0', main: 'main.js' }));
  await write(`${dir}/main.js`, 'exports.activate = (ctx) => { window.__calendarCopy = ctx.manifest.name; };');
  await write(`${dir}/styles.css`, '.calendar-copy-mark { color: red; }');
  await app.rescanBuiltinOverrides();
  equal(app.builtinHost.sourceOf('calendar').source, 'folder', 'the copy took the built-in place');
  equal(app.builtinHost.sourceOf('calendar').dir, dir, 'from its folder');
  equal(window.__calendarCopy, 'My calendar', 'the copy ran on its own context');
  ok(document.querySelector('style[data-plugin="calendar"]')?.textContent.includes('calendar-copy-mark'), 'its styles');

  await ipc.invoke('remove_path', { path: `${dir}/manifest.json` });
  await ipc.invoke('remove_path', { path: `${dir}/main.js` });
  await ipc.invoke('remove_path', { path: `${dir}/styles.css` });
  await ipc.invoke('remove_path', { path: dir });
  // A change notice of the plugin folder brings the built-in calendar back within a second.
  window.dispatchEvent(new CustomEvent('velk:aux-fs', { detail: { kind: 'plugins', root: folder } }));
  await until(() => app.builtinHost.sourceOf('calendar').source === 'builtin', 1500);
  ok(!document.querySelector('style[data-plugin="calendar"]'), 'its styles went');
  ok(app.builtinHost.runningIds().includes('calendar'), 'the built-in calendar runs again');
});
