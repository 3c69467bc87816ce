// The page's start-up in the real program: reveal, the application object, the pending
// path intake, the heartbeat and the close handler.
const ipc = window.__VELK_IPC__;
const assert = (cond, message) => { if (!cond) throw new Error(message); };
const until = async (check, ms = 3000) => {
  const end = Date.now() + ms;
  while (!check() && Date.now() < end) await new Promise((r) => setTimeout(r, 25));
  return check();
};
// The runner may start before the page's module has run: wait for start-up here too.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
// Without a stored language a browser language that is neither Chinese nor English (LANG=C)
// makes the first start show only the language chooser.
if (document.querySelector('.velk-language-chooser')) {
  throw new Error('the first-start language chooser is open: run the in-app tests with LANG=en_US.UTF-8 (or zh_CN)');
}

test('start-up finished without an error and revealed the window once', async () => {
  assert(window.__velkStartError === undefined, `start failed: ${window.__velkStartError}`);
  assert(document.getElementById('boot') === null, 'the boot screen is still there');
  assert(window.__velkRevealed === true, 'not marked revealed');
  assert(window.__velkStartup.revealCount === 1, `revealed ${window.__velkStartup.revealCount} times`);
  // Later triggers (the 1.5 s fallback) do not reveal again.
  await new Promise((r) => setTimeout(r, 1700));
  assert(window.__velkStartup.revealCount === 1, `revealed ${window.__velkStartup.revealCount} times after the fallback`);
});

test('the application object and its services', async () => {
  const app = window.velkApp;
  assert(app && window.velk === app, 'velkApp missing');
  for (const name of ['toast', 'error', 'modal', 'choice', 'confirm', 'prompt', 'menu', 'sheet', 'chooseFiles',
    'saveFile', 'icon', 'openExternalUrl', 'runBackgroundTask', 'start', 'markShellRevealed', 'isStartupDocLoading',
    'isStorageUnavailable', 'storagePhaseNow', 'flushSession', 'run']) {
    assert(typeof app[name] === 'function', `velkApp.${name} is not a function`);
  }
  assert(app.platform.isDesktopApp && app.platform.isLinux && !app.platform.isMobileUA, JSON.stringify(app.platform));
  assert(app.isShellRevealed, 'markShellRevealed was not called');
  assert(document.documentElement.classList.contains('is-desktop'), 'no is-desktop mark');
  assert(document.documentElement.dataset.platform === 'desktop', 'platform mark');
  assert(app.icon('x', 20).querySelector('svg[width="20"]'), 'icon');
});

test('the shell layout with the window controls and resize edges', async () => {
  const actions = [...document.querySelectorAll('.titlebar .window-controls .window-control')].map((b) => b.dataset.action);
  assert(JSON.stringify(actions) === '["minimize","maximize","close"]', `controls ${actions}`);
  assert(document.querySelector('.window-control.is-close'), 'close button class');
  assert(document.querySelector('.titlebar').getAttribute('data-velk-drag-region') === 'deep', 'drag region');
  assert(document.querySelectorAll('.window-resize').length === 8, 'resize edges');
  const work = document.querySelector('.work-area').getBoundingClientRect();
  const status = document.querySelector('.statusbar').getBoundingClientRect();
  assert(work.height > 100 && status.height > 0 && status.top >= work.bottom - 1, 'layout boxes');
  // The page takes the default theme's paper colour.
  assert(getComputedStyle(document.body).backgroundColor === 'rgb(251, 249, 244)', 'page colour');
});

test('the pending path was taken at start', async () => {
  assert(await ipc.invoke('take_pending_path') === null, 'the pending path is still waiting');
  assert(await ipc.invoke('take_pending_uri') === null, 'the pending link is still waiting');
});

test('a path sent while running reaches the page', async () => {
  const app = window.velkApp;
  const dir = await ipc.invoke('temp_file_dir');
  const opened = [];
  const undo = [
    app.handlers.register('openDesktopWorkspace', (path) => opened.push(['folder', path])),
    app.handlers.register('openDesktopFile', (path) => opened.push(['file', path])),
  ];
  try {
    await ipc.invoke('__test_emit', { event: 'velk:open-path', payload: dir });
    await ipc.invoke('__test_emit', { event: 'velk:open-path', payload: dir + '/no-such-note.md' });
    // A path that names nothing opens nothing and says so.
    await until(() => opened.length === 1 && document.body.textContent.includes('no-such-note.md” could not be found'));
  } finally {
    for (const unregister of undo) unregister();
  }
  assert(JSON.stringify(opened) === JSON.stringify([['folder', dir]]), JSON.stringify(opened));
  assert(document.body.textContent.includes(`“${dir}/no-such-note.md” could not be found.`), 'the not-found notice');
});

test('the heartbeat goes out every 5 s', async () => {
  const beat = window.__velkHeartbeat;
  const before = beat.sent;
  assert(before >= 1, 'no heartbeat at load');
  assert(await until(() => beat.sent > before, 6000), 'no heartbeat within 6 s');
});

test('the close handler is registered and respects background mode', async () => {
  const shell = window.__velkDesktop;
  assert(shell.close.installed, 'intercept_close was not registered');
  assert(shell.listening.includes('velk:menu') && shell.listening.includes('velk:drag-drop'), shell.listening.join());
  // In background mode a close request leaves the page as it is.
  const prefs = window.velkApp.prefs;
  prefs.runInBackground = true;
  try {
    await ipc.invoke('__test_emit', { event: 'velk:close-requested', payload: 'main' });
    await new Promise((r) => setTimeout(r, 200));
  } finally {
    prefs.runInBackground = false;
  }
  assert(!shell.close.closing && shell.close.installed, 'the page started closing');
});

test('a native drop with paths shows and hides the overlay', async () => {
  const overlay = document.querySelector('.drop-overlay');
  const paths = ['/a/one.md', '/a/two.png', '/a/three', '/a/four.md', '/a/five.md'];
  await ipc.invoke('__test_emit', { event: 'velk:drag-drop', payload: { type: 'enter', paths, position: { x: 10, y: 10 } } });
  await until(() => overlay.classList.contains('is-visible'));
  assert(overlay.classList.contains('is-visible'), 'not shown');
  assert(overlay.querySelector('.drop-files').textContent === 'one.md、two.png、three +2', overlay.querySelector('.drop-files').textContent);
  await ipc.invoke('__test_emit', { event: 'velk:drag-drop', payload: { type: 'leave' } });
  await until(() => !overlay.classList.contains('is-visible'));
  assert(!overlay.classList.contains('is-visible'), 'not hidden');
});
