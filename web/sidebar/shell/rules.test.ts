import { describe, expect, it } from 'vitest';
import {
  collapsedText,
  collectionKey,
  CollectionMemory,
  dateFromName,
  folderNoteIndex,
  monthGroups,
  outlineTree,
  parseCollectionMemory,
  relativeTime,
  rightPanelFits,
  sidebarWidthFor,
  splitApplies,
  splitToggleState,
  storedWidth,
  updateCollectionMemory,
} from './rules';

describe('relative time', () => {
  const now = new Date(2026, 11, 17, 12, 0, 0).getTime();
  const s = 1000;
  it.each([
    [59 * s, 'just now', '刚刚'],
    [60 * s, '1m ago', '1 分钟前'],
    [59 * 60 * s, '59m ago', '59 分钟前'],
    [23 * 3600 * s, '23h ago', '23 小时前'],
    [47 * 3600 * s, 'yesterday', '昨天'],
    [6 * 86400 * s, '6d ago', '6 天前'],
  ])('%i ms ago', (age, en, zh) => {
    expect(relativeTime(now - age, now, 'en')).toBe(en);
    expect(relativeTime(now - age, now, 'zh')).toBe(zh);
  });

  it('gives the date after a week, with the year only for other years', () => {
    expect(relativeTime(now - 8 * 86400 * s, now, 'en')).toBe('Dec 9');
    expect(relativeTime(new Date(2025, 2, 4).getTime(), now, 'en')).toBe('Mar 4, 2025');
    expect(relativeTime(new Date(2025, 2, 4).getTime(), now, 'zh')).toMatch(/2025.*3.*4/);
  });
});

describe('widths', () => {
  it('accepts stored widths only inside their range', () => {
    expect(storedWidth('300', 180, 600)).toBe(300);
    for (const raw of [null, '', 'abc', '179', '601', 'NaN']) expect(storedWidth(raw, 180, 600)).toBeNull();
    expect(storedWidth('520', 140, 520)).toBe(520);
    expect(storedWidth('521', 140, 520)).toBeNull();
  });

  it.each([
    ['single, nothing stored', { split: false, windowWidth: 1200, single: null, double: null, current: 300 }, 260],
    ['single, stored', { split: false, windowWidth: 1200, single: 320, double: 500, current: 300 }, 320],
    ['two columns, nothing stored', { split: true, windowWidth: 1200, single: null, double: null, current: 300 }, 460],
    ['two columns, wider now', { split: true, windowWidth: 1200, single: null, double: null, current: 520 }, 520],
    ['two columns, stored narrow', { split: true, windowWidth: 1200, single: null, double: 200, current: 300 }, 380],
    ['two columns, stored', { split: true, windowWidth: 1200, single: null, double: 480, current: 300 }, 480],
    ['two columns wanted at 1000 px', { split: true, windowWidth: 1000, single: 320, double: 480, current: 300 }, 220],
    ['two columns wanted at 1000 px, narrow stored', { split: true, windowWidth: 1000, single: 200, double: null, current: 300 }, 200],
  ])('%s', (_name, input, expected) => {
    expect(sidebarWidthFor(input)).toBe(expected);
  });
});

describe('two columns', () => {
  it('applies from 1120 px outside compact layouts', () => {
    expect(splitApplies(true, 1200)).toBe(true);
    expect(splitApplies(true, 1000)).toBe(false);
    expect(splitApplies(true, 1200, true)).toBe(false);
    expect(splitApplies(false, 1600)).toBe(false);
  });

  it.each([
    [true, 700, 'Widen the window to use two columns', true],
    [false, 1200, 'View style: single column (click for two)', false],
    [true, 1200, 'View style: two columns (click for single)', false],
    [true, 1000, 'View style: two columns (too narrow; showing single; click for single)', false],
  ])('wanted %s at %i px', (wanted, width, en, disabled) => {
    const state = splitToggleState(wanted, width);
    expect(state.en).toBe(en);
    expect(state.disabled).toBe(disabled);
  });
});

