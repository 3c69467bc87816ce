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
