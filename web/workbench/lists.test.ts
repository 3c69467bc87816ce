import { describe, expect, it } from 'vitest';
import type { DocLocation } from '../documents';
import { CLOSED_TABS_STORAGE_KEY, ClosedTabs, HISTORY_STORAGE_KEY, InnerJumps, NavHistory, type ClosedTab } from './lists';
import { GUARD_MAX_AGE_MS, OPENING_KEY, OPENING_STRIKES_KEY, OpeningGuard } from './opening-guard';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => void data.set(key, value),
    removeItem: (key: string) => void data.delete(key),
  };
}

const note = (path: string): DocLocation => ({ kind: 'workspace', workspaceId: 'w', path });
const same = (a: DocLocation, b: DocLocation) => JSON.stringify(a) === JSON.stringify(b);

describe('navigation history', () => {
  it('drops the oldest entry at the 61st visit and keeps the index at the end', () => {
    const storage = memoryStorage();
    const history = new NavHistory(same, storage);
    for (let i = 1; i <= 61; i++) history.record({ kind: 'doc', location: note(`n${i}.md`) });
    expect(history.entries).toHaveLength(60);
    expect(history.entries[0]).toEqual({ kind: 'doc', location: note('n2.md') });
    expect(history.index).toBe(59);
    const reread = new NavHistory(same, storage);
    expect([reread.entries.length, reread.index]).toEqual([60, 59]);
  });

  it('does not repeat the current entry, cuts the forward entries and skips closed view tabs', () => {
    const history = new NavHistory(same, memoryStorage());
    history.record({ kind: 'doc', location: note('a.md') });
    history.record({ kind: 'view', id: 'board' });
    history.record({ kind: 'doc', location: note('b.md') });
    history.record({ kind: 'doc', location: note('b.md') });
    expect(history.entries).toHaveLength(3);
    expect(history.target(-1, () => false)).toBe(0);
    expect(history.target(-1, (id) => id === 'board')).toBe(1);
    history.index = 0;
    history.record({ kind: 'doc', location: note('c.md') });
    expect(history.entries.map((e) => (e.kind === 'doc' && e.location.kind === 'workspace' ? e.location.path : e.kind))).toEqual(['a.md', 'c.md']);
    history.record({ kind: 'doc', location: { kind: 'untitled' } });
    expect(history.entries).toHaveLength(2);
  });

  it('reads back only usable entries and clamps the index', () => {
    const stored = {
      entries: [{ kind: 'doc', location: note('a.md') }, { kind: 'doc', location: { kind: 'handle' } }, { kind: 'view', id: 7 }, { kind: 'view', id: 'v' }, 'junk'],
      index: 40,
    };
    const history = new NavHistory(same, memoryStorage({ [HISTORY_STORAGE_KEY]: JSON.stringify(stored) }));
    expect(history.entries).toEqual([{ kind: 'doc', location: note('a.md') }, { kind: 'view', id: 'v' }]);
    expect(history.index).toBe(1);
    expect(new NavHistory(same, memoryStorage({ [HISTORY_STORAGE_KEY]: '{not json' })).entries).toEqual([]);
  });

  it('removing a view tab keeps the index on the same entry', () => {
    const history = new NavHistory(same, memoryStorage());
    history.record({ kind: 'view', id: 'v' });
    history.record({ kind: 'doc', location: note('a.md') });
    history.record({ kind: 'doc', location: note('b.md') });
    history.index = 1;
    history.dropView('v');
    expect(history.entries[history.index]).toEqual({ kind: 'doc', location: note('a.md') });
  });
});

describe('inner jumps', () => {
  it('walks back and forward, keeping 60', () => {
    const jumps = new InnerJumps();
    jumps.record(0, 50);
    jumps.record(50, 90);
    expect([jumps.go(-1), jumps.go(-1), jumps.go(-1), jumps.go(1)]).toEqual([50, 0, null, 50]);
    for (let i = 0; i < 100; i++) jumps.record(i * 2, i * 2 + 1);
    expect(jumps.positions).toHaveLength(60);
  });
});

describe('closed tabs', () => {
  const record = (name: string, index = 0): ClosedTab => ({ name, location: note(`${name}.md`), text: '', savedText: '', bom: false, crlf: false, index, closedAt: 1 });

  it('keeps the newest 20 first and takes them out when reopened', () => {
    const storage = memoryStorage();
    const tabs = new ClosedTabs(storage);
    for (let i = 0; i < 22; i++) tabs.record(record(`t${i}`));
    expect(tabs.entries).toHaveLength(20);
    expect(tabs.last?.name).toBe('t21');
    expect(tabs.take()?.name).toBe('t21');
    expect(new ClosedTabs(storage).entries[0]?.name).toBe('t20');
  });

  it('reads back only records with a name, a time and a stored kind of location', () => {
    const stored = [
      record('ok', 3),
      { ...record('untitled'), location: { kind: 'untitled' }, text: 'draft' },
      { ...record('no time'), closedAt: 'x' },
      { ...record('handle'), location: { kind: 'handle', handle: { name: 'h' } } },
      { closedAt: 1, location: note('x.md') },
    ];
    const tabs = new ClosedTabs(memoryStorage({ [CLOSED_TABS_STORAGE_KEY]: JSON.stringify(stored) }));
    expect(tabs.entries.map((e) => [e.name, e.index, e.text])).toEqual([['ok', 3, ''], ['untitled', 0, 'draft']]);
  });
});

describe('opening guard', () => {
  it('counts a strike per start that finds the guard and skips the document at the second', () => {
    const storage = memoryStorage();
    const doc = { id: 'd1', name: 'n.md', location: note('n.md') };
    const guard = new OpeningGuard(storage, () => 1_000);
    guard.begin(doc);
    expect(guard.strikeOnRestore(doc)).toBe(false);
    expect(storage.data.has(OPENING_KEY)).toBe(false);
    guard.begin(doc);
    expect(guard.strikeOnRestore(doc)).toBe(true);
    guard.settle();
    expect([storage.data.has(OPENING_KEY), storage.data.has(OPENING_STRIKES_KEY)]).toEqual([false, false]);
  });

  it('matches by path and ignores a day-old guard', () => {
    const storage = memoryStorage();
    let now = 0;
    const guard = new OpeningGuard(storage, () => now);
    guard.begin({ id: 'old', name: 'n.md', location: note('n.md') });
    expect(JSON.parse(storage.data.get(OPENING_KEY)!)).toEqual({ id: 'old', path: 'n.md', name: 'n.md', at: 0 });
    guard.strikeOnRestore({ id: 'new', location: note('n.md') });
    expect(guard.strikes()).toEqual({ new: 1 });
    guard.begin({ id: 'new', name: 'n.md', location: note('n.md') });
    now = GUARD_MAX_AGE_MS + 1;
    expect(guard.strikeOnRestore({ id: 'new', location: note('n.md') })).toBe(false);
    expect([guard.current(), guard.strikes()]).toEqual([null, { new: 1 }]);
  });
});
