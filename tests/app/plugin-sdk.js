// A native SDK plugin installed from a real folder: its command reaches the palette, its
// panel the right panel, its status item and view show, it reads the workspace through its
// context, and stopping it removes every one of them.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/plugin-sdk-' + (await ipc.invoke('process_started_ms'));
const settle = (ms = 60) => new Promise((r) => setTimeout(r, ms));

const manifest = {
  id: 'sdk-hello', name: 'SDK Hello', version: '1.0.0', sdk: 1,
  permissions: ['vault:read', 'views', 'settings', 'editor:insert', 'editor:direct'],
};
const mainJs = `
module.exports = {
  activate(ctx) {
    window.__sdkCtx = ctx;
    ctx.ui.command({ id: 'hello', name: 'Say hello', run: () => { window.__sdkHello = (window.__sdkHello || 0) + 1; } });
    ctx.ui.panel({ id: 'side', name: 'Hello panel', render: (el) => { el.textContent = 'hello from the panel'; } });
    ctx.ui.statusBar({ id: 'count', text: () => 'chars ' + ctx.active.text().length });
    ctx.views.register({ id: 'board', name: 'Board', render: (body) => { body.textContent = 'board view'; } });
    ctx.settings.defineSchema([{ key: 'greeting', label: 'Greeting', type: 'text', value: 'hi' }]);
    ctx.timers.setInterval(() => { window.__sdkTicks = (window.__sdkTicks || 0) + 1; }, 20);
    const holder = document.createElement('div');
    document.body.append(holder);
    window.__sdkEmbedded = ctx.editor.create({ parent: holder, text: 'embedded text' });
    ctx.ui.fileTreeMenu({ label: 'Count words', when: 'note', run: (item) => { window.__sdkTreeRun = item.path; } });
    ctx.ui.decorateFileTree((item) => (item.path === 'projects' ? { badge: 'P', className: 'sdk-hello-projects' } : null));
    window.__sdkFileEvents = [];
    ctx.vault.on('create', (path) => window.__sdkFileEvents.push('create ' + path));
    ctx.vault.on('modify', (path) => window.__sdkFileEvents.push('modify ' + path));
  },
};`;

await ipc.invoke('make_dir', { path: base + '/notes' });
await ipc.invoke('make_dir', { path: base + '/plugin' });
await ipc.invoke('write_text_file', { path: base + '/notes/Home.md', text: '# Home\n\nplugin test note\n' });
await ipc.invoke('write_text_file', { path: base + '/notes/projects/Plan.md', text: '# Plan\n' });
await ipc.invoke('write_text_file', { path: base + '/plugin/manifest.json', text: JSON.stringify(manifest) });
await ipc.invoke('write_text_file', { path: base + '/plugin/main.js', text: mainJs });

const paletteLabels = async (query) => {
  app.palette.openCommandPalette();
  await until(() => document.querySelector('.palette-input'), 3000);
  const input = document.querySelector('.palette-input');
  input.value = query;
  input.dispatchEvent(new Event('input'));
  await settle(120);
  return [...document.querySelectorAll('.palette-item .palette-label')].map((el) => el.textContent);
};
const closePalette = () => document.querySelector('.palette-input')?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));

test('an sdk 1 plugin installed from a folder registers through its context', async () => {
  await until(() => app.pluginManager, 20000);
  await app.openDesktopWorkspace(base + '/notes');
  await app.workbench.openWorkspaceFile(app.workspace.id, 'Home.md');
  await until(() => app.view, 5000);
  const { installed } = await app.pluginManager.installFromDesktopFolder(base + '/plugin');
  equal(installed, ['sdk-hello'], 'installed');
  ok(app.pluginManager.isLoaded('sdk-hello'), 'loaded');
  ok(window.__sdkCtx && window.__sdkCtx.manifest.id === 'sdk-hello', 'context handed over');

  ok((await paletteLabels('Say hello')).includes('SDK Hello: Say hello'), 'the command is in the palette');
  const item = [...document.querySelectorAll('.palette-item')].find((row) => row.textContent.includes('SDK Hello: Say hello'));
  item.click();
  await until(() => window.__sdkHello === 1, 3000);
  closePalette();

  app.run('sdk-hello:side.open');
  await until(() => document.querySelector('.right-panel')?.textContent.includes('hello from the panel'), 5000);
  ok(app.rightPanel.listPanels().some((p) => p.id === 'sdk-hello:side'), 'listed as a panel');

  const status = document.querySelector('.plugin-status-item[data-key="status:sdk-hello:count"]');
  ok(status, 'status item shown');
  equal(status.textContent, 'chars ' + app.view.state.doc.length);

  equal(await window.__sdkCtx.vault.read('Home.md'), '# Home\n\nplugin test note\n', 'reads the workspace');
  equal((await rejection(window.__sdkCtx.vault.read('../plugin/main.js'))).message, '路径必须是工作区相对路径');
  equal((await rejection(window.__sdkCtx.vault.write('Home.md', 'x'))).message, '插件未声明 vault:write 权限');

  window.__sdkCtx.views.open('board');
  await until(() => document.querySelector('.plugin-view-host:not([hidden]) .plugin-view-body')?.textContent === 'board view', 3000);
  equal(window.__sdkCtx.views.active().kind, 'plugin');
  equal(document.querySelector('.tabbar-strip .plugin-view-tab.active')?.textContent, 'Board×', 'the view has a tab');
  equal(window.__sdkSettingsSchema('sdk-hello').map((f) => f.key), ['greeting'], 'settings schema published');
  ok(typeof window.__velkSdkContext === 'function' && window.plugins.sdkHost, 'the factory and the host adapter are published');
  ok(window.__sdkTicks > 0, 'timer runs');
  const sidebarBefore = !app.sidebar.element.hidden;
  const restore = window.__sdkCtx.ui.setWorkspaceLayout({ sidebar: false });
  ok(app.sidebar.element.hidden, 'sidebar hidden for the plugin');
  restore();
  equal(!app.sidebar.element.hidden, sidebarBefore, 'sidebar as it was');
  const modes = [];
  window.__sdkCtx.ui.onViewModeChange((mode) => modes.push(mode.focus));
  window.__sdkCtx.ui.setViewMode({ focus: !app.prefs.focusMode });
  window.__sdkCtx.ui.setViewMode({ focus: !app.prefs.focusMode });
  equal(modes.length, 2, 'focus mode changes heard');
  equal(window.__sdkEmbedded.getText(), 'embedded text', 'an embedded editor');
  ok(window.__sdkEmbedded.view.dom.isConnected, 'embedded editor shown');
});

