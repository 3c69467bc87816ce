// Links, images and the clipboard in a real workspace: wiki links with aliases, figures read
// from the workspace, links followed, copy then paste, a tidied paste saved and read back.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/links-images-' + (await ipc.invoke('process_started_ms'));
// A 2×2 PNG.
const png = [137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 2, 0, 0, 0, 2, 8, 2, 0, 0, 0, 253, 212, 154, 115, 0, 0, 0,
  22, 73, 68, 65, 84, 120, 156, 99, 248, 207, 192, 240, 159, 129, 129, 129, 225, 63, 3, 3, 0, 31, 239, 3, 254, 154, 147, 124, 123, 0, 0, 0,
  0, 73, 69, 78, 68, 174, 66, 96, 130];
await ipc.invoke('make_dir', { path: base + '/img' });
await ipc.invoke('write_file_bytes', { path: base + '/img/dot.png', bytes: png });
await ipc.invoke('write_text_file', { path: base + '/A.md', text: 'See [[B|Bee note]] and [[Missing]].\n\n![Dot caption|center|120](img/dot.png)\n\n![[dot.png]]\n\n![[B#Part]]\n' });
await ipc.invoke('write_text_file', { path: base + '/B.md', text: '# B\n\nSecond note.\n\n## Part\n\nOnly this part.\n' });

const settle = () => new Promise((r) => setTimeout(r, 50));

async function openNote(path) {
  await app.workbench.openWorkspaceFile(app.workspace.id, path);
  await until(() => app.doc?.loaded && app.view && app.doc.location.path === path, 10000);
  return app.view;
}

test('wiki links show their alias and figures load from the workspace', async () => {
  await app.openDesktopWorkspace(base);
  await until(() => app.metadata.paths.includes('B.md'), 15000);
  const view = await openNote('A.md');
  view.dispatch({ selection: { anchor: view.state.doc.length } });
  const alias = await until(() => [...view.contentDOM.querySelectorAll('.internal-link')].find((e) => e.textContent === 'Bee note'), 5000);
  equal(alias.dataset.href, 'B', 'target of the alias');
  await until(() => view.contentDOM.querySelector('.internal-link.is-unresolved')?.textContent === 'Missing', 5000);
  const figure = await until(() => view.contentDOM.querySelector('figure.md-image-figure.is-center'), 5000);
  equal(figure.querySelector('figcaption')?.textContent, 'Dot caption', 'caption');
  const img = figure.querySelector('img');
  await until(() => img.src.startsWith('blob:') && img.complete && img.naturalWidth === 2, 5000);
  const embedded = await until(() => [...view.contentDOM.querySelectorAll('.md-image img')].find((i) => i !== img && i.naturalWidth === 2), 5000);
  ok(embedded, 'the wiki embed found its image by name');
  const section = await until(() => view.contentDOM.querySelector('.md-embed-wrap .md-embed-body p'), 5000);
  equal(section.textContent, 'Only this part.', 'the section embed shows that section only');
});

test('a wiki link opens its note; script links open nothing', async () => {
  const before = app.doc;
  await app.links.opener.open('javascript:alert(1)');
  ok(app.doc === before, 'nothing opened');
  await app.links.opener.open('B', { internal: true });
  await until(() => app.doc?.location.path === 'B.md', 5000);
});

function clipboardEvent(type, data) {
  const transfer = new DataTransfer();
  for (const [kind, value] of Object.entries(data)) transfer.setData(kind, value);
  return { event: new ClipboardEvent(type, { clipboardData: transfer, bubbles: true, cancelable: true }), transfer };
}

test('copy then paste gives the same Markdown; a pasted tracking address is cleaned, saved and read back', async () => {
  const view = await openNote('B.md');
  view.focus();
  await settle();
  const source = '**Second** note with [[A|back link]]';
  view.dispatch({ changes: { from: view.state.doc.length, insert: source + '\n' } });
  const from = view.state.doc.length - source.length - 1;
  view.dispatch({ selection: { anchor: from, head: from + source.length } });
  const copy = clipboardEvent('copy', {});
  view.contentDOM.dispatchEvent(copy.event);
  equal(copy.transfer.getData('text/plain'), source, 'Markdown flavour');
  ok(copy.transfer.getData('text/html').startsWith('<meta name="velk" content="1">'), 'marked HTML');
  view.dispatch({ selection: { anchor: view.state.doc.length } });
  const paste = clipboardEvent('paste', { 'text/plain': copy.transfer.getData('text/plain'), 'text/html': copy.transfer.getData('text/html') });
  view.contentDOM.dispatchEvent(paste.event);
  await settle();
  ok(view.state.doc.toString().endsWith(source + '\n' + source), 'pasted back unchanged: ' + JSON.stringify(view.state.doc.toString()));
  view.dispatch({ changes: { from: view.state.doc.length, insert: '\n' }, selection: { anchor: view.state.doc.length + 1 } });
  const tracked = clipboardEvent('paste', { 'text/plain': 'https://example.org/p?utm_source=feed&id=7#top' });
  view.contentDOM.dispatchEvent(tracked.event);
  ok(tracked.event.defaultPrevented, 'handled by the editor');
  ok(view.state.doc.toString().endsWith('https://example.org/p?id=7#top'), 'cleaned');
  ok(await app.save(app.doc), 'saved');
  const disk = await ipc.invoke('read_text_file', { path: base + '/B.md' });
  ok(disk.endsWith('https://example.org/p?id=7#top'), 'read back: ' + JSON.stringify(disk));
});
