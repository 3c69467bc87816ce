import './dom-test-support';
import { describe, expect, it, vi } from 'vitest';
import MarkdownIt from 'markdown-it';
import footnotePlugin from 'markdown-it-footnote';
import type { Tree } from '@lezer/common';
import {
  createMarkdownRenderer, emojiForShortcode, findLinks, keepFootnoteTailLinear, renderMarkdownInline, renderMarkdownToHtml, renderMarkdownWithProcessors,
  renderPluginCodeBlocks, sanitizeHtml,
} from './markdown-renderer';
import { dialectParser } from './markdown-dialect';
import { calloutHeadRe, calloutKind } from '../markdown/syntax';
import { runPrepasses } from './render-prepasses';
import { highlightCode, preloadCodeLanguages } from './code-highlight';

const html = (markdown: string, options = {}) => renderMarkdownToHtml(markdown, options).trim();
const icon = (inner: string) => `<svg class="md-alert-icon" xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">${inner}</svg>`;

describe('rendered constructs', () => {
  it.each([
    // highlights
    ['a==b==c', '<p>a<mark>b</mark>c</p>'],
    ['==🔴 red==', '<p><mark class="md-mark md-mark-red" style="background-color:rgba(239, 68, 68, 0.30)"> red</mark></p>'],
    ['==⚪\uFE0Fw==', '<p><mark class="md-mark md-mark-white" style="background-color:rgba(255, 255, 255, 0.60);color:#1f2937">w</mark></p>'],
    // math
    ['$x<y$ and $5 and $6', '<p><span class="md-math-inline" data-math="x<y" data-display="false">x&lt;y</span> and $5 and $6</p>'],
    ['\\(a\\) \\(\\)', '<p><span class="md-math-inline" data-math="a" data-display="false">a</span> ()</p>'],
    ['$$x$$', '<div class="md-math-block" data-math="x" data-display="true">x</div>'],
    ['$$ $$\na\nb$$', '<div class="md-math-block" data-math="a\nb" data-display="true">a\nb</div>'],
    ['$$ a\nb\nc $$\nafter', '<div class="md-math-block" data-math="a\nb\nc" data-display="true">a\nb\nc</div>\n<p>after</p>'],
    ['\\[\n\\alpha\n\\]', '<div class="md-math-block" data-math="\\alpha" data-display="true">\\alpha</div>'],
    ['$$a$$ and $$b$$', '<p><span class="md-math-inline" data-math="a" data-display="false">a</span> and <span class="md-math-inline" data-math="b" data-display="false">b</span></p>'],
    ['text\n$$\nx\n$$', '<p>text</p>\n<div class="md-math-block" data-math="x" data-display="true">x</div>'],
    ['```math\n  E=mc^2\n```', '<div class="md-math-block" data-math="E=mc^2" data-display="true">E=mc^2</div>'],
    // headings, setext, thematic breaks
    ['# A\n# A\n## !!!', '<h1 id="a">A</h1>\n<h1 id="a-1">A</h1>\n<h2 id="heading">!!!</h2>'],
    ['# `code` Title', '<h1 id="code-title"><code>code</code> Title</h1>'],
    ['a\n==', '<p>a<br>\n==</p>'],
    ['a\n===', '<h1 id="a">a</h1>'],
    ['a\n--', '<h2 id="a">a</h2>'],
    ['- - -', '<hr>'],
    // table of contents
    ['## B\n### C\n\n[toc]', '<h2 id="b">B</h2>\n<h3 id="c">C</h3>\n<div class="md-toc"><p class="md-toc-content"><span class="md-toc-item md-toc-h1"><a class="md-toc-inner" href="#b">B</a></span><span class="md-toc-item md-toc-h2"><a class="md-toc-inner" href="#c">C</a></span></p></div>'],
    ['[TOC]', '<div class="md-toc"></div>'],
    // footnotes and sidenotes
    ['a[^1]\n\n[^1]: n', '<p>a<sup class="footnote-ref"><a href="#fn1" id="fnref1">[1]</a></sup></p>\n<hr class="footnotes-sep">\n<section class="footnotes">\n<ol class="footnotes-list">\n<li id="fn1" class="footnote-item"><p>n <a href="#fnref1" class="footnote-backref">↩︎</a></p>\n</li>\n</ol>\n</section>'],
    ['x^2^ a ^[side *b*] c ^[two]', '<p>x<sup>2</sup> a <label class="md-sidenote-ref">1</label><span class="md-sidenote">side <em>b</em></span> c <label class="md-sidenote-ref">2</label><span class="md-sidenote">two</span></p>'],
    ['H~2~O', '<p>H<sub>2</sub>O</p>'],
    // front matter
    ['---\na: 1\n---\n# H', '<h1 id="h">H</h1>'],
    ['---\na: 1\n...\ntext', '<p>text</p>'],
    ['---\nno close', '<hr>\n<p>no close</p>'],
    // emphasis
    ['**[中文]**', '<p><strong>[中文]</strong></p>'],
    ['*[中文]*', '<p><em>[中文]</em></p>'],
    ['**[abc]**', '<p><strong>[abc]</strong></p>'],
    ['**重要。**的', '<p><strong>重要。</strong>的</p>'],
    ['中文*强调*中文', '<p>中文<em>强调</em>中文</p>'],
    ['snake_case_name', '<p>snake_case_name</p>'],
    ['中文**强调**', '<p>中文<strong>强调</strong></p>'],
    ['中*', '<p>中*</p>'],
    // callouts
    ['> [!tip]- Title\n> body', `<blockquote class="md-alert md-alert-tip md-alert-name-tip md-callout-folded" style="--md-alert-color:#00bfa5">\n<p class="md-alert-text-container"><span class="md-alert-text md-alert-text-tip" style="color:var(--md-alert-color,#00bfa5)">${icon('<path d="M8.5 14.5A2.5 2.5 0 0 0 11 12c0-1.38-.5-2-1-3-1.07-2.14 0-5.5 3-7 .5 2.5 2 4.9 4 6.5 2 1.6 3 3.5 3 5.5a7 7 0 1 1-14 0c0-1.15.43-2.29 1-3a2.5 2.5 0 0 0 2.5 2.5z"></path>')}Title</span></p>\n<p>body</p>\n</blockquote>`],
    ['> [!unknown]', `<blockquote class="md-alert md-alert-unknown md-alert-name-unknown" style="--md-alert-color:#8a8f98">\n<p class="md-alert-text-container"><span class="md-alert-text md-alert-text-unknown" style="color:var(--md-alert-color,#8a8f98)">${icon('<path d="M12 20h9"></path><path d="M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4Z"></path>')}Unknown</span></p>\n</blockquote>`],
    ['> [!]', '<blockquote>\n<p>[!]</p>\n</blockquote>'],
    // images
    ['![cat|center|300](a.png)', '<p><span class="md-image-figure is-center" style="display:flex;flex-direction:column;align-items:center;width:fit-content;max-width:100%;margin:4px auto 10px"><img src="a.png" alt="cat" width="300"><span class="md-image-caption">cat</span></span></p>'],
    ['![a|b](x.png)', '<p><img src="x.png" alt="a|b"></p>'],
    ['![c|right|nocap](my pic.png)', '<p><span class="md-image-figure is-right" style="display:flex;flex-direction:column;align-items:flex-end;width:fit-content;max-width:100%;margin:4px 0 10px auto"><img src="my%20pic.png" alt="c"></span></p>'],
    ['`![a](b c)`', '<p><code>![a](b c)</code></p>'],
    ['<!-- velk-caption -->\n\n![a|cap](1.png) ![b](2.png) ![[3.png|c|200]]', '<p><span class="md-image-figure is-center" style="display:flex;flex-direction:column;align-items:center;width:fit-content;max-width:100%;margin:4px auto 10px"><img src="1.png" alt="a"><span class="md-image-caption">图 1 · a</span></span> <img src="2.png" alt="b"> <span class="md-image-figure is-center" style="display:flex;flex-direction:column;align-items:center;width:fit-content;max-width:100%;margin:4px auto 10px"><img src="3.png" alt="c" width="200"><span class="md-image-caption">图 2 · c</span></span></p>'],
    // galleries
    ['<!-- velk-gallery columns=3 fit=cover -->\n![a|200](1.png)\n![[2.png]]\n<!-- /velk-gallery -->\nnext', '<div class="md-image-gallery is-cover" style="--gallery-columns:3;--gallery-gap:8px;--gallery-fit:cover;--gallery-height:180px;--gallery-align:start">\n<span class="md-image-gallery-cell"><img src="1.png" alt="a" width="200"></span>\n<span class="md-image-gallery-cell"><img src="2.png" alt=""></span>\n</div>\n<p>next</p>'],
    ['<!-- velk-gallery -->\n![a](1.png)', '<p><img src="1.png" alt="a"></p>'],
    // code
    ['```JS title="a.js"\nlet a\n```', '<div class="md-code-block"><div class="md-code-block-title">a.js</div><pre class="md-fences cm-s-inner" lang="js"><code class="language-js">let a</code></pre></div>'],
    ['```\nplain <b>\n```', '<pre class="md-fences cm-s-inner"><code>plain &lt;b&gt;</code></pre>'],
    ['```mermaid\ngraph TD\n```', '<div class="md-diagram" data-diagram="mermaid" data-source="graph%20TD%0A"></div>'],
    ['```\nsequenceDiagram\n```', '<div class="md-diagram" data-diagram="mermaid" data-source="sequenceDiagram%0A"></div>'],
    // tables
    ['| a | b |\n| :--- | --- : |\n| 1 | 2 |', '<table>\n<thead>\n<tr>\n<th style="text-align:left">a</th>\n<th style="text-align:right">b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td style="text-align:left">1</td>\n<td style="text-align:right">2</td>\n</tr>\n</tbody>\n</table>'],
    // tasks and emoji
    ['- [ ] t\n- [x] d', '<ul class="contains-task-list">\n<li class="task-list-item enabled"><input class="task-list-item-checkbox" type="checkbox"> t</li>\n<li class="task-list-item enabled"><input class="task-list-item-checkbox" checked="" type="checkbox"> d</li>\n</ul>'],
    [':smile: :-)', '<p>😄 😃</p>'],
    // comments, block ids, sections
    ['a %%hidden%% b', '<p>a  b</p>'],
    ['%%\nhidden\n%%\nshown', '<p>shown</p>'],
    ['%%\nnever closed', '<p>%%<br>\nnever closed</p>'],
    ['text ^abc-1', '<p>text</p>'],
    ['text ^id x', '<p>text ^id x</p>'],
    ['a\n\n    $$\n    x\n    $$', '<p>a</p>\n<pre><code>$$\nx\n$$\n</code></pre>'],
    ['<!-- SECTION: Appendix -->', '<div class="velk-section" data-section="appendix" style="height:0;margin:0;padding:0;overflow:hidden;visibility:hidden"></div>'],
    // links
    ['[f](file:///tmp/a.md) [j](javascript:alert(1))', '<p><a href="file:///tmp/a.md">f</a> [j](javascript:alert(1))</p>'],
    ['see https://example.com', '<p>see <a href="https://example.com">https://example.com</a></p>'],
  ])('%j', (markdown, expected) => {
    expect(html(markdown)).toBe(expected);
  });
});

