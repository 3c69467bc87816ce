// The editor's caret in the real web view: the theme's blink period and the desktop's
// blink setting. A page of its own, so no earlier theme test's state is carried in.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;

test('the editor blinks at the theme\'s period, and holds still where the desktop says so', async () => {
  const desktop = await ipc.invoke('system_caret', {});
  ok(typeof desktop?.blink === 'boolean' && Number.isInteger(desktop?.timeout), `system_caret answer ${JSON.stringify(desktop)}`);
  const saved = app.prefs.theme;
  await until(() => app.workbench.pane, 10000);
  // The pane's editor as it is now (a pane may be given a new editor while the tests run).
  const editor = () => app.workbench.pane.editor;
  try {
    for (const [id, ms] of [['mistleaf', 1100], ['terminal', 1000], ['plain', 1200]]) {
      app.setTheme(id);
      // The theme's style sheet applies as it loads.
      await until(() => editor().cursorBlinkMs === ms, 5000);
      equal(editor().cursorBlinkMs, ms, `${id}: the editor's blink period`);
      equal(editor().view.dom.querySelector('.cm-cursorLayer').style.animationDuration, `${ms}ms`, `${id}: the drawn caret`);
    }
    app.caret.setDesktop({ blink: false, timeout: desktop.timeout });
    equal(editor().cursorBlinkMs, 0, 'no blink on a desktop without one');
    editor().focus();
    await until(() => editor().view.hasFocus, 3000);
    equal(getComputedStyle(editor().view.dom.querySelector('.cm-cursorLayer')).animationName, 'none', 'the caret layer does not animate');
  } finally {
    app.caret.setDesktop(desktop);
    app.setTheme(saved);
  }
});

// While a style sheet link is loading (a lazily loaded chunk's styles, as in the first
// seconds after start) the page's computed styles are the previous theme's until it loads.
test('a theme chosen while a style sheet loads reaches the caret and the window colour', async () => {
  const saved = app.prefs.theme;
  await until(() => app.workbench.pane, 10000);
  const editor = () => app.workbench.pane.editor;
  const loaded = document.querySelector('link[rel="stylesheet"]');
  ok(loaded?.sheet, 'the page has a loaded style sheet to load again');
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = `${loaded.href}?again=${Date.now()}`;
  try {
    for (const [id, ms] of [['terminal', 1000], ['plain', 1200]]) {
      const fresh = link.cloneNode();
      fresh.href = `${loaded.href}?${id}=${Date.now()}`;
      document.head.append(fresh);
      ok(!fresh.sheet, `${id}: the new link is still loading`);
      app.setTheme(id);
      await until(() => fresh.sheet, 5000);
      await until(() => editor().cursorBlinkMs === ms, 5000);
      equal(editor().cursorBlinkMs, ms, `${id}: the editor's blink period once the sheet loaded`);
      const background = getComputedStyle(document.body).getPropertyValue('--bg-color').trim();
      const probe = document.createElement('div');
      probe.style.backgroundColor = background;
      document.body.append(probe);
      const expected = getComputedStyle(probe).backgroundColor;
      probe.remove();
      equal(getComputedStyle(document.documentElement).backgroundColor, expected, `${id}: the page's background is the theme's`);
      fresh.remove();
    }
  } finally {
    app.setTheme(saved);
  }
});
