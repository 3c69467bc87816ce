import '../editor/dom-test-support';
import { describe, expect, it } from 'vitest';
import { buildHtmlDocument } from './html';
import { testContext } from './test-support';

describe('buildHtmlDocument', () => {
  it('writes the page head, body and footer line by line', async () => {
    const html = await buildHtmlDocument('# Hi\n\ntext', testContext({ title: 'A <b> & "c"', bodyClass: 'theme-dark app-para-indent', bodyStyle: '--x: 1px' }), true);
    const lines = html.split('\n');
    expect(lines.slice(0, 7)).toEqual([
      '<!doctype html>', '<html lang="en">', '<head>', '<meta charset="utf-8">',
      '<meta name="viewport" content="width=device-width, initial-scale=1">', '<meta name="generator" content="Velk">',
      '<title>A &lt;b&gt; &amp; &quot;c&quot;</title>',
    ]);
    expect(lines[7]).toBe('<style>');
    expect(lines).toContain('#write{color:red}');
    expect(html).toContain('body{background:var(--bg-color,#fff);color:var(--text-color,#333);margin:0}');
    expect(html).toContain('<body class="velk-export theme-dark app-para-indent" style="--x: 1px">\n<div class="velk-export-content">\n<div id="write">');
    expect(html).toMatch(/<a href="https:[^"]+" target="_blank" rel="noopener"[^>]*>Made with Velk<\/a><\/footer>\n<\/body>\n<\/html>$/);
  });

  it('without styles and without plugin CSS has no style element', async () => {
    const html = await buildHtmlDocument('text', testContext({ bodyStyle: '' }), false);
    expect(html).not.toContain('<style');
    expect(html).toContain('<body class="velk-export theme-light">');
  });

  it('style text cannot close its element', async () => {
    const html = await buildHtmlDocument('text', testContext({ css: 'a{}</style><script>alert(1)</script>' }), true);
    expect(html.match(/<\/style/gi)).toHaveLength(1);
    const parsed = new DOMParser().parseFromString(html, 'text/html');
    expect(parsed.querySelector('script')).toBeNull();
    expect(parsed.querySelectorAll('style')).toHaveLength(1);
  });
});
