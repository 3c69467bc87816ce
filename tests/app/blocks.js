// Block widgets, formulas and diagrams in one real note in the web view, and
// the block engine's budget on a long note. Needs the debug editor factory.
const factory = window.velkApp?.debug?.createMarkdownEditor;

function mount(text, height = 800, beforeText = () => {}) {
  const parent = document.createElement('div');
  parent.style.cssText = `position:fixed;left:0;top:0;width:900px;height:${height}px;overflow:auto;background:#fff`;
  document.body.append(parent);
  const editor = factory(parent, {}, {}, {});
  beforeText();
  editor.setState(editor.createState(text));
  return { editor, parent, done: () => { editor.destroy(); parent.remove(); } };
}

const note = [
  '# Notes', '', '[toc]', '', '## Code', '', '```js', 'const answer = 42;', '```', '',
  '## Math', '', 'Inline $\\mathbb{R}^n$ here.', '', '$$', '\\int_0^1 x^2\\,dx = \\frac{1}{3}', '$$', '',
  '## Diagram', '', '```mermaid', 'graph TD', 'A[Start] --> B[End]', '```', '',
  '```flow', 'st=>start: Go', 'e=>end: Stop', 'st->e', '```', '', 'end',
].join('\n');

if (!factory) {
  console.warn('[blocks test] skipped: the page has no velkApp.debug.createMarkdownEditor hook yet');
} else {
  test('code, display and inline math, diagrams and a table of contents render in one note', async () => {
    const { editor, done } = mount(note);
    try {
      const dom = editor.view.contentDOM;
      await until(() => dom.querySelector('.md-code-header .md-code-lang'), 3000);
      equal(dom.querySelector('.md-code-header .md-code-lang').value, 'js', 'language field');
      await until(() => dom.querySelector('.md-toc .md-toc-item'), 3000);
      equal([...dom.querySelectorAll('.md-toc-item')].map((n) => n.textContent), ['Notes', 'Code', 'Math', 'Diagram'], 'toc');
      await until(() => dom.querySelector('.md-math-block .md-math-content svg'), 15000);
      await until(() => dom.querySelector('.md-math-inline .md-math-content svg'), 15000);
      ok(dom.querySelector('.md-diagram'), 'diagram widgets placed');
      editor.view.dispatch({ effects: editor.view.constructor.scrollIntoView(editor.view.state.doc.length, { y: 'end' }) });
      await until(() => dom.querySelectorAll('.md-diagram .md-diagram-body svg').length === 2, 20000);
      ok(!dom.querySelector('.md-diagram-error'), `diagram error: ${dom.querySelector('.md-diagram-error')?.textContent}`);
      ok(dom.querySelector('.md-diagram-toolbar .md-diagram-source'), 'diagram toolbar');
      // ℝ lives in a glyph range that loads on demand from the bundled assets.
      const glyph = dom.querySelector('.md-math-inline svg path[data-c="211D"]');
      ok(glyph && glyph.getAttribute('d').length > 10, 'the double-struck R was drawn from its loaded range');
      ok(location.protocol === 'app:', `page served from ${location.protocol}`);
      const remote = performance.getEntriesByType('resource').map((e) => e.name).filter((n) => /^https?:/.test(n));
      equal(remote, [], 'resources from the network');
    } finally {
      done();
    }
  });

  test('a 400,000-character note gets no full build; scrolling builds windows', async () => {
    const chunk = 'A paragraph of text that fills the note up to its size, line after line.\n\n```js\nlet x = 1;\n```\n\n';
    const text = chunk.repeat(Math.ceil(400000 / chunk.length));
    const stats = () => ({ ...window.__velkScrollStats });
    let before = {};
    const { editor, parent, done } = mount(text, 600, () => { before = stats(); });
    try {
      await new Promise((r) => setTimeout(r, 1200));
      const afterOpen = stats();
      equal(afterOpen.blockAll - (before.blockAll ?? 0), 0, 'full builds');
      const windowsBefore = afterOpen.blockWindow;
      editor.view.scrollDOM.scrollTop = editor.view.scrollDOM.scrollHeight / 2;
      parent.scrollTop = parent.scrollHeight / 2;
      await until(() => window.__velkScrollStats.blockWindow > windowsBefore, 5000);
      await until(() => editor.view.contentDOM.querySelector('.md-code-header'), 5000);
      equal(window.__velkScrollStats.blockAll - (before.blockAll ?? 0), 0, 'full builds after scrolling');
    } finally {
      done();
    }
  });
}
