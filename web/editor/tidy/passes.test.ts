import { describe, expect, it } from 'vitest';
import { protectedRanges } from './protected';
import { collapseBlankLines, padTables, removeBlankLines, tidyInput, tidyTypography, trimLineEnds, type TidyResult } from './passes';

function apply(text: string, r: TidyResult): string {
  let out = text;
  for (const e of [...r.edits].reverse()) out = out.slice(0, e.from) + e.insert + out.slice(e.to);
  return out;
}

const run = (pass: typeof tidyTypography, text: string, from?: number, to?: number) => {
  const r = pass(tidyInput(text, from, to));
  return { text: apply(text, r), counts: r.counts, samples: r.samples };
};

describe('protected text', () => {
  it('covers front matter, fences to the end, math, code, wiki links, destinations, tags, URLs and comments', () => {
    const text = '---\na: 1\n---\nx `c` $m$ [[W]] [t](u) <b> https://e.x <!-- c -->\n```\ncode\n';
    const got = protectedRanges(text).map((r) => text.slice(r.from, r.to));
    expect(got).toEqual(['---\na: 1\n---', '`c`', '$m$', '[[W]]', '](u)', '<b>', 'https://e.x', '<!-- c -->', '```\ncode\n']);
  });

  it.each([
    ['a longer fence holds a shorter one', '````\n```\nx -- y\n````\na -- b', ['````\n```\nx -- y\n````']],
    ['an indented fence line is no fence', 'a -- b\n    ~~~\nc -- d', []],
    ['front matter closed by "..."', '---\na: x -- y\n...\nb', ['---\na: x -- y\n...']],
  ])('reads fences and front matter as the editor does: %s', (_name, text, expected) => {
    expect(protectedRanges(text).map((r) => text.slice(r.from, r.to))).toEqual(expected);
  });
});

describe('typography', () => {
  it.each([
    ['中文English混排2026年', '中文 English 混排 2026 年', [4, 0]],
    ['中 文\t字', '中文字', [0, 2]],
    ['见[链接](http://a.cn/中文a)与https://x.cn/路径a', '见[链接](http://a.cn/中文a)与https://x.cn/路径a', [0, 0]],
    ['中文`code`中文 $x$中', '中文`code`中文 $x$中', [0, 0]],
    ['中文\nabc', '中文\nabc', [0, 0]],
    ['```\n中a\n```\n中a', '```\n中a\n```\n中 a', [1, 0]],
  ])('%j', (text, expected, counts) => {
    const r = run(tidyTypography, text);
    expect(r.text).toBe(expected);
    expect(r.counts).toEqual(counts);
  });

  it('keeps to the selected lines and gives samples with context', () => {
    const text = '中a\n中b\n中c';
    expect(run(tidyTypography, text, 3, 5).text).toBe('中a\n中 b\n中c');
    expect(run(tidyTypography, '零第一行很长的中文abcdefghijk').samples).toEqual([{ before: '第一行很长的中文abcdefgh', after: '第一行很长的中文 abcdefgh' }]);
  });
});

describe('line ends', () => {
  it('trims, keeps a two-space hard break, shortens longer runs of spaces and skips code', () => {
    const r = run(trimLineEnds, 'a \t\nb  \nc    \nd\t \n```\ne  \t\n```');
    expect(r.text).toBe('a\nb  \nc  \nd\n```\ne  \t\n```');
    expect(r.counts).toEqual([3]);
  });
});

describe('blank line runs', () => {
  it('keeps one line of each run outside code', () => {
    const r = run(collapseBlankLines, 'a\n\n\n\nb\n\nc\n```\n\n\n\n```\n');
    expect(r.text).toBe('a\n\nb\n\nc\n```\n\n\n\n```\n');
    expect(r.counts).toEqual([2]);
    expect(r.samples).toEqual([{ before: '3 个连续空行', after: '1 个空行' }]);
  });
});

describe('table padding', () => {
  it('adds a blank line where text touches a table', () => {
    const r = run(padTables, 'text\n| a | b |\n| --- | --- |\n| 1 | 2 |\nafter\n\n| c |\n|---|\n\nend');
    expect(r.text).toBe('text\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\nafter\n\n| c |\n|---|\n\nend');
    expect(r.counts).toEqual([2]);
  });

  it('needs a delimiter row', () => {
    expect(run(padTables, 'text\n| a | b |\nmore').counts).toEqual([0]);
  });
});

describe('removing blank lines', () => {
  it.each([
    ['joins paragraphs', 'para one\n\n\npara two\n', 'para one\npara two\n', 2],
    ['leaves one before a list', 'para\n\n\n- item\n', 'para\n\n- item\n', 1],
    ['next to a heading', '# Title\n\nbody\n', '# Title\nbody\n', 1],
    ['inside a quote, bare > lines too', '> a\n>\n> b\n\n> c\n', '> a\n> b\n> c\n', 2],
    ['at the start and end', '\n\ntext\n\n\n', 'text\n', 4],
    ['keeps those before front matter', '\n---\na: 1\n---\n', '\n---\na: 1\n---\n', 0],
    ['blank-only document', '\n \n\n', '', 4],
    ['leaves code alone', 'a\n\n```\nx\n\n\ny\n```\n\n\nb\n', 'a\n\n```\nx\n\n\ny\n```\n\nb\n', 1],
    ['image alone on a line is a block', 'text\n\n\n![a](b.png)\n', 'text\n\n![a](b.png)\n', 1],
  ])('%s', (_name, text, expected, count) => {
    const r = run(removeBlankLines, text);
    expect(r.text).toBe(expected);
    expect(r.counts).toEqual([count]);
  });
});
