// Exports of a real folder of notes (tests/export-notes: wiki links to notes and headings,
// an image embedded by name from an attachments folder, a note embed, a callout, math and a
// diagram) through the real web view. tests/e2e/export-notes.sh puts `const FIXTURE = <the
// folder>` before this file and reads every written file back with outside tools; here the
// page's own parser checks the HTML as a browser reads it.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/export-notes-' + Date.now();
const FILES = ['Start here.md', 'Callouts.md', 'Topics/Deep note.md', 'attachments/Engelbart.jpg'];
for (const path of FILES) {
  const bytes = Array.from(new Uint8Array(await ipc.invoke('read_file_bytes', { path: `${FIXTURE}/${path}` })));
  const full = `${base}/${path}`;
  await ipc.invoke('make_dir', { path: full.slice(0, full.lastIndexOf('/')) });
  await ipc.invoke('write_file_bytes', { path: full, bytes });
}
const workspace = await app.openDesktopWorkspace(base);
await until(() => app.metadata.getFirstLinkpathDest('Engelbart.jpg', 'Start here.md') && app.metadata.getFirstLinkpathDest('Deep note', 'Start here.md'), 20000);
const doc = await app.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: 'Start here.md' }, { newTab: true });
await until(() => app.doc === doc && app.view, 5000);
const textOf = async (path) => new TextDecoder().decode(new Uint8Array(await ipc.invoke('read_file_bytes', { path })));
const saved = [];

test('HTML export: wiki links, heading links and the embedded image resolve as in the editor', async () => {
  const path = await app.exports.exportHtml(true);
  ok(path.endsWith('/Export tour.html'), `saved at ${path}`);
  saved.push(path);
  const page = new DOMParser().parseFromString(await textOf(path), 'text/html');
  const link = (text) => [...page.querySelectorAll('#write a.internal-link')].find((a) => a.textContent === text);
  equal(link('Callouts').getAttribute('href'), 'Callouts.md');
  ok(!link('Callouts').classList.contains('is-unresolved'), 'an existing note is no unresolved link');
  equal(link('the deep part').getAttribute('href'), 'Topics/Deep%20note.md');
  equal(link('Results').getAttribute('href'), '#results');
  ok(page.getElementById('results'), 'the heading the link jumps to');
  ok(link('Nowhere').classList.contains('is-unresolved'), 'a missing note stays unresolved');
  const img = page.querySelector('#write img');
  ok(img.getAttribute('src').startsWith('data:image/jpeg;base64,'), `embedded image: ${img.getAttribute('src').slice(0, 40)}`);
  equal(img.getAttribute('width'), '100');
  const embed = page.querySelector('.md-embed-wrap .md-embed-body');
  ok(embed && embed.textContent.includes('Deep text'), 'the embedded note section is shown');
  ok(embed.querySelector('img').getAttribute('src').startsWith('data:image/jpeg;base64,'), 'its image too');
  ok(page.querySelector('.md-diagram svg text'), 'the diagram is drawn');
  ok(page.querySelector('mjx-container, .md-math-block svg'), 'the formula is typeset');
});

test('copy as HTML resolves the same links', async () => {
  const html = app.exports.clipboardHtml(app.exports.activeDocText());
  const page = new DOMParser().parseFromString(html, 'text/html');
  const hrefs = [...page.querySelectorAll('a.internal-link')].map((a) => a.getAttribute('href'));
  equal(hrefs.slice(0, 3), ['Callouts.md', 'Topics/Deep%20note.md', '#results']);
  equal(page.querySelector('img').getAttribute('src'), 'attachments/Engelbart.jpg');
});

test('Word export: the photo, the diagram picture, the links', async () => {
  const path = await app.exports.exportDocx();
  ok(path.endsWith('/Export tour.docx'), `saved at ${path}`);
  saved.push(path);
});

test('long image export renders the resolved image', async () => {
  const result = await app.exports.images.buildLongImage({ watermark: false });
  ok(result.blobs.length >= 1, 'slices');
  const path = await app.exports.images.saveLongImageResult(result);
  ok(path, 'saved');
  saved.push(path);
});

test('PDF export prints the paginated note under its title', async () => {
  let afterprint = false;
  window.addEventListener('afterprint', () => { afterprint = true; }, { once: true });
  await app.exports.exportPdf();
  await until(() => afterprint, 60000);
  ok(!document.querySelector('#paged-print-root'), 'print root taken down');
});

test('the backup holds every file', async () => {
  await app.exports.exportWorkspaceBackup();
  await until(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(`Exported ${FILES.length} files.`)), 10000);
});

test('pagination keeps a diagram whole on the page where it fits, after a picture', async () => {
  const para = (n, w) => Array.from({ length: n }, (_, i) => `${w} ${i + 1}: running text that fills the page with words, words and more words for the layout.`).join('\n\n');
  const text = ['# Pages', '', para(14, 'Intro'), '', '![[Engelbart.jpg|640]]', '', para(2, 'Between'), '', '```mermaid', 'graph LR', '  A[Write] --> B[Export]', '```', '', para(8, 'After'), ''].join('\n');
  await ipc.invoke('write_file_bytes', { path: `${base}/Pages.md`, bytes: Array.from(new TextEncoder().encode(text)) });
  const pages = await app.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: 'Pages.md' }, { newTab: true });
  await until(() => app.doc === pages && app.view, 5000);
  const realPrint = window.print;
  let seen = null;
  // Look at the paginated pages when the print would start.
  window.print = () => {
    const root = document.querySelector('#paged-print-root');
    const diagrams = [...root.querySelectorAll('.md-diagram')];
    const picture = root.querySelector('.pagedjs_page img[src^="data:image/jpeg"]');
    seen = {
      diagrams: diagrams.length,
      diagramPage: diagrams[0]?.closest('.pagedjs_page')?.dataset.pageNumber,
      picturePage: picture?.closest('.pagedjs_page')?.dataset.pageNumber,
      drawn: diagrams[0]?.querySelector('img.md-diagram-picture')?.getBoundingClientRect().height ?? 0,
    };
    setTimeout(() => window.dispatchEvent(new Event('afterprint')), 0);
  };
  try {
    let after = false;
    window.addEventListener('afterprint', () => { after = true; }, { once: true });
    await app.exports.exportPdf();
    await until(() => after, 60000);
  } finally {
    window.print = realPrint;
  }
  equal(seen.diagrams, 1, 'the diagram is one piece, not split across pages');
  equal(seen.diagramPage, seen.picturePage, 'on the page of the picture, where it fits');
  ok(seen.drawn > 20, `drawn ${seen.drawn}px high`);
});
