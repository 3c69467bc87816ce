import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorState, Transaction } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { editorHostFacet, type EditorHost } from '../core/editor-host';
import { CodeHeaderWidget, filterLanguages, languageFieldWidth, PluginBlockWidget, runPluginHandler, TocWidget, tocLimit } from './widgets';
import { codeBlockHandlers } from './runtime';
import { inlineTitleField } from './inline-title';

const views: EditorView[] = [];
afterEach(() => {
  for (const view of views.splice(0)) view.destroy();
  document.body.replaceChildren();
});

function view(doc: string, host: EditorHost = {}, extensions = [] as never[]): { view: EditorView; events: string[] } {
  const events: string[] = [];
  // A detached view: happy-dom reports selection changes synchronously, which a focused,
  // attached view would take as a nested update.
  const v = new EditorView({
    state: EditorState.create({
      doc, extensions: [editorHostFacet.of(host), EditorView.updateListener.of((u) => {
        for (const tr of u.transactions) { const e = tr.annotation(Transaction.userEvent); if (e && tr.docChanged) events.push(e); }
      }), ...extensions],
    }),
  });
  views.push(v);
  return { view: v, events };
}

function header(v: EditorView, info = 'js title="a.js" {.x}', readOnly = false) {
  const widget = new CodeHeaderWidget({ from: 0, info, code: 'let a', readOnly, lineNumbers: false, wrap: true });
  const dom = widget.toDOM(v);
  document.body.append(dom);
  return dom;
}

const key = (target: Element, key: string) => target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));

describe('code header', () => {
  it('commits a typed language, keeping title and extra, as input.codelang', () => {
    const { view: v, events } = view('```js title="a.js" {.x}\nlet a\n```');
    const dom = header(v);
    const input = dom.querySelector<HTMLInputElement>('input.md-code-lang')!;
    expect(input.value).toBe('js');
    input.value = 'python extra words';
    input.dispatchEvent(new Event('input'));
    key(input, 'Enter');
    expect(v.state.doc.line(1).text).toBe('```python {.x} title="a.js"');
    expect(events).toEqual(['input.codelang']);
    expect(v.state.selection.main.head).toBe(v.state.doc.line(2).from);
  });

  it('filters the menu while typing and takes the active entry with Enter', () => {
    expect(filterLanguages('sc')).toEqual(['javascript', 'scss', 'typescript']);
    expect(filterLanguages('')).toHaveLength(42);
    const { view: v } = view('```\nx\n```');
    const input = header(v, '').querySelector<HTMLInputElement>('input.md-code-lang')!;
    input.value = 'rus';
    input.dispatchEvent(new Event('input'));
    expect([...document.querySelectorAll('.md-code-lang-item')].map((n) => n.textContent)).toEqual(['rust']);
    key(input, 'Enter');
    expect(v.state.doc.line(1).text).toBe('```rust');
    input.value = 'zzz';
    key(input, 'Escape');
    expect(input.value).toBe('');
  });

  it.each([['', 8], ['c', 4], ['typescript', 11], ['a-very-long-language-name', 18]])('sizes the language field for %j', (text, width) => {
    expect(languageFieldWidth(text)).toBe(width);
  });

  it('edits the title as input.codeTitle; Escape cancels', () => {
    const { view: v, events } = view('```js\nlet a\n```');
    const dom = header(v, 'js');
    const title = dom.querySelector<HTMLElement>('.md-code-title')!;
    expect(title.dataset.placeholder).toMatch(/Add title|添加标题/);
    title.click();
    let input = dom.querySelector<HTMLInputElement>('input.md-code-title-input')!;
    input.value = 'main.js';
    key(input, 'Escape');
    expect(v.state.doc.line(1).text).toBe('```js');
    title.click();
    input = dom.querySelector<HTMLInputElement>('input.md-code-title-input')!;
    input.value = 'say "hi".js';
    key(input, 'Enter');
    expect(v.state.doc.line(1).text).toBe('```js title="say \\"hi\\".js"');
    expect(events).toEqual(['input.codeTitle']);
  });

  it('toggles the code preferences through the host and shows "Copied" after copying', async () => {
    const setPreference = vi.fn();
    const { view: v } = view('```js\nlet a\n```', { setPreference });
    const dom = header(v, 'js');
    const lines = dom.querySelector<HTMLButtonElement>('.md-code-line-numbers')!;
    expect(lines.getAttribute('aria-pressed')).toBe('false');
    lines.click();
    dom.querySelector<HTMLButtonElement>('.md-code-wrap')!.click();
    expect(setPreference.mock.calls).toEqual([['codeBlockLineNumbers', true], ['codeBlockWrap', false]]);
    const copy = dom.querySelector<HTMLButtonElement>('.md-code-copy')!;
    copy.click();
    expect(copy.textContent).toMatch(/Copied|已复制/);
    expect(copy.classList.contains('is-copied')).toBe(true);
  });

  it('keeps the title read-only in a read-only editor', () => {
    const { view: v } = view('```js\nx\n```');
    const dom = header(v, 'js', true);
    dom.querySelector<HTMLElement>('.md-code-title')!.click();
    expect(dom.querySelector('input.md-code-title-input')).toBeNull();
    expect(dom.querySelector('.md-code-title')!.classList.contains('is-readonly')).toBe(true);
  });
});

