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

  test('a diagram over the size bound shows its source under a notice; a small one beside it is drawn', async () => {
    // 2,001 edges of a flowchart: over 20,000 characters.
    const big = ['graph TD', ...Array.from({ length: 2001 }, (_, i) => `N${i}[Node ${i}] --> N${i + 1}`)].join('\n');
    const { editor, done } = mount(['Before', '', '```mermaid', big, '```', '', '```mermaid', 'graph TD', 'A[Small] --> B[Drawn]', '```', '', 'after'].join('\n'));
    try {
      const dom = editor.view.contentDOM;
      await until(() => dom.querySelector('.md-diagram-too-large'), 5000);
      const shown = dom.querySelector('.md-diagram-too-large');
      ok(/too large|过大/.test(shown.querySelector('.md-diagram-notice')?.textContent ?? ''), 'the notice says why');
      equal(shown.querySelector('.md-diagram-source-text')?.textContent, big, 'the whole source shown as text');
      ok(!shown.querySelector('svg') && !shown.classList.contains('md-diagram-pending'), 'not drawn, not pending');
      editor.view.dispatch({ effects: editor.view.constructor.scrollIntoView(editor.view.state.doc.length, { y: 'end' }) });
      await until(() => [...dom.querySelectorAll('.md-diagram .md-diagram-body svg')].length === 1, 20000);
      ok(/Drawn/.test(dom.querySelector('.md-diagram .md-diagram-body svg').textContent), 'the small diagram drawn');
    } finally {
      done();
    }
  });

  test('the formula popover writes the edited formula back; the source button reveals the block', async () => {
    const { editor, done } = mount('Intro\n\n$$\na+b\n$$\n\nafter');
    try {
      const view = editor.view;
      const dom = view.contentDOM;
      const block = await until(() => dom.querySelector('.md-math-block.md-math-has-edit'), 5000);
      block.querySelector('.md-math-edit-toggle').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      const input = await until(() => document.querySelector('.md-math-popover .md-math-popover-input'), 2000);
      equal(input.value, 'a+b', 'popover text');
      input.value = 'x^2 + \\frac';
      input.setSelectionRange(input.value.length, input.value.length);
      input.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true }));
      equal(input.value, 'x^2 + \\frac{}{}', 'snippet expanded');
      await until(() => document.querySelector('.md-math-popover-preview svg'), 10000);
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      equal(editor.text(), 'Intro\n\n$$\nx^2 + \\frac{}{}\n$$\n\nafter', 'applied');
      ok(!document.querySelector('.md-math-popover'), 'popover closed');
      const source = await until(() => dom.querySelector('.md-math-block .md-math-source-toggle'), 5000);
      source.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      await until(() => dom.querySelector('.cm-line.md-math-source') && dom.querySelector('.md-math-delim')
        && dom.querySelector('.md-math-preview'), 3000);
    } finally {
      done();
    }
  });

  test('a 400,000-character note gets no full build; scrolling builds windows', async () => {
    const chunk = 'A paragraph of text that fills the note up to its size, line after line.\n\n```js\nlet x = 1;\n```\n\n';
    const text = chunk.repeat(Math.ceil(400000 / chunk.length));
    const span = (view) => window.velkApp.debug.blocks.blockSpan(view);
    const { editor, done } = mount(text, 600);
    try {
      const view = editor.view;
      await new Promise((r) => setTimeout(r, 1200));
      const opened = span(view);
      ok(opened.count > 0, 'blocks near the top are drawn');
      ok(opened.to < 60000, `blocks built far beyond the visible part: up to ${opened.to} of ${text.length}`);
      const windowsBefore = window.__velkScrollStats.blockWindow;
      const middle = Math.floor(text.length / 2);
      view.dispatch({ effects: view.constructor.scrollIntoView(middle, { y: 'center' }) });
      await until(() => window.__velkScrollStats.blockWindow > windowsBefore, 15000);
      await until(() => span(view).to > middle, 15000);
      const scrolled = span(view);
      ok(scrolled.to < middle + 60000, `blocks built up to ${scrolled.to} after scrolling to ${middle}`);
      await until(() => view.contentDOM.querySelector('.md-code-header'), 15000);
    } finally {
      done();
    }
  });
}

if (factory) {
  test('a fenced block inside a callout stays inside the callout frame', async () => {
    const { editor, done } = mount('intro\n\n> [!note] Title\n> Body.\n> ```js\n> let x = 1;\n> ```\n> After.\n\nend', 600, () => {});
    try {
      const dom = editor.view.contentDOM;
      const code = await until(() => [...dom.querySelectorAll('.cm-line.md-code-line.md-alert')].length >= 2 && [...dom.querySelectorAll('.cm-line.md-code-line.md-alert')], 3000);
      const body = [...dom.querySelectorAll('.cm-line.md-alert')].find((line) => line.textContent === 'Body.');
      const bar = getComputedStyle(body).backgroundImage.split('),')[0];
      const bodyRect = body.getBoundingClientRect();
      let bottom = bodyRect.bottom;
      for (const line of code) {
        const style = getComputedStyle(line);
        const rect = line.getBoundingClientRect();
        ok(style.backgroundImage.startsWith(bar), `the callout's bar runs along the code: ${style.backgroundImage.slice(0, 80)}`);
        equal(Math.round(rect.left), Math.round(bodyRect.left), 'the code line starts at the callout edge');
        ok(Math.abs(rect.top - bottom) < 1, `no gap in the frame above ${line.textContent}`);
        bottom = rect.bottom;
      }
    } finally {
      done();
    }
  });
}

if (factory) {
  test('a callout title is edited in place and written on Enter', async () => {
    const { editor, done } = mount('intro\n\n> [!tip] Old **title**\n> Body.\n\nend', 600);
    try {
      const view = editor.view;
      editor.view.focus();
      const label = await until(() => view.contentDOM.querySelector('.md-alert-text-label strong') && view.contentDOM.querySelector('.md-alert-text-label'), 3000);
      label.click();
      const input = await until(() => view.contentDOM.querySelector('.md-alert-title-input'), 2000);
      equal(document.activeElement, input, 'the input has the focus');
      ok(input.getBoundingClientRect().width >= 72, 'the input is wide enough to type in');
      input.value = 'New [link](https://example.com)';
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      equal(view.state.doc.toString(), 'intro\n\n> [!tip] New [link](https://example.com)\n> Body.\n\nend', 'the title is written');
      equal(view.state.selection.main.head, view.state.doc.line(4).from + 2, 'the cursor is at the start of the body');
      await until(() => view.contentDOM.querySelector('.md-alert-text-label [data-href]'), 2000);
      ok(!view.contentDOM.querySelector('.md-alert-title-input'), 'the input is gone');
    } finally {
      done();
    }
  });
}
