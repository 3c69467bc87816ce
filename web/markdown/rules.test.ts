// The shared line rules against the editor's own parser: every case is read by
// the rule and by the editor's Markdown language, and the two must agree, so a
// rule (or a copy of one) that drifts from what the editor shows fails here.

import { describe, expect, it } from 'vitest';
import type { Tree } from '@lezer/common';
import { markdownSupport } from '../editor/core/markdown-language';
import { closesFence, fenceBlocks, fencedLineFlags, fenceOpener } from './fences';
import { frontMatterEnd, frontMatterLines, frontMatterRange, frontMatterYaml, parseFrontMatter } from './frontmatter';
import { atxHeading } from './headings';
import { parseTaskLine, setTaskState } from './tasks';
import { headingOutline } from './syntax';

const parser = markdownSupport().language.parser;

/** The note as the editor holds it: no byte order mark, LF line ends. */
const asEditorText = (text: string) => text.replace(/^\uFEFF/, '').replace(/\r\n?/g, '\n');

function lineOf(text: string, pos: number): number {
  let n = 0;
  for (let i = text.indexOf('\n'); i >= 0 && i < pos; i = text.indexOf('\n', i + 1)) n++;
  return n;
}

function nodes(tree: Tree, name: string): { from: number; to: number }[] {
  const found: { from: number; to: number }[] = [];
  tree.iterate({ enter: (node) => { if (node.name === name) found.push({ from: node.from, to: node.to }); } });
  return found;
}

/** Indices of the non-blank lines the editor reads as fenced code. */
function editorFencedLines(source: string): number[] {
  const text = asEditorText(source);
  const lines = new Set<number>();
  for (const { from, to } of nodes(parser.parse(text), 'FencedCode')) {
    for (let n = lineOf(text, from); n <= lineOf(text, Math.max(from, to - 1)); n++) lines.add(n);
  }
  const all = text.split('\n');
  return [...lines].filter((n) => all[n].trim() !== '').sort((a, b) => a - b);
}

function ruleFencedLines(source: string): number[] {
  const lines = source.replace(/^\uFEFF/, '').split('\n');
  return fencedLineFlags(lines).flatMap((on, n) => (on && lines[n].trim() !== '' ? [n] : []));
}

/** The editor's closing line of the front matter, or -1. */
function editorFrontMatterClose(source: string): number {
  const text = asEditorText(source);
  const [front] = nodes(parser.parse(text), 'FrontMatter');
  return front ? lineOf(text, front.to - 1) : -1;
}

const fenceCases: [string, string][] = [
  ['backticks', '```js\ncode\n```\ntext'],
  ['tildes', '~~~\ncode\n~~~\ntext'],
  ['a longer opener needs a closer as long', '````\n```\nstill code\n````\ntext'],
  ['a tilde fence is not closed by backticks', '~~~\n```\ncode\n~~~\ntext'],
  ['a closer with text after it does not close', '```\ncode\n``` x\nmore\n```\ntext'],
  ['three spaces of indent open a fence', '   ```\ncode\n   ```\ntext'],
  ['four spaces are indented code', '    ```\ntext\n\n# heading'],
  ['a tab is four columns', '\t```\ntext'],
  ['a backtick in a backtick info string', '```a`b\ncode\n```\ntext'],
  ['a backtick in a tilde info string', '~~~a`b\ncode\n~~~\ntext'],
  ['two backticks are no fence', '``\ncode\n``\ntext'],
  ['an unclosed fence runs to the end', 'text\n\n```\ncode\n\nmore code\n# not a heading'],
  ['a closer indented four spaces does not close', '```\ncode\n    ```\nmore\n```\ntext'],
  ['a fence in a quote', '> ```\n> code\n> ```\ntext'],
  ['a fence in a quote ends with the quote', '> ```\n> code\n\ntext\n```\nx\n```'],
  ['a fence in a list item', '- item\n\n  ```\n  code\n  ```\n- next'],
  ['a fence on the list marker line', '- ```js\n  code\n  ```\ntext'],
  ['a fence in a nested list item at four spaces', '- a\n  - b\n\n    ```\n    code\n    ```\ntext'],
  ['a fence under a numbered item', '1. a\n\n   ```\n   code\n   ```\ntext'],
  ['a list fence ends when the text goes back', '- a\n  ```\n  code\ntext\n'],
  ['a stray opener before an info fence', '```\nintro\n```js\ncode\n```\ntext'],
  ['two openers before an info fence', '```\na\n```\n```\n```js\nb\n```\ntext'],
  ['CRLF line ends', '```\r\ncode\r\n```\r\ntext'],
  ['a fence after a paragraph line', 'para\n```\ncode\n```\ntext'],
  ['a fence line in an HTML comment', '<!--\n```\n-->\ntext\n\n```\ncode\n```'],
  ['front matter before a fence', '---\na: 1\n---\n```\ncode\n```'],
];

