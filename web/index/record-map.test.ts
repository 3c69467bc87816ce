import { describe, expect, it } from 'vitest';
import { extractMetadata } from './extract';
import { deflateText } from './record-codec';
import { RecordMap, storedSummary, summarise } from './record-map';

describe('record map', () => {
  const a = extractMetadata('# A\n[[B]]');
  const b = extractMetadata('#tag');

  it('parses a packed record on its first read and hands out every record when iterated', () => {
    const map = new RecordMap();
    map.put('a.md', JSON.stringify(a));
    map.put('b.md', b);
    expect(map.isPacked('a.md')).toBe(true);
    expect(map.size).toBe(2);
    expect([...map.keys()]).toEqual(['a.md', 'b.md']);
    expect([...map]).toEqual([['a.md', a], ['b.md', b]]);
    expect(map.isPacked('a.md')).toBe(false);
    expect(map.get('a.md')).toBe(map.get('a.md'));
    const seen: string[] = [];
    map.forEach((value, key) => { if (value.headings.length) seen.push(key); });
    expect(seen).toEqual(['a.md']);
  });

  it('drops a packed record that does not parse, and forgets packed texts replaced or deleted', () => {
    const map = new RecordMap();
    map.put('bad.md', '{not json');
    map.put('a.md', JSON.stringify(a));
    map.put('c.md', JSON.stringify(a));
    map.set('a.md', b);
    map.delete('c.md');
    expect(map.get('bad.md')).toBeUndefined();
    expect(map.has('bad.md')).toBe(false);
    expect(map.get('a.md')).toBe(b);
    expect(map.packedCount).toBe(0);
    map.put('d.md', JSON.stringify(a));
    map.put('e.md', JSON.stringify(b));
    expect(map.unpackSome(1)).toBe(1);
    map.clear();
    expect(map.packedCount).toBe(0);
    expect([...map.values()]).toEqual([]);
  });

  it('reads deflated records when asked; one that does not inflate is reported', async () => {
    const map = new RecordMap();
    const broken: string[] = [];
    map.onBroken = (path) => broken.push(path);
    map.put('a.md', await deflateText(JSON.stringify(a)));
    map.put('x.md', new Uint8Array([9, 9]));
    map.put('y.md', await deflateText('"not a record"'));
    expect(map.get('a.md')).toEqual(a);
    expect(map.unpackSome(5)).toBe(0);
    expect([...map.keys()]).toEqual(['a.md']);
    expect(broken).toEqual(['x.md', 'y.md']);
  });

  it('answers tags and aliases from a stored summary without reading the packed record', () => {
    const withAliases = extractMetadata('---\naliases: [One, " Two "]\ntags: [t]\n---\n#inline');
    expect(summarise(withAliases)).toEqual({ tags: ['t', 'inline'], aliases: ['One', 'Two'] });
    const map = new RecordMap();
    map.put('a.md', JSON.stringify(withAliases), summarise(withAliases));
    map.put('b.md', JSON.stringify(b));
    expect(map.summary('a.md')).toEqual({ tags: ['t', 'inline'], aliases: ['One', 'Two'] });
    expect(map.isPacked('a.md')).toBe(true);
    // No summary stored: the record is read once and its summary kept.
    expect(map.summary('b.md')?.tags).toEqual(['tag']);
    expect(map.isPacked('b.md')).toBe(false);
    // A record replaced by a newer parse loses the old summary.
    map.set('a.md', b);
    expect(map.summary('a.md')).toEqual({ tags: ['tag'], aliases: [] });
    expect(map.summary('gone.md')).toBeUndefined();
  });

  it('keeps a packed record\'s link targets only while that packed record stands', () => {
    const targets = [{ link: 'B', linkPath: 'B' }];
    const cases: [string, (map: RecordMap) => void][] = [
      ['read', (map) => map.get('a.md')],
      ['replaced', (map) => map.set('a.md', b)],
      ['packed again without targets', (map) => map.put('a.md', JSON.stringify(b))],
      ['deleted', (map) => map.delete('a.md')],
      ['cleared', (map) => map.clear()],
      ['dropped', (map) => map.dropLinkTargets('a.md')],
    ];
    for (const [what, change] of cases) {
      const map = new RecordMap();
      map.put('a.md', JSON.stringify(a), summarise(a), targets);
      map.put('c.md', JSON.stringify(a), summarise(a), targets);
      expect(map.linkTargets('a.md'), what).toBe(targets);
      change(map);
      expect(map.linkTargets('a.md'), what).toBeUndefined();
      if (what !== 'cleared') expect(map.linkTargets('c.md'), what).toBe(targets);
    }
  });

  it('accepts only a stored summary of the right shape', () => {
    for (const bad of [null, 'x', [], { tags: ['a'] }, { tags: 'a', aliases: [] }, { tags: [1], aliases: [] }]) {
      expect(storedSummary(bad)).toBeUndefined();
    }
    expect(storedSummary({ tags: ['a'], aliases: [], extra: 1 })).toEqual({ tags: ['a'], aliases: [] });
  });
});
