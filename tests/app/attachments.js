// Attachments in the real window: a hostile HTML file previewed without running anything,
// the image pager, outside files attached after one question, and drops onto the tree.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const tmp = await ipc.invoke('temp_file_dir');
const base = `${tmp}/attach-${Date.now()}`;
const outside = `${tmp}/outside-${Date.now()}`;
const utf8 = (text) => Array.from(new TextEncoder().encode(text));
async function put(path, content) {
  const parent = path.slice(0, path.lastIndexOf('/'));
  await ipc.invoke('make_dir', { path: parent });
  await ipc.invoke('write_file_bytes', { path, bytes: typeof content === 'string' ? utf8(content) : content });
}
const pngBytes = async (hue) => {
  const canvas = document.createElement('canvas');
  canvas.width = 4;
  canvas.height = 4;
  const context = canvas.getContext('2d');
  context.fillStyle = `hsl(${hue} 80% 50%)`;
  context.fillRect(0, 0, 4, 4);
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  return Array.from(new Uint8Array(await blob.arrayBuffer()));
};

test('a hostile HTML file is previewed in a sandboxed frame with nothing left that runs', async () => {
  await put(`${base}/keep.md`, 'stays');
  await put(`${base}/evil.html`, `<html><head><script>parent.__VELK_IPC__.invoke('remove_path', {path: '${base}/keep.md'})</script></head>
    <body onload="parent.document.title='pwned'"><h1>Report</h1><img src="x" onerror="parent.document.title='pwned'"><a href="javascript:parent.document.title='pwned'">x</a></body></html>`);
  await app.openDesktopWorkspace(base);
  await until(() => app.workspace?.root === base, 5000);
  await app.workbench.openLocation({ kind: 'attachment', workspaceId: app.workspace.id, path: 'evil.html' });
  const frame = await until(() => document.querySelector('.attachment-viewer:not([hidden]) iframe.attachment-html'), 5000);
  equal(frame.getAttribute('sandbox'), '', 'sandbox');
  ok(frame.srcdoc.includes('<h1>Report</h1>'), 'content missing');
  for (const bad of ['<script', 'onload', 'onerror', 'javascript:']) ok(!frame.srcdoc.includes(bad), `kept ${bad}`);
  await new Promise((resolve) => setTimeout(resolve, 500));
  ok(document.title !== 'pwned', 'a script ran');
  ok((await ipc.invoke('stat_file', { path: `${base}/keep.md` })) !== null, 'the command bridge was reached');
  ok(document.querySelector('.editor-pane')?.hidden !== false || !document.querySelector('.attachment-viewer').hidden, 'viewer not shown');
});

test('an image in a folder of five shows "3 / 5" and steps with the pager', async () => {
  for (const [i, name] of ['p1.png', 'p2.png', 'p3.png', 'p10.png', 'p4.png'].entries()) await put(`${base}/pics/${name}`, await pngBytes(i * 60));
  await put(`${base}/pics/readme.md`, 'not an image');
  app.workspace.invalidate?.();
  await app.workbench.openLocation({ kind: 'attachment', workspaceId: app.workspace.id, path: 'pics/p3.png' });
  const count = () => document.querySelector('.attachment-viewer:not([hidden]) .attachment-count')?.textContent;
  await until(() => count() === '3 / 5', 5000);
  const pager = (i) => document.querySelectorAll('.attachment-viewer:not([hidden]) .attachment-pager .attachment-action')[i];
  pager(1).click();
  await until(() => count() === '4 / 5', 5000);
  equal(document.querySelector('.attachment-name').textContent, 'p4.png', 'name after next');
  pager(1).click();
  await until(() => count() === '5 / 5', 5000);
  equal(document.querySelector('.attachment-name').textContent, 'p10.png', 'natural order');
  pager(1).click();
  await until(() => count() === '1 / 5', 5000);
  pager(0).click();
  await until(() => count() === '5 / 5', 5000);
});

test('an image moved to the second pane shows in that pane\'s viewer, also while the first pane has focus', async () => {
  const bench = app.workbench;
  await put(`${base}/side.md`, 'side note');
  app.workspace.invalidate?.();
  await bench.openLocation({ kind: 'workspace', workspaceId: app.workspace.id, path: 'side.md' });
  const side = await until(() => app.doc?.name === 'side.md' && app.view && app.doc, 5000);
  await bench.openLocation({ kind: 'attachment', workspaceId: app.workspace.id, path: 'pics/p2.png' });
  const image = await until(() => app.doc?.location.path === 'pics/p2.png' && app.doc, 5000);
  ok(await bench.split.splitWithDoc(image, 'horizontal', { duplicate: false }), 'split');
  const viewerAfter = (pane) => {
    const next = pane?.nextElementSibling;
    return next?.classList.contains('attachment-viewer') && !next.hidden ? next : null;
  };
  const second = () => document.querySelector('.editor-pane-second');
  await until(() => viewerAfter(second())?.querySelector('.attachment-name')?.textContent === 'p2.png', 5000);
  ok(viewerAfter(bench.pane.element)?.querySelector('.attachment-name')?.textContent !== 'p2.png', 'the first pane still shows the image');
  await bench.activate(side);
  await until(() => app.doc === side && bench.split.activePane === 0, 5000);
  ok(viewerAfter(second())?.querySelector('.attachment-name')?.textContent === 'p2.png', 'the second pane lost its image when the first pane took focus');
  ok(!bench.pane.element.hidden && !viewerAfter(bench.pane.element), 'the first pane does not show its note');
  bench.split.merge();
  await until(() => !bench.split.enabled, 2000);
});