describe('fenced code, as the editor reads it', () => {
  it.each(fenceCases)('%s', (_name, text) => {
    expect(ruleFencedLines(text)).toEqual(editorFencedLines(text));
  });

  it('reports each block with its opener, closer and info string', () => {
    const lines = '> ~~~py title="a"\n> x\n> ~~~~\n\n```\nopen'.split('\n');
    expect(fenceBlocks(lines)).toEqual([
      { open: 0, close: 2, last: 2, mark: { char: '~', length: 3, from: 2, info: 'py title="a"' } },
      { open: 4, close: -1, last: 5, mark: { char: '`', length: 3, from: 0, info: '' } },
    ]);
  });
});

// Lines the editor's block rules test for "starts a fence" (the quote and callout
// ends, the blank-line keeper, the tidy passes, the fence pairing of the key
// chains): the rule must answer what the editor's parser reads after a paragraph.
const fenceLineCases: [string, boolean][] = [
  ['```', true], ['~~~', true], ['````js', true], ['~~~ a`b', true], ['   ```', true], ['\t```', false],
  ['    ```', false], ['  \t```', false], ['```a`b', false], ['``', false], ['~~', false], ['`` `', false],
  ['``` x y', true], ['text ```', false],
];

describe('a line that starts a fence, as the editor reads it', () => {
  it.each(fenceLineCases)('%j', (line, fence) => {
    const editor = nodes(parser.parse(`para\n${line}\ncode`), 'FencedCode').length > 0;
    expect(editor).toBe(fence);
    expect(!!fenceOpener(line)).toBe(fence);
  });

  it.each([
    ['```', '```', true], ['```', '````', true], ['````', '```', false], ['~~~', '```', false],
    ['```', '``` x', false], ['```', '   ```  ', true], ['```', '    ```', false], ['~~~ a`b', '~~~', true],
  ])('%j is closed by %j: %s', (open, close, closes) => {
    const text = `${open}\ncode\n${close}\nafter`;
    const editor = nodes(parser.parse(text), 'FencedCode')[0]!;
    expect(lineOf(text, editor.to - 1) === 2).toBe(closes);
    expect(closesFence(close, fenceOpener(open)!)).toBe(closes);
  });
});

const frontCases: [string, string][] = [
  ['closed by ---', '---\na: 1\n---\nbody'],
  ['closed by ...', '---\na: 1\n...\nbody'],
  ['empty', '---\n---\nbody'],
  ['delimiters with trailing spaces', '---  \na: 1\n--- \t\nbody'],
  ['a longer rule does not close', '---\na: 1\n----\nb: 2\n---\nbody'],
  ['a --- with text after it does not close', '---\na: 1\n--- x\nb: 2\n---\nbody'],
  ['an indented --- does not close', '---\na: 1\n ---\nb: 2\n---\nbody'],
  ['not at line 1', '\n---\na: 1\n---\nbody'],
  ['an opener with text after it', '--- x\na: 1\n---\nbody'],
  ['never closed', '---\na: 1\nbody'],
  ['a byte order mark', '\uFEFF---\na: 1\n---\nbody'],
  ['CRLF line ends', '---\r\na: 1\r\n---\r\nbody'],
  ['closing line at the end of the note', '---\na: 1\n---'],
  ['closing past 64 KiB', `---\na: ${'x'.repeat(70000)}\n---\nbody`],
];

