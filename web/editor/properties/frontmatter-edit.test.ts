import { describe, expect, it } from 'vitest';
import {
  addTypedProperty,
  FrontmatterEditError,
  inferPropertyType,
  minimalChange,
  moveProperty,
  normalizeDate,
  renameProperty,
  setListProperty,
  setMultilineProperty,
  setProperties,
  setProperty,
} from './frontmatter-edit';
import { effectiveType, parseProperties } from './parse-properties';
import { convertProperty } from './convert';

const NOTE = ['---', 'title: Old # the title', '"1st": x', 'tags:', '  - a', '  - b', 'flow: [x, y]', 'desc: |', '  one', '', '  two', '---', 'Body'].join('\n');

type Edit = (text: string) => string;

/** Every edit must give the same result on LF, and on CRLF text with a byte-order mark. */
function check(edit: Edit, input: string, output: string): void {
  expect(edit(input)).toBe(output);
  const crlf = (s: string) => '\uFEFF' + s.replace(/\n/g, '\r\n');
  expect(edit(crlf(input))).toBe(crlf(output));
}

describe('front-matter edits keep everything they do not touch', () => {
  it.each<[string, Edit, string, string]>([
    ['scalar keeps its comment', (t) => setProperty(t, 'title', 'New'), NOTE, NOTE.replace('Old #', 'New #')],
    ['yes is quoted', (t) => setProperty(t, 'title', 'yes'), NOTE, NOTE.replace('Old #', '"yes" #')],
    ['a date is quoted unless asked', (t) => setProperty(t, 'title', '2024-01-01'), NOTE, NOTE.replace('Old #', '"2024-01-01" #')],
    ['the date option writes it raw', (t) => setProperty(t, 'title', '2024-01-01 09:30', { date: true }), NOTE, NOTE.replace('Old #', '2024-01-01 09:30 #')],
    ['colon-space is quoted', (t) => setProperty(t, 'title', 'a: b'), NOTE, NOTE.replace('Old #', '"a: b" #')],
    ['numbers and null', (t) => setProperties(t, [{ key: 'title', value: 1e21 }, { key: 'n', value: null }]), NOTE, NOTE.replace('Old #', '1e+21 #').replace('  two\n', '  two\nn: null\n')],
    ['absent key is appended', (t) => setProperty(t, 'new', 3), NOTE, NOTE.replace('  two\n', '  two\nnew: 3\n')],
    ['deleting a block', (t) => setProperty(t, 'tags', undefined), NOTE, NOTE.replace('tags:\n  - a\n  - b\n', '')],
    ['digit keys are found and renamed', (t) => renameProperty(t, 'title', '2nd'), NOTE, NOTE.replace('title: Old', '"2nd": Old')],
    ['block list replaced', (t) => setListProperty(t, 'tags', ['c', ' ', 'yes']), NOTE, NOTE.replace('  - a\n  - b', '  - c\n  - "yes"')],
    ['flow list replaced', (t) => setListProperty(t, 'flow', ['p', 'q, r']), NOTE, NOTE.replace('[x, y]', '[p, "q, r"]')],
    ['empty list kept', (t) => setListProperty(t, 'tags', [], { keepEmpty: true }), NOTE, NOTE.replace('tags:\n  - a\n  - b', 'tags: []')],
    ['scalar turned into a list', (t) => setListProperty(t, 'title', ['a', 'b']), NOTE, NOTE.replace('Old #', 'a, b #')],
    ['multi-line replaced', (t) => setMultilineProperty(t, 'desc', 'x\n\ny\n'), NOTE, NOTE.replace('  one\n\n  two', '  x\n\n  y')],
    ['multi-line created', (t) => setMultilineProperty(t, 'm', 'a\nb'), '---\nx: 1\n---\n', '---\nx: 1\nm: |-\n  a\n  b\n---\n'],
    ['moved before', (t) => moveProperty(t, 'desc', 'title'), NOTE, NOTE.replace('title: Old', 'desc: |\n  one\n\n  two\ntitle: Old').replace('flow: [x, y]\ndesc: |\n  one\n\n  two\n', 'flow: [x, y]\n')],
    ['typed property added', (t) => addTypedProperty(t, 'when', 'date'), NOTE, NOTE.replace('  two\n', '  two\nwhen: ""\n')],
    ['closed by ...', (t) => setProperty(t, 'a', 2), '---\na: 1\n...\nText', '---\na: 2\n...\nText'],
    ['new front matter', (t) => setProperty(t, 'a', 'b'), 'Text\n', '---\na: b\n---\n\nText\n'],
    ['deleting the only key', (t) => setProperty(t, 'a', undefined), '---\na: 1\n---\n\nText', 'Text'],
    ['deleting keeps a comment-only body', (t) => setProperty(t, 'a', undefined), '---\n# c\na: 1\n---\nText', '---\n# c\n---\nText'],
    ['deleting nothing', (t) => setProperty(t, 'zz', undefined), 'Text', 'Text'],
  ])('%s', (_name, edit, input, output) => {
    check(edit, input, output);
  });

  it('gives an empty note the block and one line break', () => {
    expect(setProperty('', 'a', 'b')).toBe('---\na: b\n---\n');
  });

  it.each<[string, () => string, string]>([
    ['key with a space', () => setProperty(NOTE, 'a b', 1), '不支持的字段名：a b'],
    ['list as scalar', () => setProperty(NOTE, 'tags', 'x'), '“tags”不是单行标量，暂不支持编辑'],
    ['block as scalar', () => setProperty(NOTE, 'desc', 'x'), '“desc”不是单行标量，暂不支持编辑'],
    ['nested key', () => setProperty('---\na:\n  b: 1\n---\n', 'b', 2), '“b”是嵌套字段，暂不支持编辑'],
    ['complex list', () => setListProperty('---\na:\n  b: 1\n---\n', 'a', ['x']), '“a”不是简单列表，暂不支持编辑'],
    ['scalar as multi-line', () => setMultilineProperty(NOTE, 'title', 'x'), '“title”不是多行字段'],
    ['rename to existing', () => renameProperty(NOTE, 'title', 'flow'), '字段已存在：flow'],
    ['rename missing', () => renameProperty(NOTE, 'nope', 'x'), '找不到字段：nope'],
    ['add existing', () => addTypedProperty(NOTE, 'title', 'text'), '字段已存在：title'],
    ['infinite number', () => setProperty(NOTE, 'n', Infinity), '不是有效数字'],
  ])('%s fails with its message', (_name, run, message) => {
    expect(run).toThrow(FrontmatterEditError);
    expect(run).toThrow(message);
  });
});

