// A first start in a wide window: the default notes folder opens with its welcome note,
// the file tree beside it, and no broken links counted for the welcome note's own
// command links.
const app = window.velkApp;

test('a first start in a wide window shows the file tree beside the welcome note', async () => {
  await until(() => app.doc && app.doc.loaded && app.workspace, 15000);
  ok(innerWidth > 760, `window width ${innerWidth}`);
  equal(app.prefs.sidebarVisible, true, 'the sidebar preference is on');
  await until(() => app.sidebar && !app.sidebar.element.hidden, 5000);
  ok(document.querySelector('.sidebar-tab[data-tab="files"]') !== null, 'the Files tab is there');
});

test('the welcome note\'s command links are not broken links', async () => {
  const path = app.doc.location.path;
  await until(() => (app.metadata.getFileCache(path)?.headings?.length ?? 0) > 0, 15000);
  const unresolved = app.metadata.unresolvedLinks[path] ?? {};
  equal(JSON.stringify(unresolved), '{}', 'no unresolved targets in the welcome note');
  await new Promise((r) => setTimeout(r, 500));
  const counter = document.querySelector('.statusbar-unresolved');
  ok(!counter || counter.hidden || counter.offsetParent === null, `counter: ${counter?.textContent ?? 'none'}`);
});

test('the outline rail sits beside the text, clear of the sidebar and the toolbar', async () => {
  const rail = await until(() => {
    const el = document.querySelector('.outline-rail');
    return el && el.getBoundingClientRect().height > 0 ? el : null;
  }, 10000);
  const scroller = document.querySelector('.cm-scroller');
  await until(() => app.sidebar && !app.sidebar.element.hidden, 5000);
  await new Promise((r) => setTimeout(r, 300));
  const at = rail.getBoundingClientRect();
  const text = scroller.getBoundingClientRect();
  ok(at.left >= text.left, `rail left ${at.left} inside the text area from ${text.left}`);
  ok(at.top >= text.top, `rail top ${at.top} below the top of the text ${text.top}`);
  const toolbar = document.querySelector('.toolbar-top-host, .toolbar-row');
  if (toolbar && toolbar.getBoundingClientRect().height > 0) ok(at.top >= toolbar.getBoundingClientRect().bottom, 'below the toolbar');
});