describe('callout bodies without `>`', () => {
  it.each([
    ['> [!note] T\nbody line', '> [!note] T\n> body line'],
    ['> [!note] T\n> a\nb\n\nafter', '> [!note] T\n> a\n> b\n\nafter'],
    ['p\n> [!tip]\n> q\r\nr', 'p\n> [!tip]\n> q\r\n> r'],
    ['  > [!tip]\n  x\n```\n> [!tip]\ny\n```', '  > [!tip]\n>   x\n```\n> [!tip]\ny\n```'],
    ['> [!tip]\n \t\nz', '> [!tip]\n \t\nz'],
    ['> quote\nlazy', '> quote\nlazy'],
  ])('%j', (markdown, expected) => {
    expect(runPrepasses(markdown)).toBe(expected);
  });
});

describe('render options', () => {

  it('joins soft breaks with a space, or nothing next to CJK text', () => {
    expect(html('中文\n中文\nEnglish\nwords', { softBreaks: 'space' })).toBe('<p>中文中文English words</p>');
  });

  it('shows front matter as a block when asked', () => {
    expect(html('---\na: <1>\n---\nx', { frontMatter: true })).toBe('<pre class="md-meta-block">a: &lt;1&gt;\n</pre>\n<p>x</p>');
  });

  it('resolves wiki links, embeds and image URLs', () => {
    const resolveLink = (path: string) => (path === 'note' ? { path: 'notes/note.md' } : path === 'pic.png' ? { path: 'img/pic.png' } : null);
    const out = html('[[note#Head|Alias]] [[a/b.md#x#y]] ![[doc]] ![[pic.png|cat|300]] ![p](q.png)', {
      resolveLink, sourcePath: () => 'notes/today.md', resolveUrl: (src: string) => `/assets/${src}`,
    });
    expect(out).toBe('<p><a class="internal-link" data-href="note#Head" href="#" aria-label="note#Head">Alias</a>'
      + ' <a class="internal-link is-unresolved" data-href="a/b.md#x#y" href="#" aria-label="a/b.md#x#y">b › x › y</a>'
      + ' <span class="internal-embed is-unresolved" src="doc"><span class="internal-embed-hint">doc</span></span>'
      + ' <span class="md-image-figure is-center" style="display:flex;flex-direction:column;align-items:center;width:fit-content;max-width:100%;margin:4px auto 10px"><img src="/assets/../img/pic.png" alt="cat" width="300"><span class="md-image-caption">cat</span></span>'
      + ' <img src="/assets/q.png" alt="p"></p>');
  });

  it('writes numbered sidenotes at the end in footnote mode', () => {
    expect(html('a ^[one] b ^[two *x*]', { sidenotes: 'footnote' })).toBe('<p>a <sup class="md-sidenote-footnote-ref" id="sn-ref-1"><a href="#sn-1">[1]</a></sup>'
      + ' b <sup class="md-sidenote-footnote-ref" id="sn-ref-2"><a href="#sn-2">[2]</a></sup></p>\n<hr class="footnotes-sep">\n'
      + '<section class="footnotes md-sidenote-notes"><ol class="footnotes-list"><li id="sn-1" class="footnote-item">one</li>'
      + '<li id="sn-2" class="footnote-item">two <em>x</em></li></ol></section>');
    // The mode belongs to the call: the next one without it renders in the margin.
    expect(html('a ^[one]')).toBe('<p>a <label class="md-sidenote-ref">1</label><span class="md-sidenote">one</span></p>');
  });

  it('shows margin-labelled footnotes as sidenotes in margin mode, numbering the other footnotes without them', () => {
    const text = 'a[^mn-m] b[^x] c[^y-r] d[^z]\n\n[^mn-m]: margin *m*\n[^x]: ex\n[^y-r]: right\n[^z]: zed';
    const out = html(text);
    expect(out).toContain('a<label class="md-sidenote-ref is-margin">•</label><span class="md-sidenote is-margin">margin <em>m</em></span>');
    expect(out).toContain('c<label class="md-sidenote-ref">1</label><span class="md-sidenote">right</span>');
    expect(out).toContain('b<sup class="footnote-ref"><a href="#fn1" id="fnref1">[1]</a></sup>');
    expect(out).toContain('d<sup class="footnote-ref"><a href="#fn2" id="fnref2">[2]</a></sup>');
    expect(out.match(/<li id="fn\d+" class="footnote-item"><p>(\w+)/g)?.map((li) => li.slice(-3))).toEqual(['>ex', 'zed']);
    expect(out).not.toContain('margin <em>m</em> <a');
    expect(html(text, { sidenotes: 'footnote' })).toContain('a<sup class="footnote-ref"><a href="#fn1" id="fnref1">[1]</a></sup>');
  });

  it('numbers HTML sidenote spans with the other sidenotes, margin notes with a bullet', () => {
    const text = 'a ^[one] b <span class="sidenote left">two <b>x</b></span> c <span class="sidenote margin-note">m</span> <span class="plain">p</span>';
    expect(html(text)).toBe('<p>a <label class="md-sidenote-ref">1</label><span class="md-sidenote">one</span>'
      + ' b <label class="md-sidenote-ref">2</label><span class="sidenote left">two <b>x</b></span>'
      + ' c <label class="md-sidenote-ref is-margin">•</label><span class="sidenote margin-note">m</span> <span class="plain">p</span></p>');
    expect(html('a <span class="sidenote">two <b>x</b></span>', { sidenotes: 'footnote' })).toBe('<p>a <sup class="md-sidenote-footnote-ref" id="sn-ref-1"><a href="#sn-1">[1]</a></sup></p>\n'
      + '<hr class="footnotes-sep">\n<section class="footnotes md-sidenote-notes"><ol class="footnotes-list"><li id="sn-1" class="footnote-item">two <b>x</b></li></ol></section>');
  });

  it('renders inline Markdown without a paragraph', () => {
    expect(renderMarkdownInline('**b** $x$ <img src=x onerror=alert(1)>')).toBe('<strong>b</strong> <span class="md-math-inline" data-math="x" data-display="false">x</span> <img src="x">');
  });

  it('highlights code once the language is loaded', async () => {
    expect(highlightCode('const a = "x"', 'ts')).toBe('const a = &quot;x&quot;');
    await preloadCodeLanguages('text\n  ```ts {x}\ncode\n```');
    expect(highlightCode('const a = "x"', 'ts')).toBe('<span class="cm-keyword">const</span> <span class="cm-def">a</span> <span class="cm-operator">=</span> <span class="cm-string">&quot;x&quot;</span>');
    expect(html('```ts\nlet b\n```')).toBe('<pre class="md-fences cm-s-inner" lang="ts"><code class="language-ts"><span class="cm-keyword">let</span> <span class="cm-def">b</span></code></pre>');
  });

  it('highlights languages of the grammar catalogue, including legacy modes', async () => {
    await preloadCodeLanguages('```python\n```\n```shell\n```');
    expect(highlightCode('def f(): pass', 'python')).toContain('<span class="cm-keyword">def</span>');
    expect(highlightCode('echo "hi"', 'shell')).toContain('<span class="cm-string">&quot;hi&quot;</span>');
    expect(highlightCode('x', 'no-such-language')).toBe('x');
  });

  it('finds bare links as the renderer does', () => {
    expect(findLinks('a https://example.org/x, and mailto:me@x.org')).toEqual([
      { index: 2, lastIndex: 23, url: 'https://example.org/x' },
      { index: 29, lastIndex: 44, url: 'mailto:me@x.org' },
    ]);
  });

  it('keeps footnotes in reference order at the end, after the body', () => {
    const out = html('a[^b] c[^a]\n\n[^a]: first *def*\n[^b]: second\n\n> [!note]\n\nend');
    expect(out.indexOf('<p>end</p>')).toBeLessThan(out.indexOf('footnotes-sep'));
    expect(out.indexOf('second')).toBeLessThan(out.indexOf('first'));
    expect(out).toContain('<li id="fn2" class="footnote-item"><p>first <em>def</em> <a href="#fnref2" class="footnote-backref">↩︎</a></p>');
  });

  it('renders footnotes exactly as the stock plugin does with the linear tail rule', () => {
    const text = 'a[^x] b[^y] ^[inline]\n\n> q[^x]\n\n[^y]: why\n    more\n[^x]: ex *em*\n\n- end[^z]\n\n[^z]: zed';
    const stock = new MarkdownIt().use(footnotePlugin);
    const linear = new MarkdownIt().use(footnotePlugin);
    keepFootnoteTailLinear(linear);
    expect(linear.render(text)).toBe(stock.render(text));
    expect(linear.render('no notes')).toBe('<p>no notes</p>\n');
  });

  it('reads an empty or broken sidenote as no sidenote', () => {
    expect(html('a ^[] b')).not.toContain('md-sidenote');
    expect(html('a ^[x\ny] b')).not.toContain('md-sidenote');
  });

  it('looks shortcodes up in the emoji table', () => {
    expect(emojiForShortcode('smile')).toBe('😄');
    expect(emojiForShortcode('+1')).toBe('👍');
    expect(emojiForShortcode('no_such_emoji')).toBeNull();
    expect(emojiForShortcode('smile: :x')).toBeNull();
  });

  it('never throws on odd input', () => {
    const odd = ['', '\u0000', '[['.repeat(500), '$'.repeat(1000), '> '.repeat(200) + '[!x]', '```\n'.repeat(50), '^['.repeat(300), '\\('.repeat(300), '**['.repeat(300)];
    for (const text of odd) expect(() => renderMarkdownToHtml(text)).not.toThrow();
  });
});