describe('layout budget', () => {
  const base = { windowWidth: 1200, sidebar: 300, rightPanel: 400, editorSplit: false, autoHidden: false };
  it('hides the right panel when the editor has less than 420 px and brings it back with 40 px to spare', () => {
    expect(rightPanelFits(base)).toBe(true); // 500 left
    expect(rightPanelFits({ ...base, windowWidth: 1119 })).toBe(false); // 419
    expect(rightPanelFits({ ...base, windowWidth: 1140, autoHidden: true })).toBe(false); // 440 < 460
    expect(rightPanelFits({ ...base, windowWidth: 1160, autoHidden: true })).toBe(true);
  });

  it('needs 728 px while the editor is split, and nothing without a right panel', () => {
    expect(rightPanelFits({ ...base, editorSplit: true, windowWidth: 1427 })).toBe(false);
    expect(rightPanelFits({ ...base, editorSplit: true, windowWidth: 1428 })).toBe(true);
    expect(rightPanelFits({ ...base, rightPanel: 0, windowWidth: 400 })).toBe(true);
  });
});

describe('month groups', () => {
  const files = (names: string[]) => names.map((name) => ({ path: `x/${name}`, name }));
  const days = ['2026-12-01.md', '2026-11-03.md', '2026-12-15.md', '2026-10-01.md', '2025-12-24.md', '2026-11-30.md', '2026-12-02.md', '2026-09-09.md'];

  it('groups eight dated names by month, newest first, other files last', () => {
    const groups = monthGroups(files([...days, 'notes.md']), 'x', 'Daily', 'YYYY-MM-DD')!;
    expect(groups.map((g) => g.en)).toEqual(['December 2026', 'November 2026', 'October 2026', 'September 2026', 'December 2025', 'Other files']);
    expect(groups[0]!.items.map((f) => f.name)).toEqual(['2026-12-15.md', '2026-12-02.md', '2026-12-01.md']);
    expect(groups[0]!.zh).toBe('2026 年 12 月');
    expect(groups.at(-1)!.items.map((f) => f.name)).toEqual(['notes.md']);
  });

  it('needs 4 dated names at 60 % of the files, unless in the daily folder', () => {
    const four = days.slice(0, 4);
    expect(monthGroups(files([...four, 'a.md', 'b.md']), 'x', 'Daily', 'YYYY-MM-DD')).not.toBeNull(); // 4 of 6
    expect(monthGroups(files([...four, 'a.md', 'b.md', 'c.md']), 'x', 'Daily', 'YYYY-MM-DD')).toBeNull(); // 4 of 7
    expect(monthGroups(files(['a.md', '2026-01-01.md']), 'Journal/2026', 'Journal/{{YYYY}}', 'YYYY-MM-DD')).not.toBeNull();
    expect(monthGroups(files(['a.md', '2026-01-01.md']), 'Journalist', 'Journal', 'YYYY-MM-DD')).toBeNull();
  });

  it('reads two-digit years and one-digit months, and needs a year and a month', () => {
    expect(dateFromName('26.3.5', 'YY.M.D')).toEqual({ year: 2026, month: 3, day: 5 });
    expect(dateFromName('[2026] 12', '[[]YYYY[]] MM')).toEqual({ year: 2026, month: 12, day: 1 });
    expect(dateFromName('12-05', 'MM-DD')).toBeNull();
    expect(dateFromName('2026-13-01', 'YYYY-MM-DD')).toBeNull();
  });
});

describe('folder note', () => {
  it('finds the note named like its folder, in any case', () => {
    expect(folderNoteIndex('Work/Projects', [{ path: 'a', name: 'a.md' }, { path: 'b', name: 'projects.md' }])).toBe(1);
    expect(folderNoteIndex('Projects', [{ path: 'a', name: 'Projects.png' }])).toBe(-1);
    expect(folderNoteIndex('', [{ path: 'a', name: '.md' }])).toBe(-1);
  });
});

