// An Android storage tree over a stand-in for the Android shell's bridge: on Linux every saf_
// command fails (and `saf_available` is false), so the workspace lives on the bridge alone.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const uri = `content://tree/in-app-${Date.now()}`;
const files = new Map([['a.md', '# a'], ['sub/b.md', 'b']]);
const folders = new Set(['', 'sub']);
const listing = (path) => {
  const prefix = path ? `${path}/` : '';
  const direct = (p) => p.startsWith(prefix) && p !== path && !p.slice(prefix.length).includes('/');
  return [
    ...[...folders].filter(direct).map((p) => ({ name: p.slice(prefix.length), is_dir: true, mtime: 0, size: 0 })),
    ...[...files.keys()].filter(direct).map((p) => ({ name: p.slice(prefix.length), is_dir: false, mtime: 1, size: files.get(p).length })),
  ];
};
window.VelkSaf = {
  pickFolder() {},
  list: (_u, path) => (folders.has(path) ? JSON.stringify(listing(path)) : (() => { throw new Error('gone'); })()),
  readText: (_u, path) => files.get(path) ?? null,
  writeText: (_u, path, text) => (files.set(path, text), true),
  readBase64: (_u, path) => (files.has(path) ? btoa(files.get(path)) : null),
  writeBase64: (_u, path, base64) => (files.set(path, atob(base64)), true),
  stat: (_u, path) => (files.has(path) ? JSON.stringify({ mtime: 1, size: files.get(path).length }) : null),
  mkdir: (_u, path) => (folders.add(path), true),
  rename: (_u, from, to) => (files.has(from) ? (files.set(to, files.get(from)), files.delete(from), true) : false),
  remove: (_u, path) => files.delete(path),
};

test('the Linux native side answers the storage commands as the page expects', async () => {
  equal(await ipc.invoke('saf_available'), false, 'saf_available');
  let error = null;
  try {
    await ipc.invoke('saf_stat', { treeUri: uri, path: 'a.md' });
  } catch (e) {
    error = e;
  }
  equal(error, 'SAF is only available on Android', 'saf_stat error');
});

test('ensureSafWorkspace gives a workspace that lists, reads and writes through the bridge', async () => {
  const workspace = await app.ensureSafWorkspace(uri, 'Phone');
  equal(workspace.id, `saf:${uri}`, 'id');
  const tree = await workspace.tree();
  equal(tree.children.map((c) => c.path), ['sub', 'a.md'], 'top level');
  equal(await workspace.readText('sub/b.md'), 'b', 'read');
  await workspace.writeText('c.md', 'new');
  equal(files.get('c.md'), 'new', 'written through the bridge');
  equal((await workspace.tree()).children.map((c) => c.path), ['sub', 'a.md', 'c.md'], 'tree after the write');
  await workspace.rename('c.md', 'd.md');
  equal(await workspace.exists('d.md'), true, 'renamed');
  let failure = '';
  try {
    await workspace.remove('missing.md');
  } catch (e) {
    failure = String(e && e.message);
  }
  equal(failure, 'Could not delete “missing.md”', 'remove failure');
});