describe('front matter, as the editor reads it', () => {
  it.each(frontCases)('%s', (_name, text) => {
    const close = editorFrontMatterClose(text);
    expect(frontMatterEnd(text.split('\n'))).toBe(close);
    expect(frontMatterLines(text)?.close ?? -1).toBe(close);
    expect(frontMatterRange(text)?.close ?? -1).toBe(close);
  });

  it('gives the YAML and the body offsets in the text as written', () => {
    const text = '\uFEFF---\r\ntitle: A\r\ntags: [x]\r\n...\r\nbody';
    const range = frontMatterRange(text)!;
    expect(frontMatterYaml(text)).toBe('title: A\r\ntags: [x]');
    expect(text.slice(range.end)).toBe('body');
    expect(text.slice(range.closeFrom, range.end)).toBe('...\r\n');
    expect(frontMatterYaml('---\n---\nbody')).toBe('');
    expect(frontMatterYaml('text')).toBeNull();
  });

  it('reads the keys only up to the closing line the editor shows', () => {
    // Old index rule: the block closed at any line starting with "---" and never at "...".
    // YAML fails on the "----" line; the entries around it are still read.
    expect(parseFrontMatter('---\na: 1\n----\nb: 2\n---\n')).toEqual({ a: 1, b: 2 });
    expect(parseFrontMatter('---\na: 1\n...\nb: 2\n')).toEqual({ a: 1 });
    expect(parseFrontMatter('---  \r\na: 1\r\n---\r\n')).toEqual({ a: 1 });
  });
});

// Front-matter values as the index and the properties read them. The first
// block read the same before the `yaml` package read them; each later case names
// what the former line-by-line reader gave.
const frontValueCases: [string, string, unknown][] = [
  ['scalars', 'title: My note\ncount: 3\nratio: -1.5\ndraft: true\nDone: FALSE',
    { title: 'My note', count: 3, ratio: -1.5, draft: true, Done: false }],
  ['dates and versions stay text or numbers as before', 'date: 2024-01-02\ntime: 2024-01-02 10:00\nversion: 1.10\nyes: yes\nzip: 012',
    { date: '2024-01-02', time: '2024-01-02 10:00', version: 1.1, yes: 'yes', zip: 12 }],
  ['lists and one level of map', 'tags: [a, b]\naliases:\n  - one\n  - "two"\nauthor:\n  name: Ann\n  mail: a@b.c',
    { tags: ['a', 'b'], aliases: ['one', 'two'], author: { name: 'Ann', mail: 'a@b.c' } }],
  ['comments, duplicate keys', '# a comment\na: 1\na: 2\ntitle: "quoted # kept"', { a: 2, title: 'quoted # kept' }],
  ['not a map', 'just text', {}],
  // Formerly: "empty" left out, null and ~ as the texts "null" and "~".
  ['empty values are null', 'empty:\nnull1: null\ntilde: ~', { empty: null, null1: null, tilde: null }],
  // Formerly: "value # comment".
  ['a trailing comment', 'plain: value # comment', { plain: 'value' }],
  // Formerly: "it''s" and a\"b.
  ['quote escapes', 'q: \'it\'\'s\'\nq2: "a\\"b"', { q: "it's", q2: 'a"b' }],
  // Formerly: ["a", "b", "c"].
  ['a comma inside a quoted list item', 'tags: [a, "b, c"]', { tags: ['a', 'b, c'] }],
  // Formerly: "|" and ">-".
  ['block scalars', 'desc: |\n  line one\n  line two\nfold: >-\n  a\n  b', { desc: 'line one\nline two\n', fold: 'a b' }],
  // Formerly all texts.
  ['YAML numbers', 'big: 1e3\nhex: 0x10\nhalf: .5\ninf: .inf', { big: 1000, hex: 16, half: 0.5, inf: Infinity }],
  // Formerly: { broken: "[a, b", next: "c" }; a broken entry keeps the others.
  ['an error in one entry', 'title: A\nbroken: [a, b\nnext: c\n: bad\ntags: [x]', { title: 'A', broken: ['a', 'b'], next: 'c', tags: ['x'] }],
  // Formerly: ["name: x", "y"] and { a: null, b: 1 }.
  ['deeper values as one-line YAML', 'items:\n  - name: x\n    n: 1\n  - y\ndeep:\n  a:\n    b: 1',
    { items: ['{ name: x, n: 1 }', 'y'], deep: { a: '{ b: 1 }' } }],
  // Formerly left out: only letters, digits, "_", " " and "-" made a key.
  ['any key', 'my.key: 1\n"quoted key": 2', { 'my.key': 1, 'quoted key': 2 }],
];

