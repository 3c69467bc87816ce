import { describe, expect, it } from 'vitest';
import { findBlockLine, findHeadingLine, isAbsoluteLinkPath, linkRelativePath, parseVelkUri } from './parse';

describe('parseVelkUri', () => {
  it.each([
    ['velk://OPEN?path=a.md', { ok: true, action: { kind: 'open', path: 'a.md' } }],
    ['velk:new?title=x', { ok: true, action: { kind: 'new', title: 'x', body: '', folder: '', daily: false, clipboard: false } }],
    ['velk://new?body=a+b', { ok: true, action: { kind: 'new', title: '', body: 'a b', folder: '', daily: false, clipboard: false } }],
    ['velk://new?clipboard=TRUE', { ok: true, action: { kind: 'new', title: '', body: '', folder: '', daily: false, clipboard: false } }],
    ['velk://new?clipboard=yes&title=%E4%BD%A0', { ok: true, action: { kind: 'new', title: '你', body: '', folder: '', daily: false, clipboard: true } }],
    ['velk://open?body=x&clipboard=1', { ok: false, reason: 'conflict' }],
    ['velk://append?path=a.md&path=b.md', { ok: true, action: { kind: 'append', path: 'a.md', daily: false, body: '', clipboard: false, create: true } }],
    ['velk://append?path=a.md&create=0&body=%20hi%20', { ok: true, action: { kind: 'append', path: 'a.md', daily: false, body: ' hi ', clipboard: false, create: false } }],
    ['velk://export?path=a.md&format=Word', { ok: true, action: { kind: 'export', path: 'a.md', format: 'docx' } }],
    ['velk://export?path=a.md&format=md&vault=/v', { ok: true, action: { kind: 'export', path: 'a.md', format: 'markdown', vault: '/v' } }],
    ['velk://export?path=a.md', { ok: true, action: { kind: 'export', path: 'a.md', format: 'pdf' } }],
    ['velk://export?path=a.md&format=epub', { ok: false, reason: 'unknown-action' }],
    ['velk://export?format=pdf', { ok: false, reason: 'unknown-action' }],
    ['velk://auth?code=c&state=s', { ok: true, action: { kind: 'auth', code: 'c', state: 's' } }],
    ['velk://auth?error=access_denied', { ok: true, action: { kind: 'auth-error', error: 'access_denied', description: '' } }],
    ['velk://auth?state=s', { ok: false, reason: 'unknown-action' }],
    ['velk://launch', { ok: false, reason: 'unknown-action' }],
    ['https://open?path=a', { ok: false, reason: 'not-uri' }],
    ['not a link', { ok: false, reason: 'not-uri' }],
  ])('%s', (link, expected) => {
    expect(parseVelkUri(link)).toEqual(expected);
  });

  it.each([
    ['0', undefined],
    ['-3', undefined],
    ['abc', undefined],
    ['12.0', 12],
    ['%205%20', 5],
    ['1.5', undefined],
  ])('line=%s', (value, line) => {
    const parsed = parseVelkUri(`velk://open?path=a.md&line=${value}`);
    if (!parsed.ok || parsed.action.kind !== 'open') throw new Error('not an open action');
    expect(parsed.action.line).toBe(line);
  });

  it('refuses a body of 8193 characters and accepts 8192, counted in UTF-16 units', () => {
    expect(parseVelkUri(`velk://append?path=a&body=${'x'.repeat(8192)}`).ok).toBe(true);
    expect(parseVelkUri(`velk://new?body=${'x'.repeat(8193)}`)).toEqual({ ok: false, reason: 'too-long' });
    expect(parseVelkUri(`velk://new?body=${encodeURIComponent('😀'.repeat(4097))}`)).toEqual({ ok: false, reason: 'too-long' });
  });
});

describe('link paths', () => {
  it.each([
    ['/home/a.md', true],
    ['\\\\server\\share', true],
    ['C:\\notes\\a.md', true],
    ['c:/a.md', true],
    ['notes/a.md', false],
    ['C:a.md', false],
  ])('absolute %s', (path, absolute) => expect(isAbsoluteLinkPath(path)).toBe(absolute));

  it.each([
    ['a\\b\\c.md', 'a/b/c.md'],
    ['./a//b/./c.md', 'a/b/c.md'],
    ['a/../b.md', ''],
    ['x/C:/b.md', ''],
    ['a/..b.md', 'a/..b.md'],
  ])('relative %s', (path, relative) => expect(linkRelativePath(path)).toBe(relative));
});

describe('positions in a note', () => {
  const note = ['# Intro', '```', '## Plan', 'x ^blk', '```', '  ## Plan ##', 'text ^blk', '#NoSpace', '### C#'].join('\n');
  it('finds headings outside fenced code, without closing hashes', () => {
    expect(findHeadingLine(note, ' Plan ')).toBe(6);
    expect(findHeadingLine(note, 'C#')).toBe(9);
    expect(findHeadingLine(note, 'NoSpace')).toBeNull();
    expect(findHeadingLine(note, '')).toBeNull();
  });
  it('finds block ids outside fenced code', () => {
    expect(findBlockLine(note, '^blk')).toBe(7);
    expect(findBlockLine(note, 'bl')).toBeNull();
    expect(findBlockLine('a\n~~~\n```\nb ^k\n~~~\nc ^k', 'k')).toBe(6);
    // A longer fence is not closed by a shorter one; an opener with text after it closes nothing.
    expect(findBlockLine('````\n```\nb ^k\n````\nc ^k', 'k')).toBe(5);
    expect(findBlockLine('```\n```js\nb ^k\n```\nc ^k', 'k')).toBe(5);
  });
});
