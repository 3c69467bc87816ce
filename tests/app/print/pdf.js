// Printing a note through the real web view: the test build prints to the file named by
// VELK_TEST_PRINT_TO (as the print dialog's Print to File would); tests/e2e/print-pdf.sh
// reads the PDF back (it puts `const PRINT_TO = <the file>` before this file). Here: the
// command and its dialog, and the paginated tree made and taken down again.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/print-' + Date.now();
const utf8 = (text) => Array.from(new TextEncoder().encode(text));
const canvas = document.createElement('canvas');
canvas.width = 240;
canvas.height = 90;
const g = canvas.getContext('2d');
g.fillStyle = '#2a6fdb';
g.fillRect(0, 0, 240, 90);
g.fillStyle = '#fff';
g.font = '28px sans-serif';
g.fillText('picture', 60, 55);
const PNG = new Uint8Array(await (await new Promise((r) => canvas.toBlob(r, 'image/png'))).arrayBuffer());
const para = (n) => Array.from({ length: n }, (_, i) => `Paragraph ${i + 1} of running text that fills the page with words.`).join('\n\n');
const note = [
  '---', 'title: Print Probe', 'author: Li', '---',
  '# Introduction', '', '[TOC]', '', para(1), '',
  '| Name | Value |', '| --- | --- |', '| alpha | 1 |', '| beta | 2 |', '',
  '```js', 'const answer = 42;', 'console.log(answer);', '```', '',
  '$$', 'E = mc^2', '$$', '',
  '# Approach', '', para(6), '',
  '# Results', '', para(4), '', '![picture](dot.png)', '',
].join('\n');
for (const [path, bytes] of Object.entries({ 'probe.md': utf8(note), 'dot.png': Array.from(PNG) })) {
  await ipc.invoke('make_dir', { path: base });
  await ipc.invoke('write_file_bytes', { path: `${base}/${path}`, bytes });
}
const workspace = await app.openDesktopWorkspace(base);
const doc = await app.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: 'probe.md' }, { newTab: true });
await until(() => app.doc === doc && app.view, 5000);

test('Export as PDF: the dialog, then a paginated print; the print root is gone afterwards', async () => {
  app.prefs.pdfAuthor = '';
  const title = document.title;
  let afterprint = false;
  window.addEventListener('afterprint', () => { afterprint = true; }, { once: true });
  let pages = 0;
  const seen = new MutationObserver(() => {
    pages = Math.max(pages, document.querySelectorAll('#paged-print-root .pagedjs_page').length);
  });
  seen.observe(document.body, { childList: true, subtree: true });
  ok(app.run('export.pdf'), 'command ran');
  const dialog = await until(() => document.querySelector('.print-dialog'));
  equal(dialog.querySelector('.modal-title').textContent, 'Export PDF');
  dialog.querySelector('select').value = 'A5';
  const [author, header, footer] = dialog.querySelectorAll('input[type="text"]');
  equal(author.value, 'Li', 'the author field starts with the note\'s author');
  header.value = '${title} - ${author}';
  footer.value = '';
  const breakH1 = [...dialog.querySelectorAll('.print-dialog-check')].find((row) => row.textContent.includes('top-level heading'));
  breakH1.querySelector('input').checked = true;
  [...dialog.querySelectorAll('.modal-button')].find((b) => b.textContent === 'Export').click();
  await until(() => afterprint, 60000);
  seen.disconnect();
  equal(pages, 3, 'paginated pages');
  equal(app.prefs.pdfPageSize, 'A5');
  equal(app.prefs.pdfAuthor, 'Li', 'the author is kept as a preference');
  ok(!document.getElementById('paged-print-root'), 'print root removed');
  ok(!document.getElementById('paged-print-style'), 'print style removed');
  ok(!document.querySelector('style[data-pagedjs-inserted-styles]'), 'paginator styles removed');
  equal(document.title, title, 'title restored');
  // The operation is still closing the file when the page hears `afterprint`.
  await until(async () => {
    const first = await ipc.invoke('stat_file', { path: PRINT_TO });
    await new Promise((r) => setTimeout(r, 300));
    const second = await ipc.invoke('stat_file', { path: PRINT_TO });
    return first && second && first.size > 0 && first.size === second.size;
  }, 20000);
});
