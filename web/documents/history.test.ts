import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { closeDatabase, configureStorage, kv } from '../workspace/idb';
import { lineDiff, DIFF_CELL_LIMIT } from './diff';
import { DocumentHistory, historyKey, mergeHistoryEntries, pruneEntries, type HistoryEntry } from './history';
import { memoryStore } from './test-support';

const DAY = 86_400_000;
let now = 1_000 * DAY;
let history: DocumentHistory;

beforeEach(() => {
  const factory = new IDBFactory();
  configureStorage({ factory: () => factory, openTimeoutMs: 0 });
  now = 1_000 * DAY;
  history = new DocumentHistory({ store: kv, now: () => now, limit: 50, ageDays: 7 });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  closeDatabase();
  vi.restoreAllMocks();
});

const texts = (entries: HistoryEntry[]) => entries.map((entry) => entry.text);

describe('history keys', () => {
  it.each([
    [{ kind: 'workspace', workspaceId: 'w', path: 'a/b.md' }, 'x', 'w:a/b.md'],
    [{ kind: 'desktop', path: '/home/U/Note.md' }, 'x', 'desktop:/home/U/Note.md'],
    [{ kind: 'untitled' }, 'id1', 'untitled:id1'],
    [{ kind: 'attachment', workspaceId: 'w', path: 'a.png' }, undefined, 'untitled:draft'],
  ] as const)('%j', (location, id, key) => {
    expect(historyKey(location, id)).toBe(key);
  });
});

describe('capturing', () => {
  it('skips blank texts and repeats of the newest snapshot', async () => {
    expect(await history.capture('k', '  \n', 'auto')).toBe(false);
    expect(await history.capture('k', 'one', 'auto')).toBe(true);
    now += 1;
    expect(await history.capture('k', 'one', 'save')).toBe(true);
    expect((await history.list('k')).map((e) => [e.text, e.reason])).toEqual([['one', 'auto']]);
  });

  it('the 51st snapshot pushes out the oldest; old ones expire while milestones stay', async () => {
    await history.captureMilestone('k', 'ancient milestone', '  ');
    for (let i = 1; i <= 51; i++) {
      now += 1000;
      await history.capture('k', `v${i}`, 'auto');
    }
    let list = await history.list('k');
    expect(list).toHaveLength(51);
    expect(texts(list).slice(0, 2)).toEqual(['v51', 'v50']);
    expect(texts(list)).not.toContain('v1');
    expect(list.at(-1)).toMatchObject({ text: 'ancient milestone', label: 'milestone', reason: 'milestone' });
    now += 8 * DAY;
    expect(await history.list('k')).toHaveLength(1); // expired snapshots are no longer listed
    await history.capture('k', 'fresh', 'save');
    list = await history.list('k');
    expect(texts(list)).toEqual(['fresh', 'ancient milestone']);
    expect((await kv.get<HistoryEntry[]>('history:k'))!.length).toBe(2);
  });

  it('the 21st milestone pushes out the oldest milestone', async () => {
    for (let i = 1; i <= 21; i++) {
      now += 1;
      await history.captureMilestone('k', 'same text', `m${i}`);
    }
    const labels = (await history.list('k')).map((e) => e.label);
    expect(labels).toHaveLength(20);
    expect(labels).not.toContain('m1');
  });

  it('a store that cannot be read is not overwritten', async () => {
    const store = memoryStore();
    history = new DocumentHistory({ store, now: () => now });
    await history.capture('k', 'kept', 'auto');
    store.get = async () => {
      throw new Error('read failed');
    };
    expect(await history.capture('k', 'new', 'auto')).toBe(false);
    expect(texts(store.data.get('history:k') as HistoryEntry[])).toEqual(['kept']);
  });

  it.each([
    [{ limit: 3, ageDays: 0 }, 5, 1],
    [{ limit: 900, ageDays: 1000 }, 500, 365],
    [{ limit: 12.4, ageDays: 2.6 }, 12, 3],
    [{ limit: Number.NaN, ageDays: '9' }, 50, 7],
  ])('configure(%j) keeps %i snapshots for %i days', (settings, limit, days) => {
    history.configure(settings);
    expect(history.limits()).toMatchObject({ limit, ageMs: days * DAY });
  });
});

describe('pruning and merging', () => {
  const entry = (at: number, text: string, label?: string): HistoryEntry => ({ at, text, reason: label ? 'milestone' : 'auto', ...(label ? { label } : {}) });

  it('keeps milestones apart from the age cutoff and the count', () => {
    const entries = [entry(1, 'old milestone', 'm'), entry(2, 'too old'), entry(10, 'a'), entry(11, 'b'), entry(12, 'c')];
    expect(texts(pruneEntries(entries, { cutoff: 5, limit: 2, milestoneLimit: 20 }))).toEqual(['old milestone', 'b', 'c']);
    expect(texts(pruneEntries(entries, { cutoff: 0, limit: 10, milestoneLimit: 0 }))).toEqual(['too old', 'a', 'b', 'c']);
  });

  it('merges by time and keeps exact duplicates once', () => {
    const merged = mergeHistoryEntries([entry(1, 'a'), entry(3, 'c')], [entry(2, 'b'), entry(1, 'a'), entry(1, 'a', 'named')]);
    expect(merged.map((e) => [e.at, e.text, e.label])).toEqual([[1, 'a', undefined], [1, 'a', 'named'], [2, 'b', undefined], [3, 'c', undefined]]);
  });
});