describe('collection memory', () => {
  it('normalises keys by kind', () => {
    expect(collectionKey('folder', ' \\a//b\\ ')).toBe('folder:a/b');
    expect(collectionKey('tag', '/x/y/')).toBe('tag:x/y');
    expect(collectionKey('search', '  a \t  b ')).toBe('search:a b');
    expect(collectionKey('recent', 'anything')).toBe('recent:default');
    expect(collectionKey('favorites', '')).toBe('favorites:default');
    expect(collectionKey('board', 'x')).toBeNull();
  });

  it('drops keys and fields of other shapes when reading', () => {
    const memory = parseCollectionMemory(JSON.stringify({
      'folder:/a/': { updatedAt: 5, lens: 'cards', dir: 'up', columns: ['a', ' a ', '', 3, 'b'], sort: '' },
      'nope:x': { updatedAt: 1 },
      'folder:b': { lens: 'list' },
      'tag:c': [1],
    }));
    expect([...memory.keys()]).toEqual(['folder:a']);
    expect(memory.get('folder:a')).toEqual({ updatedAt: 5, lens: 'cards', columns: ['a', 'b'] });
    expect(parseCollectionMemory('[1,2]').size).toBe(0);
    expect(parseCollectionMemory('{').size).toBe(0);
  });

  it('merges updates and keeps the 120 newest entries', () => {
    const memory = new Map(Array.from({ length: 130 }, (_, i) => [`folder:f${i}`, { updatedAt: i }] as const));
    const text = updateCollectionMemory(memory, 'folder:f0', { lens: 'gallery' }, 1000);
    const stored = JSON.parse(text) as Record<string, { updatedAt: number; lens?: string }>;
    expect(Object.keys(stored)).toHaveLength(120);
    expect(stored['folder:f0']).toEqual({ updatedAt: 1000, lens: 'gallery' });
    expect(stored['folder:f10']).toBeUndefined();
    expect(stored['folder:f11']).toBeDefined();
  });

  it('keeps memories per workspace and ignores storage failures', () => {
    const store = new Map<string, string>();
    const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) };
    const memory = new CollectionMemory(storage);
    memory.update('w1', 'folder', 'a/', { lens: 'cards' }, 1);
    expect(memory.get('w1', 'folder', '/a')?.lens).toBe('cards');
    expect(memory.get(null, 'folder', 'a')).toBeNull();
    expect([...store.keys()]).toEqual(['velk.collection.memory.v1:w1']);
    const broken = new CollectionMemory({ getItem: () => { throw new Error('x'); }, setItem: () => { throw new Error('full'); } });
    expect(() => broken.update('w1', 'folder', 'a', { lens: 'list' })).not.toThrow();
    expect(broken.get('w1', 'folder', 'a')).toBeNull();
  });
});

describe('outline', () => {
  it('nests headings from the smallest level with keys counting repeats', () => {
    const tree = outlineTree([
      { level: 2, text: 'A', pos: 0 },
      { level: 3, text: 'x', pos: 5 },
      { level: 2, text: 'A', pos: 9 },
      { level: 3, text: 'x', pos: 14 },
      { level: 4, text: 'y', pos: 20 },
    ]);
    expect(tree.map((n) => n.key)).toEqual(['2:A#0', '2:A#1']);
    expect(tree[1]!.children[0]!.key).toBe('3:x#1');
    expect(tree[1]!.children[0]!.children[0]!.key).toBe('4:y#0');
  });

  it('keeps the last 400 collapsed keys and removes an empty set', () => {
    const keys = Array.from({ length: 410 }, (_, i) => `1:h#${i}`);
    const stored = JSON.parse(collapsedText(keys)!) as string[];
    expect(stored).toHaveLength(400);
    expect(stored[0]).toBe('1:h#10');
    expect(collapsedText([])).toBeNull();
  });
});