describe('helpers', () => {
  it.each<[string, string | null]>([
    ['19900501', '1990-05-01'],
    ['1990-5-1', '1990-05-01'],
    ['1990 年 5 月 1 日', '1990-05-01'],
    ['1990/5/1 9:30', '1990-05-01 09:30'],
    ['1990.05.01T23:59:59', '1990-05-01 23:59:59'],
    ['1990-2-30', null],
    ['1990-05-01 24:00', null],
    ['May 1', null],
    ['  ', ''],
  ])('normalizeDate(%j) is %j', (input, out) => {
    expect(normalizeDate(input)).toBe(out);
  });

  it('infers types and finds minimal changes', () => {
    expect(['TRUE', '-1.5e3', '2024-01-01', '2024-1-1', ''].map(inferPropertyType)).toEqual(['boolean', 'number', 'date', 'text', 'text']);
    expect(minimalChange('a: 1\nb: 2', 'a: 1\nb: 23')).toEqual({ from: 9, to: 9, insert: '3' });
    expect(minimalChange('aaa', 'aa')).toEqual({ from: 2, to: 3, insert: '' });
  });
});

describe('parseProperties', () => {
  const parse = (body: string, declared = {}) => parseProperties(`---\n${body}\n---`, declared);

  it('reads scalars, lists, blocks and links', () => {
    const { rows, ignored } = parse(
      ['- stray', 'n: -2.5', 'b: true', 's: "true"', 'tags: a, b', 'flow: [x, "y"]', 'l:', '  - [[Page|Alias]]', 'f: >', '  one', '  two', '', '  three', 'u: https://e.org'].join('\n'),
    );
    const by = Object.fromEntries(rows.map((r) => [r.key, r]));
    expect(by.n.scalar).toEqual({ text: '-2.5', kind: 'number' });
    expect(by.b.scalar?.kind).toBe('boolean');
    expect(by.s.scalar).toEqual({ text: 'true', kind: 'string' });
    expect(by.tags.list).toEqual({ values: ['a', 'b'], style: 'inline' });
    expect(by.flow.list).toEqual({ values: ['x', 'y'], style: 'flow' });
    expect(by.l.values).toEqual([{ text: 'Alias', href: 'Page' }]);
    expect(by.f.multiline?.text).toBe('one two\nthree');
    expect(by.u.values[0].href).toBe('https://e.org');
    expect(rows.map(effectiveType)).toEqual(['number', 'boolean', 'text', 'list', 'list', 'list', 'multiline', 'text']);
    expect(ignored).toBe(1);
  });

  it('marks duplicates, complex values and declared mismatches', () => {
    const { rows, duplicates } = parse('a: 1\na: 2\nq: ["x, y"]\nm:\n  k: v\nnum: abc\nd: 1990-2-30\nok: 2024-01-01\nlist: [a, b]', {
      num: 'number',
      d: 'date',
      ok: 'date',
      list: 'text',
    });
    expect(duplicates).toEqual(['a']);
    expect(rows.filter((r) => r.complex).map((r) => r.key)).toEqual(['a', 'a', 'q', 'm']);
    expect(rows.filter((r) => r.mismatch).map((r) => r.key)).toEqual(['num', 'd', 'list']);
    expect(rows.find((r) => r.key === 'list')?.scalar?.text).toBe('a, b');
  });

  it('keeps the quoted items of a complex tag list whole', () => {
    const tags = parse('tags: ["a, b", c]').rows[0];
    expect(tags.complex).toBe(true);
    expect(tags.values.map((v) => v.text)).toEqual(['a, b', 'c']);
    expect(parse('tags: [a b, "c"]').rows[0].list?.values).toEqual(['a', 'b', 'c']);
  });
});

