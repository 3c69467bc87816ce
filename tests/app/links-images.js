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

test('a pasted image file is stored beside the note and inserted', async () => {
  const view = await openNote('B.md');
  view.focus();
  view.dispatch({ selection: { anchor: view.state.doc.length } });
  const transfer = new DataTransfer();
  transfer.items.add(new File([new Uint8Array(png)], 'pasted.png', { type: 'image/png' }));
  const event = new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true });
  view.contentDOM.dispatchEvent(event);
  ok(event.defaultPrevented, 'handled by the editor');
  const line = await until(() => view.state.doc.toString().split('\n').find((l) => /^!\[pasted\]\(assets\/pasted[^)]*\)$/.test(l)), 5000)
    .catch(() => Promise.reject(new Error('not inserted: ' + JSON.stringify(view.state.doc.toString().slice(-200)))));
  const stored = line.slice(line.indexOf('(') + 1, -1);
  ok((await ipc.invoke('read_file_bytes', { path: `${base}/${stored}` })).byteLength > 0, 'the stored file');
});

test('a right-click on a figure offers the image menu and deletes the image, after lines typed above kept its drawing', async () => {
  const view = await openNote('A.md');
  view.dispatch({ selection: { anchor: 0 } });
  const figure = await until(() => view.contentDOM.querySelector('figure.md-image-figure'), 5000);
  const embed = [...view.contentDOM.querySelectorAll('.md-image')].find((e) => e !== figure);
  view.dispatch({ changes: { from: 0, insert: 'Typed above.\n\n' }, userEvent: 'input.type' });
  await settle();
  ok(view.contentDOM.querySelector('figure.md-image-figure') === figure, 'the figure is not drawn again');
  ok(embed?.isConnected, 'the embed is not drawn again');
  const rect = figure.getBoundingClientRect();
  figure.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: rect.left + 5, clientY: rect.top + 5 }));
  const items = await until(() => [...document.querySelectorAll('.menu-item, [role="menuitem"]')].map((e) => e.textContent.trim()).filter(Boolean), 3000);
  ok(items.some((t) => t.includes('Replace image…')) && items.some((t) => t.includes('Delete image')), items.join(' | '));
  const remove = [...document.querySelectorAll('.menu-item, [role="menuitem"]')].find((e) => e.textContent.includes('Delete image'));
  remove.click();
  await until(() => !view.state.doc.toString().includes('![Dot caption|center|120](img/dot.png)'), 3000);
  // The figure's line goes; the blank lines around it stay.
  equal(view.state.doc.toString(), 'Typed above.\n\nSee [[B|Bee note]] and [[Missing]].\n\n\n![[dot.png]]\n\n![[B#Part]]\n', 'only the figure went');
});

test('each pane of a split resolves images against its own note', async () => {
  await ipc.invoke('make_dir', { path: base + '/sub/img' });
  await ipc.invoke('write_file_bytes', { path: base + '/sub/img/only-here.png', bytes: png });
  await ipc.invoke('write_text_file', { path: base + '/sub/C.md', text: 'Sub note\n\n![|80](img/only-here.png)\n\nend\n' });
  await openNote('B.md');
  const other = await app.docs.openLocation({ kind: 'workspace', workspaceId: app.workspace.id, path: 'sub/C.md' });
  const bench = app.workbench;
  ok(await bench.split.splitWithDoc(other, 'horizontal', { duplicate: false }), 'split with the sub note');
  await until(() => bench.split.secondShownId === other.id, 5000);
  await bench.activate(app.docs.docs.find((d) => d.location.path === 'B.md'));
  const second = bench.split.pane.view;
  const img = await until(() => second.contentDOM.querySelector('.md-image img'), 5000);
  await until(() => img.src.startsWith('blob:') && img.complete && img.naturalWidth === 2, 5000);
  ok(!second.contentDOM.querySelector('.md-image-broken'), 'nothing broken in the second pane');
  bench.split.merge();
});