describe('CommonMark link and image text', () => {
  it.each([
    ['a link title keeps its surrounding line breaks', "[foo]: /url '\ntitle\nline1\nline2\n'\n\n[foo]", '<p><a href="/url" title="\ntitle\nline1\nline2\n">foo</a></p>'],
    ['a nested image keeps its whole alt text', '![foo ![bar](/url)](/url2)', '<p><img src="/url2" alt="foo bar"></p>'],
    ['a link in an image keeps its text in the alt', '![foo [bar](/url)](/url2)', '<p><img src="/url2" alt="foo bar"></p>'],
  ])('%s', (_name, markdown, expected) => expect(html(markdown)).toBe(expected));
});

describe('deep nesting', () => {
  const indentedList = Array.from({ length: 300 }, (_, i) => `${'  '.repeat(i)}- item ${i}`).join('\n');
  it.each([
    ['10,000 list markers on one line', `${'- '.repeat(10000)}deep text`, 'deep text'],
    ['10,000 quote markers', `${'>'.repeat(10000)} deep text`, 'deep text'],
    ['10,000 spaced quote markers', `${'> '.repeat(10000)}deep text`, 'deep text'],
    ['300 indented list levels', indentedList, 'item 299'],
  ])('keeps the text past the nesting limit and what follows it: %s', (_name, nested, deepest) => {
    const out = html(`${nested}\n\nafter the nest\n`);
    expect(out).toContain(deepest);
    expect(out).toContain('<p>after the nest</p>');
  });
});

