import { describe, expect, it } from 'vitest';
import { dragThreshold, ghostText, intoItself, isApplePlatform, readDragData, writeDragData, type DragItem } from './tree-drag';

const item = (n: number): DragItem => ({
  path: 'notes/a.md',
  kind: 'file',
  name: 'a.md',
  items: Array.from({ length: n }, (_, i) => ({ path: `notes/${i}.md`, kind: 'file' as const, name: `${i}.md` })),
});

describe('tree drag', () => {
  it.each([
    ['file', false, 6],
    ['directory', false, 6],
    ['file', true, 10],
    ['directory', true, 14],
  ] as const)('a %s drag starts after %s → %d px (Apple: %s)', (kind, apple, px) => {
    expect(dragThreshold(kind, apple)).toBe(px);
  });

  it('recognises Apple systems by platform or user agent', () => {
    expect([isApplePlatform({ platform: 'MacIntel' }), isApplePlatform({ userAgent: 'Mozilla/5.0 (iPad; CPU OS 17_0)' }), isApplePlatform({ platform: 'Linux x86_64', userAgent: 'X11' })]).toEqual([true, true, false]);
  });

  it.each([
    [null, false, 1, 'Insert a.md'],
    [{ kind: 'folder', path: 'x' }, false, 1, 'Move a.md'],
    [{ kind: 'folder', path: 'x' }, true, 3, 'Copy a.md +2 more'],
    [{ kind: 'root', path: '' }, false, 1, 'Move to root a.md'],
    [{ kind: 'root', path: '' }, true, 2, 'Copy to root a.md +1 more'],
  ] as const)('ghost over %j (copy %s, %d items) says %j', (target, copy, n, text) => {
    expect(ghostText(item(n), target, copy)).toBe(text);
  });

  it('writes item, note and text data, and reads back only well-formed items', () => {
    const store = new Map<string, string>();
    const data = { setData: (type: string, value: string) => void store.set(type, value), effectAllowed: 'none' } as unknown as DataTransfer;
    writeDragData(data, item(2));
    expect([...store.keys()]).toEqual(['application/x-velk-item', 'application/x-velk-note', 'text/plain']);
    expect([store.get('application/x-velk-note'), data.effectAllowed]).toEqual(['notes/a.md', 'copyMove']);
    expect(readDragData(store.get('application/x-velk-item'))).toEqual(item(2));
    expect(readDragData('{"path":"a.md","kind":"file","name":"a.md"}')!.items).toEqual([{ path: 'a.md', kind: 'file', name: 'a.md' }]);
    for (const bad of ['', 'nope', '{"path":1,"kind":"file","name":"x"}', '{"path":"x","kind":"link","name":"x"}']) expect(readDragData(bad)).toBeNull();
  });

  it('refuses a folder dropped into itself or below it, not into a sibling sharing its prefix', () => {
    const notes = [{ path: 'notes', kind: 'directory' as const, name: 'notes' }];
    expect([intoItself(notes, 'notes'), intoItself(notes, 'notes/sub'), intoItself(notes, 'notes2')]).toEqual([true, true, false]);
  });
});
