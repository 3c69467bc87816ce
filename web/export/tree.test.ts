import '../editor/dom-test-support';
import { describe, expect, it, vi } from 'vitest';
import { testContext } from './test-support';
import { buildHtmlDocument } from './html';
import { numberExportHeadings, renderExportTree } from './tree';

function numbered(html: string): string[] {
  const write = document.createElement('div');
  write.innerHTML = html;
  numberExportHeadings(write);
  return Array.from(write.querySelectorAll<HTMLElement>('h1,h2,h3,h4,h5,h6')).map((h) => `${h.dataset.number}|${h.textContent}`);
}

describe('heading numbers', () => {
  it.each([
    ['levels', '<h1>A</h1><h2>B</h2><h2>C</h2><h1>D</h1>', ['1|1 A', '1.1|1.1 B', '1.2|1.2 C', '2|2 D']],
    ['a section marker restarts', '<h1>A</h1><h2>B</h2><div class="velk-section" data-section="x"></div><h1>C</h1><h3>D</h3>',
      ['1|1 A', '1.1|1.1 B', '1|1 C', '1.0.1|1.0.1 D']],
    ['outer levels missing', '<h2>A</h2><h3>B</h3><h1>C</h1><h2>D</h2>', ['0.1|0.1 A', '0.1.1|0.1.1 B', '1|1 C', '1.1|1.1 D']],
  ])('%s', (_name, html, expected) => {
    expect(numbered(html)).toEqual(expected);
  });

  it('prefixes the table-of-contents links of numbered headings', () => {
    const write = document.createElement('div');
    write.innerHTML = '<p><a class="md-toc-inner" href="#b">B</a><a class="md-toc-inner" href="#zz">Z</a></p><h1 id="a">A</h1><h2 id="b">B</h2>';
    numberExportHeadings(write);
    expect(Array.from(write.querySelectorAll('a')).map((a) => a.textContent)).toEqual(['1.1 B', 'Z']);
    expect(write.querySelector('h2 > span.md-heading-number')?.textContent).toBe('1.1 ');
  });
});

describe('renderExportTree', () => {
  it('numbers headings from Markdown only when asked, and removes diagram sources', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const md = '# A\n\n## B\n\n```mermaid\ngraph TD; A-->B\n```\n';
    const plain = await renderExportTree(md, testContext());
    expect(plain.querySelector('h2')?.dataset.number).toBeUndefined();
    const withNumbers = await renderExportTree(md, testContext({ headingNumbers: true }));
    expect(withNumbers.querySelector('h2')?.dataset.number).toBe('1.1');
    expect(withNumbers.id).toBe('write');
    const diagram = withNumbers.querySelector('[data-diagram]');
    expect(diagram).not.toBeNull();
    expect(diagram!.hasAttribute('data-source')).toBe(false);
  });

  it('resolves relative images, leaves remote ones alone without embedding and unresolved ones as they were', async () => {
    const resolveImage = vi.fn((src: string) => (src === 'pic.png' ? 'data:image/png;base64,AAAA' : null));
    const write = await renderExportTree('![a](pic.png) ![b](https://example.com/x.png) ![c](missing.png)', testContext({ resolveImage }));
    expect(Array.from(write.querySelectorAll('img')).map((img) => img.getAttribute('src')))
      .toEqual(['data:image/png;base64,AAAA', 'https://example.com/x.png', 'missing.png']);
    expect(resolveImage).not.toHaveBeenCalledWith('https://example.com/x.png');
  });

  it('a plugin renderer failure leaves the code block; its style is collected once', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const pluginBlocks = new Map([
      ['chart', (source: string, el: HTMLElement) => { el.innerHTML = `<style>.c{color:blue}</style><b>${source.trim()}</b>`; }],
      ['broken', () => { throw new Error('boom'); }],
    ]);
    const md = '```chart\nhi\n```\n\n```broken\nx\n```\n';
    const html = await buildHtmlDocument(md, testContext(), false, { pluginBlocks });
    expect(html).toContain('<div class="md-plugin-block" contenteditable="false"><b>hi</b></div>');
    expect(html).toMatch(/<pre[^>]*><code class="language-broken">x\n?<\/code><\/pre>/);
    expect(html).toContain('<style>\n.c{color:blue}\n</style>');
    expect(html).not.toContain('color:red');
  });
});