describe('code-block processors', () => {
  it('hands code to the processor of its language and keeps other blocks', async () => {
    const seen: string[] = [];
    const out = await renderMarkdownWithProcessors('```Chart\nx <1>\n```\n\n```js\ny\n```', {
      sourcePath: () => 'a.md',
      codeBlockProcessors: [{
        language: 'chart',
        fn: async (source, el, ctx) => {
          seen.push(source, ctx.sourcePath);
          await Promise.resolve();
          el.innerHTML = '<b>drawn</b><img src=x onerror="alert(1)"><style>body{display:none}</style>';
        },
      }],
    });
    expect(seen).toEqual(['x <1>', 'a.md']);
    expect(out.trim()).toBe('<div class="block-language-chart"><b>drawn</b><img src="x"></div>\n<pre class="md-fences cm-s-inner" lang="js"><code class="language-js">y</code></pre>');
  });

  it('logs a failing processor and leaves its div empty', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const out = await renderMarkdownWithProcessors('```bad\nx\n```', { codeBlockProcessors: [{ language: 'bad', fn: () => { throw new Error('boom'); } }] });
    expect(out.trim()).toBe('<div class="block-language-bad"></div>');
    expect(error).toHaveBeenCalledWith('[render] codeProcessor', 'bad', expect.any(Error));
    error.mockRestore();
  });

  it('lets plugin handlers replace blocks on export and gathers their styles once', async () => {
    const root = document.createElement('div');
    root.innerHTML = '<pre><code class="language-card">a</code></pre><pre><code class="language-card">b</code></pre><pre><code class="language-fail">c</code></pre>';
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await renderPluginCodeBlocks(root, new Map([
      ['card', (source: string, el: HTMLElement) => { el.innerHTML = `<i>${source}</i><style>.x{}</style>`; }],
      ['fail', async () => { throw new Error('no'); }],
    ]));
    error.mockRestore();
    expect(root.innerHTML).toBe('<div class="md-plugin-block" contenteditable="false"><i>a</i></div><div class="md-plugin-block" contenteditable="false"><i>b</i></div>'
      + '<pre><code class="language-fail">c</code></pre><style data-velk-sdk-css="">.x{}</style>');
  });
});

