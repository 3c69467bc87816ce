import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { describe, expect, it, vi } from 'vitest';
import { Editor } from './editor';
import * as t from './text';

describe('paths and links', () => {
  it.each([
    ['a\\b\\c.md', 'a/b/c.md'], ['//a///b//', 'a/b'], ['/', ''], ['plain', 'plain'],
  ])('normalizePath(%j) = %j', (input, output) => expect(t.normalizePath(input)).toBe(output));

  it.each([
    [' ./notes/a.md#Head ', 'notes/a'], ['a\\b', 'a/b'], ['Cafe\u0301', 'Café'], ['x.MD', 'x'],
  ])('getLinkpath(%j) = %j', (input, output) => expect(t.getLinkpath(input)).toBe(output));

  it('splits, strips and resolves headings', () => {
    expect(t.parseLinktext('a#b#c')).toEqual({ path: 'a', subpath: '#b#c' });
    expect(t.stripHeading('## **Big** Title ##')).toBe('big title');
    expect(t.stripHeadingForLink('My  Title')).toBe('my%20title');
    const headings = [{ heading: 'One', level: 1, position: 1 }, { heading: 'Two', level: 2, position: 2 }, { heading: 'Three', level: 1, position: 3 }];
    expect(t.resolveSubpath({ headings }, '#one')).toMatchObject({ type: 'heading', current: headings[0], next: headings[2] });
    expect(t.resolveSubpath({ headings }, '#none')).toBeNull();
  });
});

describe('front matter and tags', () => {
  it('finds the block and reads aliases and tags', () => {
    const text = '---\naliases: a, b\ntags: x y,#z\n---\nbody';
    const info = t.getFrontMatterInfo(text);
    expect(info).toMatchObject({ exists: true, frontmatter: 'aliases: a, b\ntags: x y,#z\n' });
    expect(text.slice(info.contentStart)).toBe('body');
    expect(t.getFrontMatterInfo('---\nno end').exists).toBe(false);
    const fm = t.parseYaml(info.frontmatter) as Record<string, unknown>;
    expect(t.parseFrontMatterAliases(fm)).toEqual(['a', 'b']);
    expect(t.parseFrontMatterTags(fm)).toEqual(['#x', '#y', '#z']);
    expect(t.parseFrontMatterTags({ tag: ['one'] })).toEqual(['#one']);
    expect(t.getAllTags({ tags: [{ tag: '#body' }], frontmatter: { tags: 'fm' } })).toEqual(['#body', '#fm']);
    expect(t.getAllTags(null)).toBeNull();
  });

  it('YAML failures answer empty values and log', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(t.parseYaml('a: [')).toEqual({});
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(typeof t.stringifyYaml(cyclic)).toBe('string');
    expect(error.mock.calls[0]?.[0]).toBe('[obsidian] parseYaml');
    error.mockRestore();
  });
});

describe('search', () => {
  it.each([
    ['fuzzy in order', t.prepareFuzzySearch('AbC'), 'xaxbxc', { score: 1, matches: [[1, 2], [3, 4], [5, 6]] }],
    ['fuzzy out of order', t.prepareFuzzySearch('ca'), 'abc', null],
    ['simple substring', t.prepareSimpleSearch('Lo W'), 'hello world', { score: 3, matches: [[3, 7]] }],
    ['simple miss', t.prepareSimpleSearch('zz'), 'hello', null],
  ])('%s', (_name, search, text, result) => expect(search(text)).toEqual(result));
});

describe('HTML', () => {
  it.each([
    ['<h2>Title</h2><p>One <strong>bold</strong> <em>it</em> <del>gone</del></p>', '## Title\n\nOne **bold** *it* ~~gone~~'],
    ['<p>a<br>b</p><hr><p><code>x</code></p>', 'a\nb\n\n---\n\n`x`'],
    ['<pre><code class="language-js">let a;\n</code></pre>', '```js\nlet a;\n```'],
    ['<ul><li>one</li><li>two</li></ul><ol><li>x</li><li>y</li></ol>', '- one\n- two\n\n1. x\n2. y'],
    ['<blockquote><p>q</p></blockquote><p><a href="u">l</a> <img src="i.png" alt="p"></p>', '> q\n\n[l](u) ![p](i.png)'],
    ['<p>a</p><p></p><p></p><p>b</p>', 'a\n\nb'],
  ])('htmlToMarkdown(%j)', (html, md) => expect(t.htmlToMarkdown(html)).toBe(md));

  it.each([
    ['<script>window.__x=1</script><p>ok</p>', 'script'],
    ['<img src=x onerror="window.__x=1">', '[onerror]'],
    ['<a href="javascript:window.__x=1">x</a>', 'a[href^="javascript"]'],
    ['<iframe srcdoc="<script>1</script>"></iframe>', 'iframe'],
    ['<object data="x.swf"></object><embed src="x.swf">', 'object, embed'],
    ['<style>body{display:none}</style>', 'style'],
  ])('sanitizeHTMLToDom drops the hostile part of %j', (html, selector) => {
    const fragment = t.sanitizeHTMLToDom(html);
    expect(fragment.querySelector(selector)).toBeNull();
  });
});

