import { describe, expect, it } from 'vitest';
import { compilePattern, isBooleanQuery, nativePattern, parseQuery } from './query';

const plain = { caseSensitive: false, wholeWord: false, regex: false };

describe('parseQuery', () => {
  it.each([
    ['', []],
    ['alpha', [{ terms: ['alpha'], exclude: [] }]],
    ['a | b -c', [{ terms: ['a'], exclude: [] }, { terms: ['b'], exclude: ['c'] }]],
    ['a｜b －c', [{ terms: ['a'], exclude: [] }, { terms: ['b'], exclude: ['c'] }]],
    ['x or y OR z', [{ terms: ['x'], exclude: [] }, { terms: ['y'], exclude: [] }, { terms: ['z'], exclude: [] }]],
    ['one - two', [{ terms: ['one', 'two'], exclude: [] }]],
    ['-only | kept', [{ terms: ['kept'], exclude: [] }]],
    ['a —b', [{ terms: ['a'], exclude: ['b'] }]],
  ])('%j', (query, expected) => {
    expect(parseQuery(query)).toEqual(expected);
  });

  it('runs boolean only without regex mode or the replace row, for more than one term or an exclusion', () => {
    const q = (s: string) => parseQuery(s);
    expect(isBooleanQuery(q('single'), false, false)).toBe(false);
    expect(isBooleanQuery(q('two words'), false, false)).toBe(true);
    expect(isBooleanQuery(q('a -b'), false, false)).toBe(true);
    expect(isBooleanQuery(q('a | b'), true, false)).toBe(false);
    expect(isBooleanQuery(q('a | b'), false, true)).toBe(false);
  });
});

describe('compilePattern', () => {
  it.each([
    ['empty', '', plain, 'empty'],
    ['600 characters', 'x'.repeat(600), plain, 'too-long'],
    ['a nested repetition', '(a+)+', { ...plain, regex: true }, 'unsafe'],
    ['an open group', '(', { ...plain, regex: true }, 'syntax'],
  ])('refuses %s', (_name, text, modes, error) => {
    expect(compilePattern(text, modes).error).toBe(error);
  });

  it('escapes plain text and ignores case unless asked', () => {
    const { regex } = compilePattern('a.b(c)', plain);
    expect('A.B(C) axb(c)'.match(regex!)).toEqual(['A.B(C)']);
    expect('A.B(C)'.match(compilePattern('a.b(c)', { ...plain, caseSensitive: true }).regex!)).toBeNull();
    expect('re-run a/b [x]{2}'.match(compilePattern('re-run a/b [x]{2}', plain).regex!)).toEqual(['re-run a/b [x]{2}']);
  });

  it('keeps whole words apart from letters of every script', () => {
    const { regex } = compilePattern('über', { ...plain, wholeWord: true });
    expect('Über überall (über)'.match(regex!)).toEqual(['Über', 'über']);
    const cjk = compilePattern('搜索', { ...plain, wholeWord: true }).regex!;
    expect('搜索引擎 和 搜索'.match(cjk)).toEqual(['搜索']);
  });

  it('runs a regular expression as written', () => {
    expect('x12 y3'.match(compilePattern('\\d+', { ...plain, regex: true }).regex!)).toEqual(['12', '3']);
  });
});

describe('nativePattern', () => {
  it.each([
    ['a.b', plain, '(?i)a\\.b'],
    ['Case', { ...plain, caseSensitive: true }, 'Case'],
    ['word', { ...plain, wholeWord: true }, '(?i)\\b(?:word)\\b'],
    ['über', { ...plain, wholeWord: true }, null],
    ['搜索', { ...plain, wholeWord: true }, null],
    ['caf.', { ...plain, regex: true, wholeWord: true }, null],
    ['\\d+', { ...plain, regex: true }, '(?i)\\d+'],
  ])('%j %j → %j', (text, modes, expected) => {
    expect(nativePattern(text, modes)).toBe(expected);
  });
});