test('outside PDFs are attached after one question, and "Remember my choice" is kept', async () => {
  await put(`${outside}/report.pdf`, '%PDF-1.4 a');
  await put(`${outside}/plan.pdf`, '%PDF-1.4 b');
  await put(`${base}/notes/Plan.md`, 'Plan\n');
  app.prefs.attachmentInsert = 'ask';
  await app.workbench.openWorkspaceFile(app.workspace.id, 'notes/Plan.md');
  await until(() => app.doc?.name === 'Plan.md' && app.view, 5000);
  app.view.dispatch({ selection: { anchor: app.view.state.doc.length } });
  const attaching = app.attachFiles({ paths: [`${outside}/report.pdf`, `${outside}/plan.pdf`] });
  await until(() => document.querySelector('.attach-outside-dialog'), 3000);
  document.querySelector('.attach-outside-dialog input[type=checkbox]').click();
  document.querySelector('.attach-outside-dialog .modal-button.is-primary').click();
  equal(await attaching, 2, 'links');
  ok(!document.querySelector('.attach-outside-dialog'), 'asked twice');
  equal(app.prefs.attachmentInsert, 'copy', 'remembered');
  ok(app.view.state.doc.toString().endsWith('[[report.pdf]]\n[[plan.pdf]]'), app.view.state.doc.toString());
  equal(await ipc.invoke('read_text_file', { path: `${base}/notes/assets/report.pdf` }), '%PDF-1.4 a', 'copied');
});

test('an image dragged from the tree onto the editor becomes a link at the end of the line under the pointer', async () => {
  app.prefs.linkFormat = 'markdown';
  const line = app.view.contentDOM.querySelector('.cm-line');
  const box = line.getBoundingClientRect();
  const firstLine = app.view.state.doc.line(1);
  equal(await app.dropTreeItemAt({ path: 'pics/p1.png', kind: 'file', name: 'p1.png', items: [] }, { x: box.left + 5, y: box.top + box.height / 2 }), true, 'dropped');
  equal(app.view.state.doc.line(1).text, `${firstLine.text}![](../pics/p1.png)`, 'first line');
});

test('files dropped on a folder row of the tree are copied into that folder, not into the note', async () => {
  await ipc.invoke('make_dir', { path: `${base}/inbox` });
  app.sidebar?.showFiles();
  app.sidebar?.refresh();
  const row = await until(() => document.querySelector('.tree-row[data-path="inbox"]'), 5000);
  const box = row.getBoundingClientRect();
  const before = app.view.state.doc.toString();
  await app.openDroppedPaths([{ path: `${outside}/report.pdf`, kind: 'other' }], { x: box.left + box.width / 2, y: box.top + box.height / 2 });
  equal(await ipc.invoke('read_text_file', { path: `${base}/inbox/report.pdf` }), '%PDF-1.4 a', 'copied into the folder');
  equal(app.view.state.doc.toString(), before, 'the note changed');
  ok([...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('1 file(s) imported to')), 'no toast');
});

test('dropping two folders opens the first and says one opens at a time', async () => {
  await ipc.invoke('make_dir', { path: `${outside}/f1` });
  await ipc.invoke('make_dir', { path: `${outside}/f2` });
  await app.openDroppedPaths([{ path: `${outside}/f1`, kind: 'folder' }, { path: `${outside}/f2`, kind: 'folder' }], null);
  await until(() => app.workspace?.root === `${outside}/f1`, 5000);
  ok([...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('Only one folder opens at a time.')), 'no notice');
});

test('a browser drop imports HTML as Markdown without its scripts and refuses what it cannot place', async () => {
  await app.handleBrowserDrop([new File(['<h1>Title</h1><p onclick="x()">Body <b>bold</b></p><script>alert(1)</script>'], 'page.html', { type: 'text/html' }), new File(['z'], 'a.zip')], null);
  await until(() => app.doc?.name === 'page.md' && app.view, 5000);
  equal(app.view.state.doc.toString(), '# Title\n\nBody **bold**\n', 'converted');
  ok([...document.querySelectorAll('.toast')].some((t) => t.textContent.includes("can't be inserted in the web edition")), 'no refusal');
});
