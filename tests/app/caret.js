// The editor's caret in the real web view: the theme's blink period and the desktop's
// blink setting. A page of its own, so no earlier theme test's state is carried in.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;

test('the editor blinks at the theme\'s period, and holds still where the desktop says so', async () => {
  const desktop = await ipc.invoke('system_caret', {});
  ok(typeof desktop?.blink === 'boolean' && Number.isInteger(desktop?.timeout), `system_caret answer ${JSON.stringify(desktop)}`);
  const saved = app.prefs.theme;
  await until(() => app.workbench.pane, 10000);
  // A theme chosen while the page is still starting does not yet reach the open editor:
  // let the start finish first.
  await new Promise((resolve) => setTimeout(resolve, 3000));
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