test('figures are numbered, selected by a click and open their attachment; a paste onto a gallery cell asks first', async () => {
  await ipc.invoke('write_text_file', { path: base + '/F.md', text: '<!-- velk-caption -->\n\n![First dot|cap](img/dot.png)\n\ntext\n\n![[dot.png|Second dot]]\n\n<!-- velk-gallery columns=2 gap=8 -->\n![](img/dot.png)\n<!-- /velk-gallery -->\n\nend\n' });
  const view = await openNote('F.md');
  view.dispatch({ selection: { anchor: view.state.doc.length } });
  await until(() => view.contentDOM.querySelectorAll('figure.md-image-figure figcaption').length === 2, 5000);
  const captions = () => [...view.contentDOM.querySelectorAll('figure.md-image-figure figcaption')].map((c) => c.textContent);
  equal(captions().join(' | '), '图 1 · First dot | 图 2 · Second dot', 'numbered captions');
  view.dispatch({ changes: { from: view.state.doc.line(5).from, to: view.state.doc.line(5).to, insert: '![Inserted|cap](img/dot.png)' } });
  view.dispatch({ selection: { anchor: view.state.doc.length } });
  await until(() => captions().length === 3, 5000);
  equal(captions().join(' | '), '图 1 · First dot | 图 2 · Inserted | 图 3 · Second dot', 'renumbered');

  const figure = view.contentDOM.querySelector('figure.md-image-figure');
  await until(() => figure.querySelector('img')?.naturalWidth === 2, 5000);
  const box = figure.querySelector('img').getBoundingClientRect();
  const at = { bubbles: true, cancelable: true, button: 0, clientX: box.left + 5, clientY: box.top + 5 };
  for (const type of ['mousedown', 'mouseup', 'click']) figure.querySelector('img').dispatchEvent(new MouseEvent(type, at));
  await settle();
  // The line before the figure follows a comment line: a new line was made for the caret.
  equal(view.state.doc.toString().slice(0, 26), '<!-- velk-caption -->\n\n\n![', 'a line made before the figure');
  equal(view.state.doc.lineAt(view.state.selection.main.head).number, 3, 'the caret on the new line');
  const chosen = view.contentDOM.querySelector('figure.md-image-figure');
  ok(chosen.classList.contains('is-selected'), 'selected by a press');
  document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
  ok(!chosen.classList.contains('is-selected'), 'cleared by a press elsewhere');

  chosen.querySelector('.md-image-more').click();
  const open = await until(() => [...document.querySelectorAll('.menu-item, [role="menuitem"]')].find((e) => /打开附件|Open attachment/.test(e.textContent)), 3000);
  open.click();
  await until(() => app.doc?.location.kind === 'attachment' && app.doc.location.path === 'img/dot.png', 5000);

  const again = await openNote('F.md');
  again.dispatch({ selection: { anchor: again.state.doc.length } });
  const cell = await until(() => again.contentDOM.querySelector('.md-image-gallery-cell'), 5000);
  await until(() => cell.querySelector('img')?.naturalWidth === 2, 5000);
  cell.dispatchEvent(new MouseEvent('mouseenter'));
  const transfer = new DataTransfer();
  transfer.items.add(new File([new Uint8Array(png)], 'cell.png', { type: 'image/png' }));
  again.contentDOM.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
  const dialog = await until(() => [...document.querySelectorAll('.modal-confirm')].find((m) => /Replace this image\?|替换这张图片/.test(m.textContent)), 3000);
  [...dialog.querySelectorAll('.modal-button')].find((b) => /Replace|替换/.test(b.textContent)).click();
  await until(() => /!\[\[assets\/cell[^\]]*\.png\]\]/.test(again.state.doc.toString()), 5000)
    .catch(() => Promise.reject(new Error('not replaced: ' + JSON.stringify(again.state.doc.toString()))));
  ok(!again.state.doc.toString().includes('velk-gallery columns=2 gap=8 -->\n![](img/dot.png)'), 'the cell image was replaced');
});

test('arrow keys pass a gallery; Edit source in a cell menu shows its source until the cursor leaves', async () => {
  await ipc.invoke('write_text_file', { path: base + '/G.md', text: 'top\n\n<!-- velk-gallery columns=2 gap=8 -->\n![](img/dot.png)\n![](img/dot.png)\n<!-- /velk-gallery -->\n\nbottom\n' });
  const view = await openNote('G.md');
  view.focus();
  await until(() => view.hasFocus, 3000);
  // The editor notes its focus a moment later; a key dispatched before that would swallow the note.
  await settle();
  const key = (name) => view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));
  const line = () => view.state.doc.lineAt(view.state.selection.main.head).number;
  const grid = () => view.contentDOM.querySelector('.md-image-gallery');
  const moves = [];
  view.dispatch({ selection: { anchor: view.state.doc.line(2).from } });
  for (const name of ['ArrowDown', 'ArrowUp', 'ArrowRight', 'ArrowLeft']) {
    key(name);
    await settle();
    moves.push(`${name} ${line()}`);
  }
  equal(moves.join(', '), 'ArrowDown 7, ArrowUp 2, ArrowRight 7, ArrowLeft 2', 'the cursor passes the gallery');
  ok(grid(), 'the gallery stays a grid');

  const cell = await until(() => view.contentDOM.querySelectorAll('.md-image-gallery-cell')[1], 5000);
  const rect = cell.getBoundingClientRect();
  cell.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: rect.left + 5, clientY: rect.top + 5 }));
  const edit = await until(() => [...document.querySelectorAll('.menu-item, [role="menuitem"]')].find((e) => /编辑源码|Edit source/.test(e.textContent)), 3000);
  edit.click();
  await until(() => line() === 5 && !grid(), 3000).catch(() => Promise.reject(new Error(`line ${line()}, grid ${Boolean(grid())}`)));
  key('ArrowUp');
  await settle();
  equal(line(), 4, 'the cursor moves inside the shown source');
  ok(!grid(), 'the source still shows');
  for (const name of ['ArrowDown', 'ArrowDown', 'ArrowDown']) key(name);
  await settle();
  equal(line(), 7, 'the cursor left the gallery');
  await until(() => grid(), 3000);
  key('ArrowUp');
  await settle();
  equal(line(), 2, 'the gallery is passed again');
});
