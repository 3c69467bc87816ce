import { describe, expect, it } from 'vitest';
import { extractMetadata } from './extract';
import { deflateText, inflateTexts } from './record-codec';
import { RecordMap } from './record-map';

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

  it('reads deflated records when asked, or from texts inflated elsewhere', async () => {
    const map = new RecordMap();
    const broken: string[] = [];
    map.onBroken = (path) => broken.push(path);
    const bytes = await deflateText(JSON.stringify(a));
    map.put('a.md', bytes);
    map.put('b.md', await deflateText(JSON.stringify(b)));
    map.put('x.md', new Uint8Array([9, 9]));
    expect(map.get('b.md')).toEqual(b);
    const handed = map.deflated(10);
    expect(handed.map(([path]) => path)).toEqual(['a.md', 'x.md']);
    const texts = inflateTexts(handed.map(([, v]) => v));
    expect(texts[1]).toBeNull();
    handed.forEach(([path, v], i) => map.putText(path, v, texts[i]));
    expect(map.deflated(10)).toEqual([]);
    expect(map.isPacked('a.md')).toBe(true);
    expect(map.get('a.md')).toEqual(a);
    expect(map.has('x.md')).toBe(false);
    expect(broken).toEqual(['x.md']);
  });
});