describe('converting a row to another type', () => {
  const convert = (body: string, key: string, type: import('./frontmatter-edit').PropertyType) => {
    const text = `---\n${body}\n---\n`;
    const rows = parseProperties(`---\n${body}\n---`).rows;
    const index = rows.findIndex((r) => r.key === key);
    return convertProperty(text, rows[index], type, rows[index + 1]?.key ?? null);
  };

  it.each<[string, string, import('./frontmatter-edit').PropertyType, string]>([
    ['a: x, y\nb: 1', 'a', 'list', 'a:\n  - x\n  - y\nb: 1'],
    ['a: |\n  one\n  two\nb: 1', 'a', 'text', 'a: one two\nb: 1'],
    ['a:\nb: 1', 'a', 'number', 'a: 0\nb: 1'],
    ['a: Off\nb: 1', 'a', 'boolean', 'a: false\nb: 1'],
    ['a: 1990/5/1', 'a', 'date', 'a: 1990-05-01'],
    ['a: [p, q]\nb: 1', 'a', 'multiline', 'a: |-\n  p\n  q\nb: 1'],
  ])('%j: %s → %s', (body, key, type, out) => {
    expect(convert(body, key, type)).toBe(`---\n${out}\n---\n`);
  });

  it('refuses a number it cannot read', () => {
    expect(() => convert('a: abc', 'a', 'number')).toThrow(FrontmatterEditError);
  });
});
