// Themes in the real web view: the window colour command, the desktop's dark
// preference, and how a real note looks in the live editor under two themes.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const factory = app?.debug?.createMarkdownEditor;

const NOTE = [
  '# A note title',
  '',
  'Body text with **strong words**, *emphasis*, `inline code` and a [link](https://example.com).',
  '',
  '## Second level',
  '',
  '> [!warning] Careful',
  '> The callout body.',
  '',
  '- [ ] an open task',
  '- [x] a finished task',
  '',
  'Closing paragraph with #tag.',
].join('\n');

async function rejects(promise) {
  try {
    await promise;
  } catch (error) {
    return String(error);
  }
  return null;
}

test('set_window_background takes #rrggbb and names what is wrong otherwise', async () => {
  const cases = [
    [' #1c1814 ', null],
    ['fbf9f4', null],
    ['#fff', 'expected #rrggbb'],
    ['#fbf9f4ff', 'expected #rrggbb'],
    ['#ffé00', 'expected #rrggbb'],
    ['#fbf9g4', 'invalid digit found in string'],
  ];
  for (const [color, error] of cases) {
    const got = await rejects(ipc.invoke('set_window_background', { color }));
    equal(got, error, JSON.stringify(color));
  }
  ok(String(await rejects(ipc.invoke('set_window_background', {}))).includes('color'), 'missing argument named');
});

test('system_theme answers light or dark', async () => {
  const theme = await ipc.invoke('system_theme', {});
  ok(theme === 'light' || theme === 'dark', `answer ${theme}`);
});

function mount(text) {
  const parent = document.createElement('div');
  parent.style.cssText = 'position:fixed;left:0;top:0;width:900px;height:700px;overflow:auto;z-index:10';
  document.body.append(parent);
  const editor = factory(parent, {}, {}, {});
  editor.setState(editor.createState(text));
  return { editor, parent, done: () => { editor.destroy(); parent.remove(); } };
}

const px = (el, prop) => parseFloat(getComputedStyle(el)[prop]);

async function lookOf(themeId, appearance) {
  app.setAppearance(appearance);
  app.setTheme(themeId);
  const { editor, done } = mount(NOTE);
  try {
    const dom = editor.view.contentDOM;
    const parts = ['.cm-line.md-p', '.md-h1', '.md-h2', '.md-strong', '.md-code', '.cm-line.md-alert', '.cm-line.md-task-done'];
    await until(() => parts.every((selector) => dom.querySelector(selector)), 5000);
    const body = dom.querySelector('.cm-line.md-p');
    return {
      appearance: document.documentElement.dataset.appearance,
      theme: document.documentElement.dataset.theme,
      background: getComputedStyle(editor.view.dom).backgroundColor,
      text: px(body, 'fontSize'),
      h1: px(dom.querySelector('.md-h1'), 'fontSize'),
      h2: px(dom.querySelector('.md-h2'), 'fontSize'),
      strong: Number(getComputedStyle(dom.querySelector('.md-strong')).fontWeight),
      codeFont: getComputedStyle(dom.querySelector('.md-code')).fontFamily,
      bodyFont: getComputedStyle(body).fontFamily,
      callout: getComputedStyle(dom.querySelector('.cm-line.md-alert')).backgroundColor,
      taskDone: getComputedStyle(dom.querySelector('.cm-line.md-task-done')).color,
      columnWidth: getComputedStyle(dom).maxWidth,
    };
  } finally {
    done();
  }
}

if (!factory) {
  console.warn('[themes test] skipped: the page has no velkApp.debug.createMarkdownEditor hook yet');
} else {
  test('a note in the live editor reads like a document under mistleaf light and night dark', async () => {
    const saved = { theme: app.prefs.theme, appearance: app.prefs.appearance };
    try {
      for (const [id, appearance, background] of [['mistleaf', 'light', 'rgb(251, 249, 244)'], ['night', 'dark', 'rgb(54, 59, 64)']]) {
        const look = await lookOf(id, appearance);
        const label = `${id} ${appearance}: ${JSON.stringify(look)}`;
        equal(look.theme, id, label);
        equal(look.appearance, appearance, label);
        equal(look.background, background, label);
        ok(look.h1 >= look.text * 2, `h1 twice the body size: ${label}`);
        ok(look.h2 >= look.text * 1.4 && look.h2 < look.h1, `h2 between: ${label}`);
        ok(look.strong >= 600, `strong is bold: ${label}`);
        ok(/mono/i.test(look.codeFont) && !/mono/i.test(look.bodyFont), `code in its own face: ${label}`);
        ok(look.callout !== 'rgba(0, 0, 0, 0)', `callout tinted: ${label}`);
        ok(look.columnWidth !== '660px', `the line-width preference sets the column: ${label}`);
      }
    } finally {
      app.setAppearance(saved.appearance);
      app.setTheme(saved.theme);
    }
  });

  test('a theme with only the other application\'s variables colours the editor through the bridge', async () => {
    const record = { id: 'bridged', name: 'Bridged', css: 'body { --background-primary: #102030; --text-normal: #e0d0c0; }', external: true };
    const { editor, done } = mount('plain words');
    try {
      app.themes.engine.applyTheme(record, '', 'dark');
      equal(getComputedStyle(editor.view.dom).backgroundColor, 'rgb(16, 32, 48)', 'background');
      equal(getComputedStyle(editor.view.contentDOM).color, 'rgb(224, 208, 192)', 'text');
      equal(document.documentElement.dataset.appearance, 'dark', 'measured dark');
    } finally {
      done();
      app.themes.applyThemePreference(true);
    }
  });
}

