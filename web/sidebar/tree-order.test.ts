import { afterEach, describe, expect, it, vi } from 'vitest';
import { TreeOrderStore, parseTreeOrders, treeOrderKey } from './tree-order';

afterEach(() => vi.useRealTimers());

function backend(kvText: unknown, fileText?: string | null) {
  const writes: { kv: string[]; file: string[] } = { kv: [], file: [] };
  return {
    writes,
    readKv: async () => kvText,
    writeKv: async (text: string) => void writes.kv.push(text),
    ...(fileText !== undefined
      ? { readFile: async () => fileText, writeFile: async (text: string) => void writes.file.push(text) }
      : {}),
    now: () => 1000,
  };
}

describe('tree order store', () => {
  it('drops malformed stored data instead of failing', () => {
    expect(parseTreeOrders('{not json')).toEqual({});
    expect(parseTreeOrders({ orders: [] })).toEqual({});
    expect(parseTreeOrders({ orders: { 'path:w': { '': ['a', 3, 'b'], x: 'nope' }, bad: 1 } })).toEqual({ 'path:w': { '': ['a', 'b'] } });
  });

  it('prefers the file copy, and saves both copies once, 400 ms after the last change', async () => {
    vi.useFakeTimers();
    const b = backend(JSON.stringify({ orders: { 'path:w': { '': ['kv'] } } }), JSON.stringify({ version: 1, orders: { 'path:w': { '': ['file'] } } }));
    const store = new TreeOrderStore(b);
    await store.load();
    expect(store.get('path:w', '')).toEqual(['file']);
    store.set('path:w', 'notes', ['notes/b', 'notes/a']);
    await vi.advanceTimersByTimeAsync(300);
    store.set('path:w', '', ['z', 'y']);
    await vi.advanceTimersByTimeAsync(399);
    expect(b.writes.kv).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    const expected = JSON.stringify({ version: 1, savedAt: 1000, orders: { 'path:w': { '': ['z', 'y'], notes: ['notes/b', 'notes/a'] } } });
    expect([b.writes.kv, b.writes.file]).toEqual([[expected], [expected]]);
  });

  it('moves orders from the path key to the vault key without losing the vault’s own', async () => {
    const b = backend({ orders: { 'path:w': { '': ['a'], x: ['x/1'] }, 'vault:v': { '': ['b'] } } });
    const store = new TreeOrderStore(b);
    await store.load();
    store.adopt(treeOrderKey('w'), treeOrderKey('w', 'v'));
    expect([store.get('vault:v', ''), store.get('vault:v', 'x'), store.get('path:w', '')]).toEqual([['b'], ['x/1'], undefined]);
    await store.flush();
  });
});