describe('plugin blocks', () => {
  it.each([
    ['throws', () => { throw new Error('bad input'); }, '[chart] bad input'],
    ['rejects', () => Promise.reject(new Error('late failure')), '[chart] late failure'],
  ])('shows "[tag] message" when the handler %s', async (_name, handler, text) => {
    codeBlockHandlers().set('chart', handler);
    const block = document.createElement('div');
    await runPluginHandler('chart', 'data', block);
    expect(block.textContent).toBe(text);
    expect(block.classList.contains('md-plugin-block-error')).toBe(true);
    codeBlockHandlers().delete('chart');
  });

  it('passes the code and the editor mode to the handler inside the wrap', async () => {
    const seen: unknown[] = [];
    codeBlockHandlers().set('chart', (code, element, context) => { seen.push(code, context); element.textContent = 'drawn'; });
    const { view: v } = view('```chart\ndata\n```');
    const dom = new PluginBlockWidget('chart', 'data', 0, 16).toDOM(v);
    await Promise.resolve();
    expect(seen).toEqual(['data', { mode: 'editor' }]);
    expect(dom.dataset).toMatchObject({ pluginTag: 'chart', pluginFrom: '0', pluginTo: '16' });
    expect(dom.querySelector('.md-plugin-block')!.textContent).toBe('drawn');
    codeBlockHandlers().delete('chart');
  });
});

describe('table of contents', () => {
  it('indents by level relative to the lowest and notes when entries are cut', () => {
    const { view: v } = view('');
    const headings = Array.from({ length: tocLimit + 5 }, (_, i) => ({ level: i === 0 ? 2 : 3, text: `H${i}`, pos: 0 }));
    const dom = new TocWidget(headings).toDOM(v);
    const items = dom.querySelectorAll('.md-toc-item');
    expect(items[0].className).toBe('md-toc-item md-toc-h1');
    expect(items[1].className).toBe('md-toc-item md-toc-h2');
    expect(dom.querySelectorAll('.md-toc-inner')).toHaveLength(tocLimit);
    expect(dom.querySelector('.md-toc-note')!.textContent).toMatch(/600/);
    expect(new TocWidget([]).toDOM(v).textContent).toMatch(/Table of contents|目录/);
  });
});

describe('inline title', () => {
  it('commits a changed, non-blank title on blur and ignores blank ones', () => {
    const commitInlineTitle = vi.fn();
    const { view: v } = view('body', { inlineTitle: () => 'Old', commitInlineTitle }, [inlineTitleField as never]);
    document.body.append(v.dom);
    const area = v.dom.querySelector<HTMLTextAreaElement>('textarea.md-inline-title')!;
    expect(area.value).toBe('Old');
    area.value = '   ';
    area.dispatchEvent(new Event('blur'));
    area.value = 'New name';
    area.dispatchEvent(new Event('blur'));
    expect(commitInlineTitle.mock.calls).toEqual([['New name']]);
  });
});

describe('line-number gutter', () => {
  it('numbers only the first line of a block and no blank line when block bodies are skipped', async () => {
    const { markedState } = await import('../live-preview/test-support');
    const { numberedLine } = await import('./gutter');
    const s = markedState('text\n\n```js\na\nb\n```\n$$\nx\n$$\n| a |\n| - |\n| 1 |\n\nend');
    const numbered = Array.from({ length: s.doc.lines }, (_, i) => i + 1).filter((n) => numberedLine(s, n));
    expect(numbered).toEqual([1, 3, 7, 10, 14]);
  });
});

describe('table of contents refresh and front-matter tail', () => {
  it('lists a changed heading 400 ms after the last edit', async () => {
    vi.useFakeTimers();
    try {
      const { markdownSupport } = await import('../core/markdown-language');
      const { blockField, tocRefresher } = await import('./engine');
      const { revealedBlocks, tocField } = await import('./state');
      const { view: v } = view('[toc]\n\n# One\n', {}, [markdownSupport(), revealedBlocks, tocField, blockField, tocRefresher] as never[]);
      expect(v.state.field(tocField).map((h) => h.text)).toEqual(['One']);
      v.dispatch({ changes: { from: v.state.doc.length, insert: '## Two\n' }, userEvent: 'input.type' });
      vi.advanceTimersByTime(399);
      expect(v.state.field(tocField).map((h) => h.text)).toEqual(['One']);
      vi.advanceTimersByTime(1);
      expect(v.state.field(tocField).map((h) => h.text)).toEqual(['One', 'Two']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('starts the body when the tail below closing front matter is clicked', async () => {
    const { FrontMatterTailWidget } = await import('./widgets');
    const { view: v, events } = view('---\na: 1\n---');
    const tail = new FrontMatterTailWidget().toDOM(v);
    expect(tail.getAttribute('role')).toBe('textbox');
    tail.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(v.state.doc.toString()).toBe('---\na: 1\n---\n');
    expect(v.state.selection.main.head).toBe(v.state.doc.length);
    expect(events).toEqual(['input']);
  });
});
