// Paginating notes longer than a page in the real web view, on A5 and A4: every piece of text
// is printed once, on a page, never beside it. The note holds what the paginator used to get
// wrong: a paragraph whose every line starts with a link (a page ending there took the rest of
// the note), a paragraph repeating the same words between code spans (a page starting inside
// them printed the text since their first time again), and a code block taller than a page.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/print-pages-' + Date.now();
const n3 = (i) => String(i).padStart(3, '0');
const range = (count) => Array.from({ length: count }, (_, i) => n3(i + 1));
const links = range(60).map((i) => `[${'x'.repeat(30)}L${i}](#links)`);
const spans = range(60).map((i) => `\`c${i}\``);
const lines = range(80).map((i) => `line ${i} of a code block taller than a page`);
const PHRASE = 'then the same few words again and again, the words between the code spans being all alike, line after line';
const note = [
  '# Long note', '',
  '## Links', '', links.join(' '), '',
  '## Repeats', '', spans.join(` ${PHRASE}, `), '',
  '## Code', '', '```text', ...lines, '```', '',
  'The end.', '',
].join('\n');
await ipc.invoke('make_dir', { path: base });
await ipc.invoke('write_file_bytes', { path: `${base}/long.md`, bytes: Array.from(new TextEncoder().encode(note)) });
const workspace = await app.openDesktopWorkspace(base);
const doc = await app.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: 'long.md' }, { newTab: true });
await until(() => app.doc === doc && app.view, 5000);

/** Paginates the note on `size` and answers what stood on the pages when the print dialog would open. */
async function paginate(size) {
  app.prefs.pdfPageSize = size;
  const warnings = [];
  const warn = console.warn;
  const print = window.print;
  let seen = null;
  console.warn = (...args) => { warnings.push(args.map(String).join(' ')); warn.apply(console, args); };
  window.print = () => {
    const pages = [...document.querySelectorAll('#paged-print-root .pagedjs_page')];
    const beside = [];
    const texts = pages.map((page) => {
      const content = page.querySelector('.pagedjs_page_content');
      const box = content.getBoundingClientRect();
      const walker = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
      for (let text = walker.nextNode(); text; text = walker.nextNode()) {
        const r = document.createRange();
        r.selectNodeContents(text);
        for (const line of r.getClientRects()) {
          if (line.width > 0 && (line.left >= box.right + 1 || line.top >= box.bottom + 1)) beside.push(`page ${page.dataset.pageNumber}: ${text.data.trim().slice(0, 40)}`);
        }
      }
      return content.textContent;
    });
    seen = { pages: texts, beside };
  };
  try {
    await app.exports.print(app.exports.pagedSpec());
  } finally {
    window.print = print;
    console.warn = warn;
    window.dispatchEvent(new Event('afterprint'));
  }
  return { ...seen, warnings };
}

const count = (text, part) => text.split(part).length - 1;

for (const size of ['A5', 'A4']) {
  test(`a long note on ${size}: every link, code span and code line printed once, nothing beside a page`, async () => {
    const { pages, beside, warnings } = await paginate(size);
    ok(pages && pages.length > 3, `paginated (${pages && pages.length} pages)`);
    equal(warnings.filter((w) => w.includes('legacy print')), [], 'no fallback to the simpler print');
    equal(beside.slice(0, 5), [], 'no text beside a page');
    const all = pages.join('');
    const wrong = [
      ...range(60).map((i) => `L${i}`),
      ...range(60).map((i) => `c${i}`),
      ...range(80).map((i) => `line ${i} `),
    ].filter((part) => count(all, part) !== 1);
    equal(wrong.slice(0, 10), [], 'printed other than once');
    equal(count(all, PHRASE), 59, 'the repeated words');
    ok(pages[pages.length - 1].includes('The end.'), 'the last page ends the note');
    ok(!document.getElementById('paged-print-root'), 'print root removed');
  });
}
