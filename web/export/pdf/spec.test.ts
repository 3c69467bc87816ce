import { describe, expect, it } from 'vitest';
import { buildDefaultPreferences } from '../../prefs/preferences';
import { frontMatterData } from '../context';
import { clampMargin, cssMargin, cssString, marginBoxContent, pagedSpec, pdfChrome, pdfYaml, type ChromeNote } from './spec';
import { pagedPageCss, rewriteWriteSelector } from './styles';

const NOW = new Date(2024, 2, 5);

function note(text: string, title = 'Plan'): ChromeNote {
  return { title, text, frontMatter: frontMatterData(text) };
}

function prefs(overrides: Partial<ReturnType<typeof buildDefaultPreferences>> = {}) {
  return { ...buildDefaultPreferences('en'), ...overrides };
}

describe('running header and footer', () => {
  it.each([
    {
      name: 'empty footer, override off: page numbers',
      text: '# A\n', prefs: {},
      header: '', headerSpecified: false, footer: '', footerSpecified: false,
    },
    {
      name: 'front-matter footer given empty (override on): no footer box',
      text: '---\nfooter:\n---\n', prefs: { pdfYamlOverride: true, pdfFooter: 'p ${pageNo}' },
      header: '', headerSpecified: false, footer: '', footerSpecified: true,
    },
    {
      name: 'front matter is ignored while the override is off',
      text: '---\nfooter: theirs\nheader: theirs\n---\n', prefs: { pdfFooter: 'mine' },
      header: '', headerSpecified: false, footer: 'mine', footerSpecified: true,
    },
    {
      name: 'author from the note when the preference is empty',
      text: '---\nauthor: Li\n---\n', prefs: { pdfHeader: '${title} - ${author}' },
      header: 'Plan - Li', headerSpecified: true, footer: '', footerSpecified: false,
    },
    {
      name: 'the preference author wins over the note without the override',
      text: '---\nauthor: Li\n---\n', prefs: { pdfHeader: '${author}', pdfAuthor: 'Wu' },
      header: 'Wu', headerSpecified: true, footer: '', footerSpecified: false,
    },
    {
      name: 'an empty front-matter author under the override',
      text: '---\nauthor: ""\n---\n', prefs: { pdfHeader: '${title} - ${author}', pdfAuthor: 'Wu', pdfYamlOverride: true },
      header: 'Plan - ', headerSpecified: true, footer: '', footerSpecified: false,
    },
    {
      name: 'a folded footer joins its lines with a space',
      text: '---\nfooter: >\n  first part\n  second part\n\n---\n', prefs: { pdfYamlOverride: true },
      header: '', headerSpecified: false, footer: 'first part second part', footerSpecified: true,
    },
    {
      name: 'a literal header keeps its line breaks; dates and unknown names',
      text: '---\nheader: |\n    one\n      two\nschool: MIT\n---\n', prefs: { pdfYamlOverride: true, pdfFooter: '${cn_date} ${date} ${school} ${nope}' },
      header: 'one\n  two', headerSpecified: true, footer: '2024年3月5日 2024-03-05 MIT ${nope}', footerSpecified: true,
    },
  ])('$name', ({ name: _name, text, prefs: p, ...expected }) => {
    expect(pdfChrome(note(text), prefs(p), NOW)).toEqual(expected);
  });

  it('page placeholders become counters, literal text quoted strings', () => {
    const chrome = pdfChrome(note('# A'), prefs({ pdfFooter: 'Page ${pageNo} of ${totalPages}' }), NOW);
    expect(marginBoxContent(chrome.footer)).toBe('"Page " counter(page) " of " counter(pages)');
  });

  it('front-matter values cannot smuggle page counters or close the CSS string', () => {
    const text = '---\nfooter: "x\\"; } body { display: none } @page { x: \\""\n---\n';
    const chrome = pdfChrome(note(text, 'T\uE000'), prefs({ pdfYamlOverride: true, pdfHeader: '${title}' }), NOW);
    expect(marginBoxContent(chrome.header)).toBe('"T"');
    const css = pagedPageCss({ ...pagedSpec(note(text), prefs({ pdfYamlOverride: true }), NOW) });
    const box = /@bottom-center \{ content: (.*?); font:/.exec(css)![1]!;
    expect(box).toBe(cssString(chrome.footer));
    expect(box.startsWith('"') && box.endsWith('"')).toBe(true);
    expect(box.slice(1, -1)).not.toMatch(/(^|[^\\])"/);
  });
});

describe('pdfYaml', () => {
  it('reads only the text block of the first 4000 characters, else the parsed front matter', () => {
    expect(pdfYaml("---\nheader: 'quoted'\nauthor: Li\n---\n", null)).toEqual({ header: 'quoted', author: 'Li' });
    const long = `---\nx: ${'a'.repeat(4100)}\nfooter: late\n---\n`;
    expect(pdfYaml(long, { footer: ['a', 'b'], author: null })).toEqual({ footer: 'a, b', author: '' });
    expect(pdfYaml('---\r\nfooter: crlf\r\n...\r\n', null)).toEqual({ footer: 'crlf' });
    expect(pdfYaml('no front matter', null)).toEqual({});
  });

  it.each([
    ['header: "say \\"hi\\""', 'say "hi"'],
    ["header: 'it''s'", "it's"],
    ['header: Plan # draft', 'Plan'],
    ['header: |\n  one\n  two', 'one\ntwo'],
    ['header: >-\n  one\n  two', 'one two'],
    ['header: [a, b]', 'a, b'],
    ['header: ~', ''],
  ])('reads the YAML value %s', (line, expected) => {
    expect(pdfYaml(`---\n${line}\nauthor: Li\n---\nbody`, null)).toEqual({ header: expected, author: 'Li' });
  });
});

describe('page spec', () => {
  it.each([
    [60, 50], [-3, 0], ['x', 0], ['12.6', 13], [Number.NaN, 0], [null, 0],
  ])('margin %j is saved as %j', (typed, saved) => {
    expect(clampMargin(typed)).toBe(saved);
  });

  it('takes paper, margins and options from the preferences', () => {
    const spec = pagedSpec(note('# A'), prefs({
      pdfPageSize: 'Letter', pdfMargins: { top: 10, right: 12, bottom: 14, left: 16 }, pdfPageBreakH1: true, pdfExtraHtml: '<hr>',
    }), NOW);
    expect(spec).toMatchObject({ size: 'Letter', breakBeforeH1: true, extraHtml: '<hr>' });
    expect(cssMargin(spec)).toBe('10mm 12mm 14mm 16mm');
    expect(cssMargin({ margin: 18 })).toBe('18mm');
    expect(pagedSpec(note(''), prefs({ pdfPageSize: 'Folio' }), NOW).size).toBe('A4');
  });

  it('the page sheet: header box only when given, default page numbers, break before h1', () => {
    const css = pagedPageCss(pagedSpec(note('# A'), prefs({ pdfHeader: 'Head', pdfPageBreakH1: true }), NOW));
    expect(css).toContain('@top-center { content: "Head";');
    expect(css).toContain('@bottom-center { content: counter(page) " / " counter(pages);');
    expect(css).toContain('#write h1 { break-before: page; }');
    const bare = pagedPageCss(pagedSpec(note('---\nfooter: ""\n---\n'), prefs({ pdfYamlOverride: true }), NOW));
    expect(bare).not.toContain('@bottom-center');
    expect(bare).not.toContain('@top-center');
    expect(bare).not.toContain('break-before: page; }\n.velk-section {');
  });

  it('escapes CSS strings', () => {
    expect(cssString('a\\b"c\nd\re\u0001f')).toBe('"a\\\\b\\"c\\A d\\A ef"');
  });
});

describe('#write selector rewrite', () => {
  it.each([
    ['#write p{}', '[data-id="write"] p{}'],
    ['#write-x, #writer, #write_y {}', '#write-x, #writer, #write_y {}'],
    ['a[href="#write"] {content:"#write"}', 'a[href="#write"] {content:"#write"}'],
    ["/* #write */ #write{}", '/* #write */ [data-id="write"]{}'],
    [".x #write>p, #write:hover, #write.y", '.x [data-id="write"]>p, [data-id="write"]:hover, [data-id="write"].y'],
    ["content:'it\\'s #write'; #write", "content:'it\\'s #write'; [data-id=\"write\"]"],
  ])('%s', (css, expected) => {
    expect(rewriteWriteSelector(css)).toBe(expected);
  });
});