describe('front-matter values, as YAML reads them', () => {
  it.each(frontValueCases)('%s', (_name, yaml, expected) => {
    expect(parseFrontMatter(`---\n${yaml}\n---\nbody`)).toEqual(expected);
    expect(parseFrontMatter(`\uFEFF---\r\n${yaml.replace(/\n/g, '\r\n')}\r\n---\r\nbody`)).toEqual(expected);
  });
});

// Checkbox tasks: every list marker the editor's task lists take.
const taskCases: string[] = [
  '- [ ] a', '* [x] a', '+ [x] a', '1. [ ] a', '3) [X] a', '- [ ] ', '  - [ ] nested',
  '-[ ] a', '- [ ]a', '- [y] a', '1234567890. [ ] a', '* [ ]', '#. [ ] a',
];

describe('checkbox tasks, as the editor reads them', () => {
  it.each(taskCases)('%j', (line) => {
    const editor = nodes(parser.parse(line), 'Task').length > 0;
    expect(parseTaskLine(line) !== null).toBe(editor);
  });

  it('keeps the marker when the state is written back', () => {
    expect(setTaskState('+ [ ] a', 'done')).toBe('+ [x] a');
    expect(setTaskState('12) [x] a', 'open')).toBe('12) [ ] a');
    expect(setTaskState('1. TODO a', 'doing')).toBe('1. DOING a');
    expect(parseTaskLine('2. [ ] pay [due:: 2024-05-01]')).toMatchObject({ bullet: '2.', text: 'pay', deadline: { date: '2024-05-01' } });
  });
});

const headingCases: [string, string][] = [
  ['levels one to six', '# a\n## b\n###### f\n####### seven'],
  ['closing hashes and an empty heading', '# a ##\n#\n## #\n# a#'],
  ['no space after the marks', '#tag\n#\ttab'],
  ['three spaces of indent, not four', '   # a\n    # b'],
  ['inside a quote', '> # quoted\n> ## deeper'],
  ['inside fenced code and front matter', '---\n# yaml comment\n---\n```\n# code\n```\n# real'],
  ['setext headings', 'Title\n=====\n\nSub\n---\n\n- item\n---'],
  ['a stray fence opener', '```\n# a\n```py\n# b\n```'],
];

/** Line and level of each heading the editor shows. */
function editorHeadings(text: string): string[] {
  const found: string[] = [];
  parser.parse(text).iterate({
    enter: (node) => {
      const m = /^(?:ATX|Setext)Heading(\d)$/.exec(node.name);
      if (m) found.push(`${lineOf(text, node.from)}:${m[1]}`);
    },
  });
  return found;
}

describe('headings, as the editor reads them', () => {
  it.each(headingCases)('%s', (_name, text) => {
    expect(headingOutline(text.split('\n')).map((h) => `${h.line}:${h.level}`)).toEqual(editorHeadings(text));
  });

  it.each([
    ['# Title ##', { level: 1, text: 'Title' }],
    ['### a # b', { level: 3, text: 'a # b' }],
    ['## C#', { level: 2, text: 'C#' }],
    ['# #', { level: 1, text: '' }],
    ['#', { level: 1, text: '' }],
    ['#tag', null],
    ['    # code', null],
    ['\t# code', null],
  ])('reads the text of %j', (line, heading) => {
    expect(atxHeading(line)).toEqual(heading);
  });
});