describe('helpers', () => {
  it('debounce runs once after the last call and cancels; throttle runs once per wait', () => {
    vi.useFakeTimers();
    const fn = vi.fn();
    const d = t.debounce(fn, 100, true);
    d(1);
    vi.advanceTimersByTime(50);
    d(2);
    vi.advanceTimersByTime(99);
    expect(fn).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(fn).toHaveBeenCalledWith(2);
    d(3).cancel();
    vi.advanceTimersByTime(200);
    expect(fn).toHaveBeenCalledTimes(1);
    const th = vi.fn();
    const throttled = t.throttle(th, 100);
    throttled();
    throttled();
    vi.advanceTimersByTime(100);
    throttled();
    expect(th).toHaveBeenCalledTimes(2);
    vi.useRealTimers();
  });

  it('bytes round-trip through base64 and hex; sortBy orders both ways', () => {
    const bytes = new Uint8Array([0, 15, 255]).buffer;
    expect(t.arrayBufferToHex(bytes)).toBe('000fff');
    expect([...new Uint8Array(t.hexToArrayBuffer('000fff'))]).toEqual([0, 15, 255]);
    expect([...new Uint8Array(t.base64ToArrayBuffer(t.arrayBufferToBase64(bytes)))]).toEqual([0, 15, 255]);
    expect(t.sortBy([{ n: 2 }, { n: 1 }], 'n').map((x) => x.n)).toEqual([1, 2]);
    expect(t.sortBy([1, 3, 2], (x) => x, 'desc')).toEqual([3, 2, 1]);
  });
});

describe('editor adapter', () => {
  const editorOf = (doc: string, cursor = 0) => {
    const view = new EditorView({ state: EditorState.create({ doc, selection: { anchor: cursor } }) });
    return { view, editor: new Editor(() => view) };
  };

  it.each([[0, 'one'], [1, 'two'], [2, 'three'], [3, ''], [-1, ''], [1.5, '']])('getLine(%d) = %j (0-based)', (n, text) => {
    expect(editorOf('one\ntwo\nthree').editor.getLine(n)).toBe(text);
  });

  it('reads the cursor line, edits ranges and clamps positions', () => {
    const { editor, view } = editorOf('one\ntwo\nthree', 5);
    expect(editor.getCursor()).toEqual({ line: 1, ch: 1 });
    expect(editor.getLine(editor.getCursor().line)).toBe('two');
    editor.replaceRange('X', { line: 1, ch: 0 }, { line: 1, ch: 3 });
    editor.setLine(2, 'end');
    expect(editor.getValue()).toBe('one\nX\nend');
    editor.setCursor(10, 99);
    expect(editor.getCursor()).toEqual({ line: 2, ch: 3 });
    editor.setSelection({ line: 0, ch: 0 }, { line: 0, ch: 3 });
    expect([editor.getSelection(), editor.somethingSelected()]).toEqual(['one', true]);
    editor.replaceSelection('1');
    expect([editor.lineCount(), editor.lastLine(), editor.getValue()]).toEqual([3, 2, '1\nX\nend']);
    editor.transaction({ changes: [{ from: { line: 0, ch: 0 }, text: '>' }], selection: { from: { line: 0, ch: 0 } } });
    expect(editor.getRange({ line: 0, ch: 0 }, { line: 0, ch: 2 })).toBe('>1');
    expect(editor.offsetToPos(editor.posToOffset({ line: 2, ch: 1 }))).toEqual({ line: 2, ch: 1 });
    expect(editor.cm).toBe(view);
    expect(new Editor().getLine(0)).toBe('');
  });
});
