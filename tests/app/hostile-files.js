// Hostile files on a real disk: links out of the workspace and out of a theme folder, a folder
// that is a link loop, and relative paths given to the file commands. Nothing outside reaches a
// theme, a backup or the native side's working folder, and each refusal says what happened.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const origin = (await ipc.invoke('startup_flags')).fixtureOrigin;
const { base } = await (await fetch(`${origin}/`)).json();
const toasts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);
const SECRET_B64 = btoa('TOP SECRET shadow line');

test('a theme folder full of links outside it inlines none of them', async () => {
  app.prefs.themeFolder = `${base}/themes`;
  const result = await app.themeLibrary.refreshThemeFolder();
  equal(result, { count: 1, error: undefined }, 'only the real theme is listed');
  const theme = app.themes.themes.find((t) => t.source === `${base}/themes/x/theme.css`);
  ok(theme, 'theme listed');
  ok(theme.css.includes('#123456'), 'its own rules kept');
  ok(!theme.css.includes('TOP SECRET') && !theme.css.includes(SECRET_B64), `nothing outside inlined: ${theme.css.slice(0, 400)}`);
  ok(theme.css.includes('@import "inner.css";') && theme.css.includes('url(leak.png)'), 'the references stay as written');
  app.prefs.themeFolder = '';
  await app.themeLibrary.refreshThemeFolder();
});

test('a desktop workspace names the paths that lead out of it', async () => {
  const workspace = await app.openDesktopWorkspace(`${base}/ws`);
  const outside = await workspace.outsidePaths(['a.md', 'secret.md', 'leak.png', 'linked/deep.md', 'gone.md']);
  equal(outside, ['secret.md', 'leak.png', 'linked/deep.md']);
});

test('a backup leaves out notes and images that are links out of the workspace, and says so', async () => {
  const workspace = await app.openDesktopWorkspace(`${base}/ws`);
  ok(workspace, 'workspace opened');
  await app.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: 'a.md' }, { newTab: true });
  const saveDir = (await app.exports.exportMarkdown()).replace(/\/[^/]*$/, '');
  await app.exports.exportWorkspaceBackup();
  await until(() => toasts().some((t) => t.includes('Exported')), 'the backup finished');
  ok(toasts().some((t) => t.includes('outside the workspace') && t.includes('secret.md') && t.includes('leak.png')), `notice: ${toasts().join(' | ')}`);
  const name = `velk-backup-${new Date().toISOString().slice(0, 10)}.zip`;
  const bytes = new Uint8Array(await ipc.invoke('read_file_bytes', { path: `${saveDir}/${name}` }));
  // Entry names stand in the zip uncompressed.
  const text = new TextDecoder('latin1').decode(bytes);
  ok(text.includes('a.md') && !text.includes('secret.md') && !text.includes('leak.png') && !text.includes('deep.md'), 'only a.md packed');
});

test('a folder that is a link loop is not opened, and the user is told', async () => {
  const before = app.workspaces.registry.current?.id;
  equal(await app.workspaces.registry.openDesktopWorkspace(`${base}/loop`), null);
  await until(() => toasts().some((t) => t.includes('cannot be opened')), 'the notice');
  ok(toasts().some((t) => t.includes(`${base}/loop`) && /symbolic links/i.test(t)), toasts().join(' | '));
  equal(app.workspaces.registry.current?.id, before, 'the current workspace stays');
});

test('a relative path is refused by the file commands with a clear error', async () => {
  const error = await rejection(ipc.invoke('write_text_file', { path: 'relative-note.md', text: 'x' }));
  equal(error, 'invalid args `path` for command `write_text_file`: invalid value: string "relative-note.md", expected an absolute path');
});
