import '../dom-test-support';
import { describe, expect, it, vi } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { markdownSupport } from '../core/markdown-language';
import { htmlToMarkdown, unwrapRedirect } from './html-to-markdown';
import { calloutPasteText, copyFlavours, handlePaste, OWN_HTML_MARKER } from './paste';
import { stripTracking, tidyPastedText } from './tidy';

describe('tidying pasted text', () => {
  it.each([
    ['https://x.org/a?utm_source=n&id=3#top', 'https://x.org/a?id=3#top'],
    ['https://x.org/a?utm_source=n&fbclid=1', 'https://x.org/a'],
    ['https://x.org/a?%55TM_medium=x&spm=1&k=v', 'https://x.org/a?k=v'],
    ['https://x.org/a?q=1', 'https://x.org/a?q=1'],
  ])('%s', (url, expected) => expect(stripTracking(url)).toBe(expected));

  it('cleans line breaks, colour codes, zero-width and no-break spaces, trailing blanks and blank runs', () => {
    const text = 'see (https://x.org/?gclid=9) \r\n\u001b[31mred\u001b[0m\u200b\u00a0x \t\n\n\n\n\nend';
    expect(tidyPastedText(text)).toBe('see (https://x.org/)\nred x\n\nend');
  });
});

describe('htmlToMarkdown', () => {
  it.each([
    ['drops scripts and styles with their content', '<p>a</p><script>alert(1)</script><style>p{}</style><p>b</p>', 'a\n\nb'],
    ['takes the real address of lazy images and drops placeholders',
      '<img src="data:image/gif;base64,R0" data-src="https://x.org/p.png" alt="P"><img class="lazy-placeholder" src="https://x.org/q.png">',
      '![P](https://x.org/p.png)'],
    ['keeps known players, turns other frames into links',
      '<iframe src="//player.bilibili.com/player.html?bvid=1"></iframe><iframe src="http://evil.example/x"></iframe>',
      '<iframe src="https://player.bilibili.com/player.html?bvid=1" title="视频" allowfullscreen="true" loading="lazy"></iframe>\n\n[视频](https://evil.example/x)'],
    ['removes page chrome and hidden parts', '<div><button>Copy</button><span style="display: none">x</span>text</div>', 'text'],
    ['unwraps redirect links', '<a href="https://link.zhihu.com/?target=https%3A%2F%2Fexample.org%2F">e</a>', '[e](https://example.org/)'],
    ['makes big styled paragraphs headings, shifting the levels to start at 2',
      '<p style="font-size: 26px">Title</p><h4>Sub</h4><p>Body text.</p>', '## Title\n\n#### Sub\n\nBody text.'],
    ['writes our dialect marks, math and fenced code',
      '<p><mark>m</mark> <u>u</u> H<sub>2</sub> x<sup>2</sup> <span data-math="a^2"></span></p><pre><code class="language-js">let a = 1;\n</code></pre>',
      '==m== <u>u</u> H~2~ x^2^ $a^2$\n\n```js\nlet a = 1;\n```'],
    ['writes GitHub tables', '<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>', '| A | B |\n| --- | --- |\n| 1 | 2 |'],
    ['writes no-break spaces as spaces',
      '<p>one&nbsp;two<span class="Apple-converted-space">&nbsp;</span>three \u00a0<b>bold</b></p><pre><code>a&nbsp;&nbsp;b\n</code></pre><table><tr><th>A&nbsp;B</th></tr><tr><td>&nbsp;</td></tr></table>',
      'one two three  **bold**\n\n```\na  b\n```\n\n| A B |\n| --- |\n|   |'],
  ])('%s', (_name, html, expected) => expect(htmlToMarkdown(html)).toBe(expected));

  it('accepts only http(s) targets from redirect wrappers', () => {
    expect(unwrapRedirect('https://link.zhihu.com/?target=javascript%3Aalert(1)')).toBeNull();
    expect(unwrapRedirect('https://other.org/?target=https%3A%2F%2Fa.org')).toBeNull();
  });
});

function liveView(doc: string, anchor = doc.length, head = anchor): EditorView {
  const state = EditorState.create({ doc, selection: EditorSelection.single(anchor, head), extensions: [markdownSupport()] });
  return new EditorView({ state, parent: document.body });
}

const paste = (view: EditorView, input: { text?: string; html?: string; files?: File[] }, tidy = true, onFiles?: () => boolean) =>
  handlePaste(view, { text: input.text ?? '', html: input.html ?? '', files: input.files ?? [] }, { live: true, tidy, onFiles });

describe('handlePaste', () => {
  it('tidies text, or leaves it when tidying is off', () => {
    const view = liveView('');
    expect(paste(view, { text: 'a\n\n\n\n\n\nb' })).toBe(true);
    expect(view.state.doc.toString()).toBe('a\n\nb\n');
    const plain = liveView('');
    expect(paste(plain, { text: 'a\n\n\n\n\n\nb\n' }, false)).toBe(false);
  });

  it('ends a two-line paste in the middle of a line with a line break', () => {
    const view = liveView('abcd', 2);
    expect(paste(view, { text: 'x\ny' })).toBe(true);
    expect(view.state.doc.toString()).toBe('abx\ny\ncd');
  });

  it('writes spreadsheet cells inside a callout with the quote prefix on every line', () => {
    const doc = '> [!note] Title\n> ';
    const view = liveView(doc);
    expect(paste(view, { text: 'a\tb\n1\t2\n' })).toBe(true);
    const lines = view.state.doc.toString().split('\n').slice(1);
    expect(lines.slice(0, 3).every((l) => l.startsWith('> |'))).toBe(true);
    expect(lines[0]).toBe('> | a   | b   |');
  });

  it('pastes our own copy back as the same Markdown', () => {
    const source = '**bold** and [[link|alias]]\n\n- item';
    const { text, html } = copyFlavours(source);
    expect(html?.startsWith(OWN_HTML_MARKER)).toBe(true);
    const view = liveView('');
    if (!paste(view, { text, html: html ?? '' })) view.dispatch({ changes: { from: 0, insert: text } });
    expect(view.state.doc.toString()).toBe(source + '\n');
  });

  it('converts foreign HTML, makes a URL over a selection a link, and hands images to the file store', () => {
    const view = liveView('');
    expect(paste(view, { text: 'Hello', html: '<p><strong>Hello</strong></p>' })).toBe(true);
    expect(view.state.doc.toString()).toBe('**Hello**');
    const linked = liveView('see docs here', 4, 8);
    expect(paste(linked, { text: 'https://x.org/d' })).toBe(true);
    expect(linked.state.doc.toString()).toBe('see [docs](https://x.org/d) here');
    const onFiles = vi.fn(() => true);
    expect(paste(liveView(''), { files: [new File(['x'], 'a.png', { type: 'image/png' })] }, true, onFiles)).toBe(true);
    expect(onFiles).toHaveBeenCalledTimes(1);
  });

  it('leaves pastes inside code to the browser', () => {
    const view = liveView('```\ncode\n```', 6);
    expect(paste(view, { text: 'a\n\n\n\nb', html: '<b>x</b>' })).toBe(false);
  });
});

describe('pasting into a callout', () => {
  it('squeezes blank runs and continues the callout after the text', () => {
    expect(calloutPasteText('\n\none\n\n\ntwo\n\n', '> ', '>')).toBe(' one\n>\n> two\n> ');
  });
});