describe('hostile HTML in notes', () => {
  it.each([
    ['<img src=x onerror=alert(1)>', '<img src="x">'],
    ['<script>alert(1)</script>text', 'text'],
    ['<style>body{display:none}</style>after', 'after'],
    ['<svg><style>*{}</style></svg>', '<svg></svg>'],
    ['<a href="javascript:alert(1)">x</a>', '<a>x</a>'],
    ['<a href="JaVaScRiPt:alert(1)" target="_blank">x</a>', '<a target="_blank">x</a>'],
    ['<iframe src="//x.com/v"></iframe>', '<iframe src="https://x.com/v" sandbox="allow-scripts allow-same-origin allow-popups allow-presentation"></iframe>'],
    ['<iframe data-src="https://x.com/e" sandbox=""></iframe>', '<iframe data-src="https://x.com/e" sandbox="allow-scripts allow-same-origin allow-popups allow-presentation" src="https://x.com/e"></iframe>'],
    ['<iframe src="http://x.com"></iframe>ok', 'ok'],
    ['<iframe srcdoc="<script>1</script>"></iframe>ok', 'ok'],
    ['<form action="https://x"><input name=a></form>', '<form action="https://x"><input name="a"></form>'],
    ['<details><summary>s</summary><kbd>k</kbd><font color="red">f</font></details>', '<details><summary>s</summary><kbd>k</kbd><font color="red">f</font></details>'],
    ['<video src="blob:x" controls poster="p.png"></video>', '<video src="blob:x" controls="" poster="p.png"></video>'],
    ['<img src="file:///a.png"><img src="velk-x:y">', '<img src="file:///a.png"><img>'],
  ])('%j', (input, expected) => {
    expect(sanitizeHtml(input)).toBe(expected);
  });

  it('keeps hostile HTML in a note from running while rendering', () => {
    const spy = vi.fn();
    (window as unknown as { __hit: () => void }).__hit = spy;
    const out = html('<div onclick="__hit()"><img src=x onerror="__hit()"></div>\n\n> <details open ontoggle="__hit()">\n\n[x](javascript:__hit())');
    const host = document.createElement('div');
    host.innerHTML = out;
    document.body.appendChild(host);
    host.querySelector('div')?.dispatchEvent(new Event('click'));
    host.remove();
    const attributes = Array.from(host.querySelectorAll('*')).flatMap((el) => Array.from(el.attributes));
    expect(attributes.filter((a) => /^on/i.test(a.name) || /javascript:/i.test(a.value))).toEqual([]);
    expect(host.querySelector('details')).not.toBeNull();
    expect(spy).not.toHaveBeenCalled();
  });
});