// Folders are listed in the tree in both layouts (the split layout lists notes beside it).
const folderRow = () => app.sidebar.element.querySelector('.tree-row[data-path="projects"]');
const treeItems = (path) => app.sidebar.extensions.menuItems({ path, name: path, kind: 'file' }).map((i) => i.label);

test('the plugin adds a tree menu item and a row decoration', async () => {
  if (app.sidebar.element.hidden) app.run('view.sidebar');
  app.sidebar.showFiles?.();
  app.sidebar.refresh();
  await until(() => folderRow(), 5000);
  await until(() => folderRow().classList.contains('sdk-hello-projects'), 3000);
  equal(folderRow().querySelector('.tree-plugin-badge')?.textContent, 'P', 'badge drawn');
  equal(treeItems('Home.md'), ['Count words'], 'menu item for a note');
  app.sidebar.extensions.menuItems({ path: 'Home.md', name: 'Home.md', kind: 'file' })[0].run();
  await until(() => window.__sdkTreeRun === 'Home.md', 2000);
});

test('the plugin hears a new file as created and a later write as modified', async () => {
  await ipc.invoke('write_text_file', { path: base + '/notes/Fresh.md', text: 'new' });
  await until(() => window.__sdkFileEvents.includes('create Fresh.md'), 8000);
  await settle(400);
  await ipc.invoke('write_text_file', { path: base + '/notes/Fresh.md', text: 'newer' });
  await until(() => window.__sdkFileEvents.includes('modify Fresh.md'), 8000);
  await ipc.invoke('write_text_file', { path: base + '/notes/Home.md', text: '# Home\n\nchanged\n' });
  await until(() => window.__sdkFileEvents.includes('modify Home.md'), 8000);
  ok(!window.__sdkFileEvents.includes('create Home.md'), 'a known note is not created');
});

test('a highlight stays drawn when another plugin registers an editor extension', async () => {
  const marker = window.__velkSdkContext({ id: 'sdk-marker', name: 'Marker', version: '1.0.0', permissions: ['editor:highlight'] });
  const extender = window.__velkSdkContext({ id: 'sdk-extender', name: 'Extender', version: '1.0.0', permissions: ['editor:direct'] });
  const marks = () => app.view.dom.querySelectorAll('.cm-plugin-highlight').length;
  marker.context.editor.highlight('Home');
  await until(() => marks() > 0, 3000);
  const { EditorView } = extender.context.editor.cm;
  extender.context.editor.registerExtension(EditorView.editorAttributes.of({ 'data-sdk-extender': 'on' }));
  await until(() => app.view.dom.getAttribute('data-sdk-extender') === 'on', 3000);
  ok(marks() > 0, 'the highlight is still drawn');
  await marker.dispose();
  await until(() => marks() === 0, 3000);
  equal(app.view.dom.getAttribute('data-sdk-extender'), 'on', 'the extension stays without the highlight');
  await extender.dispose();
  await until(() => app.view.dom.getAttribute('data-sdk-extender') === null, 3000);
});

test('stopping the plugin takes everything it registered with it', async () => {
  await app.pluginManager.setEnabled('sdk-hello', false);
  ok(!app.pluginManager.isLoaded('sdk-hello'), 'unloaded');
  ok(!(await paletteLabels('Say hello')).includes('SDK Hello: Say hello'), 'command gone from the palette');
  closePalette();
  ok(!app.pluginCommands().some((c) => c.id.startsWith('sdk-hello:')), 'no plugin command left');
  ok(!app.rightPanel.listPanels().some((p) => p.id === 'sdk-hello:side'), 'panel gone');
  ok(!document.querySelector('.right-panel')?.textContent.includes('hello from the panel'), 'panel content gone');
  ok(!document.querySelector('.plugin-status-item'), 'status item gone');
  ok(!document.querySelector('.plugin-view-host:not([hidden]) .plugin-view'), 'view gone');
  ok(!document.querySelector('.plugin-view-tab'), 'view tab gone');
  ok(!window.__sdkEmbedded.view.dom.isConnected, 'embedded editor destroyed');
  equal(treeItems('Home.md'), [], 'tree menu item gone');
  await until(() => folderRow() && !folderRow().classList.contains('sdk-hello-projects'), 3000);
  ok(!folderRow().querySelector('.tree-plugin-badge'), 'decoration gone');
  const ticks = window.__sdkTicks;
  await settle(150);
  equal(window.__sdkTicks, ticks, 'timer cleared');
  ok(window.__sdkCtx.lifecycle.signal.aborted, 'signal aborted');
});
