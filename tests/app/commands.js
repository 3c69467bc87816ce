// Every registered command runs its own action in the real page: none is left without an
// action, none answers with a "not available" notice, and the view, appearance and theme
// commands change what they name. Dialogs that commands open are answered by dismissing them.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const settle = (ms = 80) => new Promise((r) => setTimeout(r, ms));
const base = (await ipc.invoke('temp_file_dir')) + '/commands-' + Date.now();
const NOTE = '# Sweep\n\nSome **text** here.\n\n- [ ] a task\n\n| a | b |\n|---|---|\n| 1 | 2 |\n';

await ipc.invoke('make_dir', { path: `${base}/notes` });
await ipc.invoke('write_file_bytes', { path: `${base}/notes/sweep.md`, bytes: Array.from(new TextEncoder().encode(NOTE)) });
await ipc.invoke('write_file_bytes', { path: `${base}/notes/other.md`, bytes: Array.from(new TextEncoder().encode('other\n')) });
await app.openDesktopWorkspace(base);
await until(() => app.workspace?.root === base, 5000);

const placeholder = /isn't available yet|暂不可用|has no action|not part of this build|is not in this build/;
const toastTexts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);

/** Closes whatever a command left open: dialogs (dismissed), menus, the palette, pickers. */
async function dismissAll() {
  for (let i = 0; i < 6; i++) {
    const open = document.querySelector('.modal, .palette-backdrop, [role="menu"], .velk-menu, [role="dialog"]');
    if (!open) return;
    const target = open.querySelector('input, textarea, button') ?? open;
    target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
    await settle(60);
  }
}

test('no registered command is left without its action', async () => {
  equal(app.debug.unboundCommands(), [], 'commands without an action');
});

test('every command runs without a placeholder notice', async () => {
  // Ids whose action reloads the page, ends the process or opens the inspector.
  const skip = new Set(['app.reload', 'app.quit', 'app.devtools', 'app.mobileLite']);
  const seen = [];
  const failures = [];
  const original = console.error;
  const errors = [];
  console.error = (...args) => {
    errors.push(args.map(String).join(' '));
    original.apply(console, args);
  };
  try {
    for (const id of [...app.commands.keys()]) {
      if (skip.has(id)) continue;
      // Every note command finds a workspace note open.
      if (!app.doc || app.doc.location?.path !== 'notes/sweep.md') {
        await dismissAll();
        await app.workbench.openWorkspaceFile(app.workspace.id, 'notes/sweep.md');
        await until(() => app.view, 5000);
      }
      for (const t of document.querySelectorAll('.toast')) t.remove();
      errors.length = 0;
      const record = app.commands.get(id);
      console.info('[sweep]', id);
      let thrown = null;
      try {
        const result = record.run();
        if (result && typeof result.then === 'function') {
          await Promise.race([result.catch((e) => (thrown = e)), settle(400)]);
        }
      } catch (error) {
        thrown = error;
      }
      await settle(40);
      const texts = [...toastTexts(), ...errors, thrown ? String(thrown.message ?? thrown) : ''];
      const bad = texts.find((t) => placeholder.test(t));
      if (bad) failures.push(`${id}: ${bad}`);
      seen.push(id);
      await dismissAll();
      if (document.fullscreenElement) await document.exitFullscreen().catch(() => undefined);
      if (app.lock?.locked?.()) break;
    }
  } finally {
    console.error = original;
  }
  ok(seen.length > 200, `${seen.length} commands ran`);
  equal(failures, [], 'placeholder answers');
});

test('zoom commands step the Preferences zoom value and reset it', async () => {
  app.prefs.zoom = 1;
  app.run('view.zoomIn');
  app.run('view.zoomIn');
  equal(app.prefs.zoom, 1.2, 'two steps in');
  app.run('view.zoomOut');
  equal(app.prefs.zoom, 1.1, 'one step out');
  equal(JSON.parse(localStorage.getItem('velk.preferences')).zoom, 1.1, 'stored');
  app.prefs.zoom = 2;
  app.run('view.zoomIn');
  equal(app.prefs.zoom, 2, 'clamped at 200%');
  app.run('view.zoomReset');
  equal(app.prefs.zoom, 1, 'reset');
});

test('appearance commands switch light, dark and system, and check the one in use', async () => {
  const checked = (id) => app.commands.get(id).checked();
  app.run('theme.appearanceDark');
  await settle();
  equal([app.prefs.appearance, document.documentElement.dataset.appearance], ['dark', 'dark'], 'dark');
  equal([checked('theme.appearanceDark'), checked('theme.appearanceLight')], [true, false], 'marks');
  app.run('theme.appearanceLight');
  await settle();
  equal([app.prefs.appearance, document.documentElement.dataset.appearance], ['light', 'light'], 'light');
  app.run('theme.appearanceAuto');
  equal(app.prefs.appearance, 'auto', 'system');
  ok(checked('theme.appearanceAuto'), 'auto checked');
});

test('the status bar command hides and shows the status bar', async () => {
  const shown = app.prefs.showStatusBar;
  app.run('view.statusBar');
  equal(document.body.classList.contains('hide-statusbar'), shown, 'hidden after one run');
  equal(app.commands.get('view.statusBar').checked(), !shown, 'check mark');
  app.run('view.statusBar');
  equal(document.body.classList.contains('hide-statusbar'), !shown, 'back');
});

test('the editing mode command switches between live preview and source', async () => {
  await app.workbench.openWorkspaceFile(app.workspace.id, 'notes/sweep.md');
  const mode = () => app.activeEditorPane().editor.modeName();
  const before = mode();
  app.run('view.mode');
  ok(mode() !== before, `mode stays ${before}`);
  app.run('view.mode');
  equal(mode(), before, 'switched back');
});

test('theme folder commands read the chosen folder and open the tab that manages its themes', async () => {
  const folder = `${base}/themes`;
  await ipc.invoke('make_dir', { path: `${folder}/calm` });
  await ipc.invoke('write_file_bytes', { path: `${folder}/calm/theme.css`, bytes: Array.from(new TextEncoder().encode(':root{--bg-color:#fdfdf0}')) });
  app.prefs.themeFolder = folder;
  app.savePrefs();
  for (const t of document.querySelectorAll('.toast')) t.remove();
  app.run('theme.refreshFolder');
  const read = await until(() => toastTexts().find((t) => /Theme folder read|已读取主题文件夹/.test(t)), 5000);
  ok(/\b1\b/.test(read), read);
  ok(app.commands.get('theme.manage').enabled(), 'manage enabled with a folder theme');
  app.run('theme.manage');
  await until(() => [...document.querySelectorAll('.prefs-tab[aria-selected="true"], .prefs-tab.active, [role="tab"][aria-selected="true"]')]
    .some((tab) => /Third-party Themes/.test(tab.textContent)), 5000);
  await dismissAll();
});
