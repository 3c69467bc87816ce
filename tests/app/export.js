// Exports in the real program: a note to HTML and to Markdown, and a workspace backup, all
// written through the save dialog of the test build (it answers with the default name in
// a test folder) and read back from disk.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/export-' + Date.now();
const utf8 = (text) => Array.from(new TextEncoder().encode(text));
const bytesOf = async (path) => new Uint8Array(await ipc.invoke('read_file_bytes', { path }));
const textOf = async (path) => new TextDecoder().decode(await bytesOf(path));
const DOT_PNG = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII='), (c) => c.charCodeAt(0));
const files = {
  'Notes/plan.md': utf8('\uFEFF---\r\ntitle: Plan <A/B>\r\n---\r\n# Goals\r\n\r\n## First\r\n\r\n![dot](img/dot.png)\r\n'),
  'Notes/img/dot.png': Array.from(DOT_PNG),
  'read me.md': utf8('hello\n'),
  'deep/a/b/c.txt': utf8('c'),
};
for (const [path, bytes] of Object.entries(files)) {
  const full = `${base}/${path}`;
  await ipc.invoke('make_dir', { path: full.slice(0, full.lastIndexOf('/')) });
  await ipc.invoke('write_file_bytes', { path: full, bytes });
}
const workspace = await app.openDesktopWorkspace(base);
const doc = await app.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: 'Notes/plan.md' }, { newTab: true });
await until(() => app.doc === doc && app.view, 5000);

test('Markdown export writes the file byte for byte, mark and CR LF included', async () => {
  const path = await app.exports.exportMarkdown();
  ok(path && path.endsWith('/plan.md'), `saved at ${path}`);
  equal(Array.from(await bytesOf(path)), files['Notes/plan.md']);
});

test('HTML export: the page head, numbered headings when asked, the image embedded', async () => {
  app.prefs.exportHeadingNumbers = true;
  try {
    const path = await app.exports.exportHtml(true);
    ok(path.endsWith('/Plan <A-B>.html'), `saved at ${path}`);
    const html = await textOf(path);
    const lines = html.split('\n');
    equal(lines.slice(0, 7), ['<!doctype html>', '<html lang="en">', '<head>', '<meta charset="utf-8">',
      '<meta name="viewport" content="width=device-width, initial-scale=1">', '<meta name="generator" content="Velk">',
      '<title>Plan &lt;A/B&gt;</title>']);
    ok(html.includes('<style>'), 'styles');
    ok(/<h2[^>]*data-number="1.1"[^>]*><span class="md-heading-number">1.1 <\/span>First<\/h2>/.test(html), 'numbered heading');
    ok(html.includes('src="data:image/png;base64,'), 'image embedded');
    const plain = await textOf(await app.exports.exportHtml(false));
    ok(!plain.includes('<style>'), 'no style element without styles');
  } finally {
    app.prefs.exportHeadingNumbers = false;
  }
});

// The local file entries of a zip: name → bytes (stored or deflated).
async function unzip(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const out = {};
  for (let at = 0; view.getUint32(at, true) === 0x04034b50;) {
    const method = view.getUint16(at + 8, true);
    const size = view.getUint32(at + 18, true);
    const nameLength = view.getUint16(at + 26, true), extra = view.getUint16(at + 28, true);
    const name = new TextDecoder().decode(bytes.subarray(at + 30, at + 30 + nameLength));
    const data = bytes.subarray(at + 30 + nameLength + extra, at + 30 + nameLength + extra + size);
    if (!name.endsWith('/')) {
      out[name] = method === 0 ? data
        : new Uint8Array(await new Response(new Blob([data]).stream().pipeThrough(new DecompressionStream('deflate-raw'))).arrayBuffer());
    }
    at += 30 + nameLength + extra + size;
  }
  return out;
}

test('the backup holds every file of the workspace byte for byte', async () => {
  const saveDir = (await app.exports.exportMarkdown()).replace(/\/[^/]*$/, '');
  await app.exports.exportWorkspaceBackup();
  const name = `velk-backup-${new Date().toISOString().slice(0, 10)}.zip`;
  const entries = await unzip(await bytesOf(`${saveDir}/${name}`));
  equal(Object.keys(entries).sort(), Object.keys(files).sort());
  for (const [path, bytes] of Object.entries(files)) equal(Array.from(entries[path]), Array.from(bytes), path);
  ok([...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('Exported 4 files.')), 'done toast');
});