describe('maintenance after file operations', () => {
  it('a folder rename moves the history below it, not its namesakes, merging with existing history', async () => {
    await history.capture('w:notes/a/x.md', 'x1', 'save');
    await history.capture('w:notes/abc.md', 'abc', 'save');
    now += 1;
    await history.capture('w:notes/b/x.md', 'already there', 'save');
    await history.migrateAfterRename({ workspaceId: 'w', from: 'notes/a', to: 'notes/b' });
    expect(await kv.keys('history:')).toEqual(['history:w:notes/abc.md', 'history:w:notes/b/x.md']);
    expect(texts(await history.list('w:notes/b/x.md'))).toEqual(['already there', 'x1']);
  });

  it('a file rename with isFolder false moves only that key', async () => {
    await history.capture('w:a.md', 'a', 'save');
    await history.capture('w:a.md/odd.md', 'odd', 'save');
    await history.migrateAfterRename({ workspaceId: 'w', from: 'a.md', to: 'b.md', isFolder: false });
    expect(await kv.keys('history:')).toEqual(['history:w:a.md/odd.md', 'history:w:b.md']);
  });

  it('deleting a folder keeps one snapshot of an open unsaved note and purges the rest', async () => {
    for (const text of ['o1', 'o2']) await history.capture('w:f/open.md', text, 'auto');
    await history.capture('w:f/sub/other.md', 'other', 'auto');
    await history.capture('w:fx.md', 'outside', 'auto');
    await history.purgeAfterDelete({ workspaceId: 'w', path: 'f', isFolder: true, keepLatestDocKeys: ['w:f/open.md'] });
    expect(await kv.keys('history:')).toEqual(['history:w:f/open.md', 'history:w:fx.md']);
    expect(texts(await history.list('w:f/open.md'))).toEqual(['o2']);
    await history.purgeAfterDelete({ workspaceId: 'w', path: 'fx.md', isFolder: false });
    await history.clear('w:f/open.md');
    expect(await kv.keys('history:')).toEqual([]);
  });

  it('a batch counts only when its files are a list', async () => {
    await kv.set('history-batch:b1', { id: 'b1', at: 1, reason: 'ai', files: [{ path: 'a.md', before: 'x', after: 'y' }, { path: 3 }] });
    await kv.set('history-batch:b2', { id: 'b2', at: 1, reason: 'ai', files: 'nope' });
    expect((await history.getBatch('b1'))?.files).toEqual([{ path: 'a.md', before: 'x', after: 'y' }]);
    expect(await history.getBatch('b2')).toBeNull();
    expect(await history.getBatch('missing')).toBeNull();
  });
});

describe('line diff', () => {
  const show = (oldText: string, newText: string) => lineDiff(oldText, newText).map((line) => `${line.mark}${line.text}`);

  it.each([
    ['same text', 'a\nb', 'a\nb', [' a', ' b']],
    ['added line in the middle', 'a\nc', 'a\nb\nc', [' a', '+b', ' c']],
    ['removed line', 'a\nb\nc', 'a\nc', [' a', '-b', ' c']],
    ['changed line', 'a\nb\nc', 'a\nB\nc', [' a', '-b', '+B', ' c']],
    ['everything new', '', 'x\ny', ['-', '+x', '+y']],
    ['interleaved', 'a\nx\nb\ny\nc', 'a\nb\nz\nc', [' a', '-x', ' b', '-y', '+z', ' c']],
  ])('%s', (_name, oldText, newText, expected) => {
    expect(show(oldText, newText)).toEqual(expected);
  });

  it('above the cell limit shows removals then additions without alignment', () => {
    const side = Math.ceil(Math.sqrt(DIFF_CELL_LIMIT)) + 1;
    const oldLines = Array.from({ length: side }, (_, i) => `o${i}`);
    const newLines = Array.from({ length: side }, (_, i) => (i === 5 ? 'o5' : `n${i}`));
    const diff = lineDiff(['head', ...oldLines].join('\n'), ['head', ...newLines].join('\n'));
    expect(diff[0]).toEqual({ mark: ' ', text: 'head' });
    expect(diff.slice(1, side + 1).every((line) => line.mark === '-')).toBe(true);
    expect(diff.slice(side + 1).every((line) => line.mark === '+')).toBe(true);
  });
});