// ---------------------------------------------------------------------------
// Both readers must see the same structure.

function lezerOutline(text: string): string[] {
  const tree: Tree = dialectParser.parse(text);
  const out: string[] = [];
  tree.iterate({
    enter(node) {
      const name = node.name;
      const heading = /^(?:ATX|Setext)Heading(\d)$/.exec(name);
      if (heading) {
        const raw = text.slice(node.from, node.to).split('\n')[0].replace(/^#+\s*|\s*#*$/g, '');
        out.push(`h${heading[1]}:${raw.trim()}`);
      } else if (name === 'BulletList') out.push('ul');
      else if (name === 'OrderedList') out.push('ol');
      else if (name === 'ListItem') out.push('li');
      else if (name === 'FencedCode') {
        const info = node.node.getChild('CodeInfo');
        out.push(`code:${info ? text.slice(info.from, info.to).split(/\s/)[0].toLowerCase() : ''}`);
      } else if (name === 'BlockMath') out.push('math');
      else if (name === 'InlineMath') out.push('imath');
      else if (name === 'Highlight') out.push('mark');
      else if (name === 'Sidenote') out.push('sidenote');
      else if (name === 'FootnoteReference') out.push('fnref');
      else if (name === 'Table') out.push('table');
      else if (name === 'FrontMatter') out.push('frontmatter');
      else if (name === 'Emphasis' || name === 'StrongEmphasis') out.push(name === 'Emphasis' ? 'em' : 'strong');
      else if (name === 'Blockquote') {
        const para = node.node.getChild('Paragraph');
        const m = para ? calloutHeadRe.exec(text.slice(para.from, para.to)) : null;
        const kind = m ? calloutKind(m[1]) : null;
        out.push(kind ? `callout:${kind.kind}` : 'quote');
      } else if (name === 'FootnoteDefinition') return false;
      return undefined;
    },
  });
  return out;
}

function markdownItOutline(text: string): string[] {
  const md = createMarkdownRenderer({}, 'margin');
  const tokens = md.parse(runPrepasses(text), {});
  const out: string[] = [];
  const visit = (list: ReturnType<typeof md.parse>) => {
    for (const t of list) {
      if (t.type === 'footnote_block_open') return;
      if (t.type === 'heading_open') out.push(`${t.tag}:${list[list.indexOf(t) + 1].content}`);
      else if (t.type === 'bullet_list_open') out.push('ul');
      else if (t.type === 'ordered_list_open') out.push('ol');
      else if (t.type === 'list_item_open') out.push('li');
      else if (t.type === 'fence') out.push(`code:${t.info.trim().split(/\s/)[0].toLowerCase()}`);
      else if (t.type === 'math_block') out.push('math');
      else if (t.type === 'math_inline') out.push('imath');
      else if (t.type === 'mark_open') out.push('mark');
      else if (t.type === 'sidenote') out.push('sidenote');
      else if (t.type === 'footnote_ref') out.push('fnref');
      else if (t.type === 'table_open') out.push('table');
      else if (t.type === 'front_matter') out.push('frontmatter');
      else if (t.type === 'em_open') out.push('em');
      else if (t.type === 'strong_open') out.push('strong');
      else if (t.type === 'blockquote_open') {
        const kind = /md-alert-(\S+)/.exec(t.attrGet('class')?.toString() ?? '');
        out.push(kind ? `callout:${kind[1]}` : 'quote');
      }
      if (t.children) visit(t.children);
    }
  };
  visit(tokens);
  return out;
}

describe('the editor parser and the renderer read alike', () => {
  it.each([
    '# Title\n\nSetext\n===\n\n### Third ###',
    '- a\n- b\n  1. c\n  2. d\n\n* [ ] task\n* [x] done',
    '```js\ncode\n```\n\n~~~ Python extra\nx\n~~~\n\n```\nplain\n```',
    '$$\n\\int x\n$$\n\ntext $a$ and \\(b\\) and $$c$$ but $5 and $6',
    '\\[\nx\n\\]\n\n> $$\n> y\n> $$',
    '\\[citation needed] says who\n\n# Next\n\n- item\n\n\\[\ny\n\\]',
    '> [!warning] Careful\n> body\n\n> [!faq]-\n> q\n\n> [!my kind] t\n\n> plain quote\n\n> [!]',
    'a==b== ==*c*== *e* **s** **[中文]** **重要。**的 中文*强调*中文',
    'x[^1] and ^[side]\n\n[^1]: the note',
    '---\ntitle: t\n---\n\n| a | b |\n| :-- | --: |\n| 1 | 2 |',
    '---\nnot *front* matter\n\n# after',
    '---\ntitle: t\n...\n# after',
    `---\na: ${'x'.repeat(70000)}\n---\n# after`,
    '1. one\n\n   ```sh\n   ls\n   ```\n2. two\n   $$\n   m\n   $$',
    '> quote with\n> - list\n> - items\n>\n> ## heading',
  ])('%j', (text) => {
    const seen = lezerOutline(text);
    expect(seen.length).toBeGreaterThan(1);
    expect(markdownItOutline(text)).toEqual(seen);
  });
});
