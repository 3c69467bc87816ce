import { describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import {
  fenceCache, fenceKey, formulaCache, formulaKey, loadMathEngine, MAX_TYPESET_CHARS, renderFormula, renderMathFence, SerialQueue, typesetAll,
  typesetFormula, typingQuiet, TYPING_QUIET_MS,
} from './render';
import { editInDocumentPos, expandSnippet, formulaSource, insertSnippet } from './popover';

describe('formula rendering', () => {
  it('caches inline and display forms of the same formula under different keys', async () => {
    const inline = await renderFormula('x^2', false);
    const display = await renderFormula('x^2', true);
    expect(inline).toContain('<svg');
    expect(formulaCache.rendered.get(formulaKey('x^2', false))).toBe(inline);
    expect(formulaCache.rendered.get(formulaKey('x^2', true))).toBe(display);
    expect([formulaKey('x^2', false), formulaKey('x^2', true)]).toEqual(['Ix^2', 'Dx^2']);
  });

  it('remembers a failure and rejects the same formula again without rendering it', async () => {
    await expect(renderFormula('\\frac{a', true)).rejects.toThrow(/brace/i);
    expect(formulaCache.failed.get('D\\frac{a')).toMatch(/brace/i);
    formulaCache.failed.set('D\\frac{a', 'stored message');
    await expect(renderFormula('\\frac{a', true)).rejects.toThrow('stored message');
  });

  it('renders glyph ranges loaded from the bundled font assets, each SVG with its own glyph paths', async () => {
    const markup = await renderFormula('\\mathbb{R} \\mathfrak{g}', false);
    expect(markup).toContain('<path');
    expect(markup).not.toContain('<use');
  });

  it('fails a formula whose glyph range is missing from the assets, naming the range', async () => {
    const engine = await loadMathEngine();
    const names = engine.fontRangeNames();
    expect(names).toContain('script');
    const full = new Map(names.map((name) => [name, () => Promise.resolve()] as const));
    full.delete('script');
    engine.setFontRanges(full);
    try {
      await expect(renderFormula('\\mathscr{L}', true)).rejects.toThrow(/"script"/);
    } finally {
      engine.setFontRanges();
    }
  });

  it('renders AsciiMath and MathML fences under their own keys', async () => {
    const ascii = await renderMathFence('asciimath', 'sum_(i=1)^n i', true);
    expect(ascii).toContain('<svg');
    expect(fenceCache.rendered.has(fenceKey('asciimath', 'sum_(i=1)^n i', true))).toBe(true);
    expect(await renderMathFence('mathml', '<math><mi>y</mi></math>', false)).toContain('<svg');
  });

  it('strips script from formula markup', async () => {
    const markup = await renderFormula('\\href{javascript:alert(1)}{x}', false);
    expect(markup).not.toMatch(/href="javascript:/i);
    expect(markup).toContain("<path");
  });

  it('typesets an element: pending text first, then the SVG; failures keep the text with the error class', async () => {
    const element = document.createElement('span');
    await new Promise<void>((done) => {
      typesetFormula(element, 'a+b_{1}', false, done);
      expect(element.classList.contains('md-math-pending')).toBe(true);
      expect(element.textContent).toBe('a+b_{1}');
    });
    expect(element.querySelector('svg')).not.toBeNull();
    const root = document.createElement('div');
    root.innerHTML = '<span data-math="x" data-display="true"></span><span data-math="\\frac{"></span>';
    await typesetAll(root);
    const [good, bad] = root.querySelectorAll('span');
    expect(good.querySelector('svg')).not.toBeNull();
    expect(bad.classList.contains('md-math-error')).toBe(true);
    expect(bad.title).not.toBe('');
  });

  it('shows a formula over the size bound as its source with a notice, without typesetting it', async () => {
    const tex = 'x+'.repeat(MAX_TYPESET_CHARS / 2 + 1);
    const element = document.createElement('div');
    let done = false;
    typesetFormula(element, tex, true, () => (done = true));
    expect(done).toBe(true);
    expect(element.classList.contains('md-math-too-large')).toBe(true);
    expect(element.querySelector('.md-math-notice')!.textContent).toMatch(/too long/);
    expect(element.querySelector('.md-math-source-text')!.textContent).toBe(tex);
    await expect(renderFormula(tex, false)).rejects.toThrow(/too long/);
    await expect(renderMathFence('asciimath', tex, true)).rejects.toThrow(/too long/);
    expect(formulaCache.failed.has(formulaKey(tex, false))).toBe(false);
  });

  it('waits for a pause in typing before typesetting', async () => {
    vi.useFakeTimers();
    try {
      let ready = false;
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
      const first = typingQuiet().then(() => (ready = true));
      await vi.advanceTimersByTimeAsync(TYPING_QUIET_MS - 50);
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'b' }));
      await vi.advanceTimersByTimeAsync(TYPING_QUIET_MS - 50);
      expect(ready).toBe(false);
      await vi.advanceTimersByTimeAsync(100);
      await first;
      expect(ready).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it('runs queued tasks one at a time in order, past failures', async () => {
    const queue = new SerialQueue();
    const order: string[] = [];
    const task = (name: string, ms: number, fail = false) => () => new Promise<string>((resolve, reject) => setTimeout(() => {
      order.push(name);
      if (fail) reject(new Error(name)); else resolve(name);
    }, ms));
    const results = await Promise.allSettled([queue.run(task('a', 30)), queue.run(task('b', 1, true)), queue.run(task('c', 1))]);
    expect(order).toEqual(['a', 'b', 'c']);
    expect(results.map((r) => r.status)).toEqual(['fulfilled', 'rejected', 'fulfilled']);
  });
});

describe('formula popover', () => {
  it.each([
    ['frac', 'a \\frac', 7, 'a \\frac{}{}', 8],
    ['case-insensitive', '\\SQRT', 5, '\\sqrt{}', 6],
    ['sin with its space', '\\sin', 4, '\\sin ', 5],
  ])('expands the %s snippet', (_name, text, caret, expected, expectedCaret) => {
    expect(expandSnippet(text, caret)).toEqual({ text: expected, caret: expectedCaret });
  });

  it('leaves unknown commands alone and inserts palette text at the selection', () => {
    expect(expandSnippet('\\alpha', 6)).toBeNull();
    expect(insertSnippet('ab', 1, 1, '^{$}')).toEqual({ text: 'a^{}b', caret: 3 });
  });

  it.each([
    ['$x$ stays single', { from: 0, to: 3, delimiter: 1, display: false }, '$x$', ' y ', '$y$'],
    ['\\(x\\) comes back as $$', { from: 0, to: 5, delimiter: 2, display: false }, '\\(x\\)', 'y', '$$y$$'],
    ['a \\[ block becomes $$ lines', { from: 0, to: 7, delimiter: 2, display: true }, '\\[\nx\n\\]', 'y', '$$\ny\n$$'],
    ['a math fence keeps its fences', { from: 0, to: 13, delimiter: 0, display: true }, '```math\nx\n```', 'y', '```math\ny\n```'],
  ])('applies: %s', (_name, target, original, text, expected) => {
    expect(formulaSource(text, target, original)).toBe(expected);
  });

  it('puts the cursor into the source for "Edit in document"', () => {
    const view = new EditorView({ state: EditorState.create({ doc: 'a $x$ b\n$$\nq\n$$' }) });
    expect(editInDocumentPos(view, { from: 2, to: 5, delimiter: 1, display: false })).toBe(3);
    expect(editInDocumentPos(view, { from: 8, to: 15, delimiter: 2, display: true })).toBe(11);
    view.destroy();
  });
});
