// Printing a note through the real web view: the test build prints to the file named by
// VELK_TEST_PRINT_TO (as the print dialog's Print to File would); tests/e2e/print-pdf.sh
// reads the PDF back. Here: the paginated tree is made and taken down again.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/print-' + Date.now();
const utf8 = (text) => Array.from(new TextEncoder().encode(text));
const DOT_PNG = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII='), (c) => c.charCodeAt(0));
const para = (n) => Array.from({ length: n }, (_, i) => `Paragraph ${i + 1} of running text that fills the page with words.`).join('\n\n');
const note = [
  '---', 'title: Print Probe', 'author: Li', '---',
  '# Introduction', '', '[TOC]', '', para(1), '',
  '| Name | Value |', '| --- | --- |', '| alpha | 1 |', '| beta | 2 |', '',
  '```js', 'const answer = 42;', 'console.log(answer);', '```', '',
  '![dot](dot.png)', '', '$$', 'E = mc^2', '$$', '',
  '# Approach', '', para(6), '',
  '# Results', '', para(4), '',
].join('\n');
for (const [path, bytes] of Object.entries({ 'probe.md': utf8(note), 'dot.png': Array.from(DOT_PNG) })) {
  await ipc.invoke('make_dir', { path: base });
  await ipc.invoke('write_file_bytes', { path: `${base}/${path}`, bytes });
}
const workspace = await app.openDesktopWorkspace(base);
const doc = await app.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: 'probe.md' }, { newTab: true });
await until(() => app.doc === doc && app.view, 5000);

test('printing paginates into the print root and takes it down after printing', async () => {
  Object.assign(app.prefs, { pdfPageBreakH1: true, pdfHeader: '${title} - ${author}', pdfFooter: '', pdfPageSize: 'A5' });
  const title = document.title;
  let afterprint = false;
  window.addEventListener('afterprint', () => { afterprint = true; }, { once: true });
  let pages = 0;
  const seen = new MutationObserver(() => {
    pages = Math.max(pages, document.querySelectorAll('#paged-print-root .pagedjs_page').length);
  });
  seen.observe(document.body, { childList: true, subtree: true });
  await app.exports.print(app.exports.pagedSpec());
  seen.disconnect();
  ok(pages >= 3, `paginated into ${pages} pages`);
  await until(() => afterprint, 60000);
  ok(!document.getElementById('paged-print-root'), 'print root removed');
  ok(!document.getElementById('paged-print-style'), 'print style removed');
  ok(!document.querySelector('style[data-pagedjs-inserted-styles]'), 'paginator styles removed');
  equal(document.title, title, 'title restored');
});
