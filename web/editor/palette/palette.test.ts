import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Workspace } from '../../workspace/types';
import { CommandRegistry } from '../../commands/registry';
import { testHost } from '../../commands/test-host';
import { commandPaletteItems, quickPick } from './commands';
import { openPalette } from './palette';
import { recentQuickOpenEntries } from './install';
import { quickOpenItems, treeFiles } from './quick-open';
import { PINNED_KEY, rankItems, readIdList, recordRecent, RECENT_KEY, scoreItem, scoreText, togglePin, type PaletteItem } from './ranking';

const item = (label: string, extra: Partial<PaletteItem> = {}): PaletteItem => ({ label, run: () => undefined, ...extra });
const key = (target: EventTarget, k: string) => target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
const input = () => document.querySelector<HTMLInputElement>('.palette-input')!;
const labels = () => Array.from(document.querySelectorAll('.palette-item .palette-label'), (el) => el.textContent);
const tick = () => new Promise((r) => setTimeout(r, 0));

function memoryStore(): Storage {
  const map = new Map<string, string>();
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v) } as Storage;
}

describe('palette score', () => {
  const outline = item('File: New Outline Note', { pinyin: { full: 'xinjiandagangbiji', initials: 'xjdgbj' } });
  it.each([
    ['xjdg', 0],
    ['xjg', 11],
    ['file', 0],
    ['outline', 1 + 10 / 100],
    ['xjdgbj', 0],
    ['zzz', null],
  ])('%s scores %s', (query, expected) => {
    expect(scoreItem(outline, query)).toBe(expected);
  });

  it('skips spaces in a subsequence query and is case-blind', () => {
    expect(scoreText('New Outline', 'N O')).toBe(13);
    expect(scoreText('abc', 'a c')).toBe(11);
    expect(scoreText('anything', '')).toBe(0);
  });
});

describe('palette order and storage', () => {
  it('puts pins first in pin order, then recent items, then the rest; a query ranks by score with ties in source order', () => {
    const items = [item('a', { id: 'a' }), item('b', { id: 'b', priority: 1 }), item('c', { id: 'c' }), item('d', { id: 'd', priority: 0 }), item('e', { id: 'e' })];
    expect(rankItems(items, '', ['e', 'c']).map((i) => i.label)).toEqual(['e', 'c', 'd', 'b', 'a']);
    const named = [item('xb'), item('ab'), item('bz'), item('b')];
    expect(rankItems(named, 'b', ['b']).map((i) => i.label)).toEqual(['bz', 'b', 'xb', 'ab']);
  });

  it('keeps ten recents with re-runs moved to the front, and twenty pins with the oldest dropped', () => {
    const store = memoryStore();
    for (let i = 0; i < 12; i++) recordRecent(`c${i}`, store);
    recordRecent('c5', store);
    expect(readIdList(RECENT_KEY, store)).toEqual(['c5', 'c11', 'c10', 'c9', 'c8', 'c7', 'c6', 'c4', 'c3', 'c2']);
    for (let i = 0; i < 21; i++) togglePin(`p${i}`, store);
    const pins = readIdList(PINNED_KEY, store);
    expect(pins).toHaveLength(20);
    expect(pins[0]).toBe('p1');
    expect(pins.at(-1)).toBe('p20');
    expect(togglePin('p5', store)).not.toContain('p5');
  });

  it('reads broken JSON and junk entries as nothing', () => {
    const store = memoryStore();
    store.setItem(RECENT_KEY, '{oops');
    expect(readIdList(RECENT_KEY, store)).toEqual([]);
    store.setItem(RECENT_KEY, JSON.stringify(['a', 3, '', null, 'b']));
    expect(readIdList(RECENT_KEY, store)).toEqual(['a', 'b']);
    store.setItem(RECENT_KEY, '{"a":1}');
    expect(readIdList(RECENT_KEY, store)).toEqual([]);
  });
});

describe('openPalette', () => {
  beforeEach(() => {
    document.body.replaceChildren();
    localStorage.clear();
  });

  it('filters as the user types, moves with the arrows and runs the selected row with the query, giving the focus back', async () => {
    const before = document.createElement('button');
    document.body.append(before);
    before.focus();
    const run = vi.fn();
    openPalette('Type', () => Promise.resolve([item('Alpha', { run }), item('Beta', { run }), item('Gamma', { run })]));
    expect(document.querySelector('.palette-empty')?.textContent).toBe('Loading…');
    await tick();
    expect(labels()).toEqual(['Alpha', 'Beta', 'Gamma']);
    input().value = ' a ';
    input().dispatchEvent(new Event('input'));
    expect(labels()).toEqual(['Alpha', 'Gamma', 'Beta']);
    key(input(), 'ArrowDown');
    key(input(), 'ArrowDown');
    key(input(), 'ArrowDown');
    expect(document.querySelector('.palette-item.selected .palette-label')?.textContent).toBe('Alpha');
    key(input(), 'ArrowUp');
    key(input(), 'Enter');
    expect(run).toHaveBeenCalledWith('a', ' a ');
    expect(document.querySelector('.palette')).toBeNull();
    expect(document.activeElement).toBe(before);
  });

  it('shows the empty text, pins a row to the top, and closes the previous palette when another opens', async () => {
    openPalette('Type', () => [item('One', { id: 'one' }), item('Two', { id: 'two' })], { emptyText: 'Nothing here' });
    await tick();
    const pin = document.querySelectorAll<HTMLButtonElement>('.palette-pin-btn')[1]!;
    expect(pin.title).toBe('Pin to top');
    pin.click();
    expect(labels()).toEqual(['Two', 'One']);
    expect(document.querySelector('.palette-pin-btn.is-pinned')?.getAttribute('title')).toBe('Unpin from top');
    input().value = 'zzz';
    input().dispatchEvent(new Event('input'));
    expect(document.querySelector('.palette-empty')?.textContent).toBe('Nothing here');
    openPalette('Other', () => []);
    expect(document.querySelectorAll('.palette')).toHaveLength(1);
  });

  it('a long press pins a row without running it', async () => {
    vi.useFakeTimers();
    try {
      const run = vi.fn();
      openPalette('Type', () => [item('One', { id: 'one', run }), item('Two', { id: 'two', run })]);
      await vi.advanceTimersByTimeAsync(0);
      const second = document.querySelectorAll('.palette-item')[1]!;
      second.dispatchEvent(new Event('touchstart'));
      await vi.advanceTimersByTimeAsync(500);
      document.querySelectorAll<HTMLElement>('.palette-item')[0]!.click();
      expect(labels()).toEqual(['Two', 'One']);
      expect(run).not.toHaveBeenCalled();
      document.querySelectorAll<HTMLElement>('.palette-item')[1]!.click();
      expect(run).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('in provider mode keeps only the newest answer and shows no rows when the provider fails', async () => {
    vi.useFakeTimers();
    try {
      const onQuery = vi.fn(async (query: string) => {
        if (query === 'bad') throw new Error('down');
        return [item(`r:${query}`), item('second')];
      });
      openPalette('Type', () => [], { onQuery });
      await vi.advanceTimersByTimeAsync(0);
      expect(labels()).toEqual(['r:', 'second']);
      input().value = 'x';
      input().dispatchEvent(new Event('input'));
      input().value = 'xy';
      input().dispatchEvent(new Event('input'));
      await vi.advanceTimersByTimeAsync(100);
      expect(onQuery).toHaveBeenLastCalledWith('xy', 'xy');
      expect(onQuery).toHaveBeenCalledTimes(2);
      expect(labels()).toEqual(['r:xy', 'second']);
      input().value = 'bad';
      input().dispatchEvent(new Event('input'));
      await vi.advanceTimersByTimeAsync(100);
      expect(labels()).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('quickPick', () => {
  beforeEach(() => document.body.replaceChildren());

  it('calls onCancel once on Escape, and never after a pick or a programmatic close', async () => {
    const onCancel = vi.fn();
    const onPick = vi.fn();
    quickPick({ items: [{ label: 'x' }], onCancel, onPick });
    await tick();
    key(input(), 'Escape');
    expect(onCancel).toHaveBeenCalledTimes(1);
    quickPick({ items: [{ label: 'x' }], onCancel, onPick });
    await tick();
    key(input(), 'Enter');
    expect(onPick).toHaveBeenCalledWith({ label: 'x' }, '', { rawQuery: '' });
    quickPick({ items: [{ label: 'x' }], onCancel, onPick }).close();
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(input()).toBeNull();
  });
});

describe('command palette rows', () => {
  it('lists visible enabled commands with group, pinyin and recency, hides the palette itself, and records a run', () => {
    const storage = memoryStore();
    const registry = new CommandRegistry(testHost());
    const ran: string[] = [];
    registry.add('file.newOutline', 'New Outline Note', () => ran.push('outline'));
    registry.add('view.commandPalette', 'Command Palette…', () => undefined);
    registry.add('edit.undo', 'Undo', () => undefined, { enabled: () => false });
    registry.add('view.source', 'Source Mode', () => undefined, { checked: () => true, key: 'Mod-/' });
    storage.setItem(RECENT_KEY, JSON.stringify(['view.source']));
    const items = commandPaletteItems({ registry, mobile: false, storage, themes: () => ({ list: [{ id: 'ink', name: '墨', nameEn: 'Ink' }], current: 'ink' }) });
    expect(items.map((i) => i.label)).toEqual(['File: New Outline Note', 'View: Source Mode ✓', 'Themes: Ink ✓']);
    expect(items[1]).toMatchObject({ detail: 'Recent', priority: 0, hint: 'Ctrl+/' });
    expect(scoreItem(items[0]!, 'xjdg')).toBe(0);
    expect(items[2]!.search).toContain('Ink');
    items[0]!.run('', '');
    expect(ran).toEqual(['outline']);
    expect(readIdList(RECENT_KEY, storage)).toEqual(['file.newOutline', 'view.source']);
  });

  it('in pick mode hands back the command instead of running it and lists no themes', () => {
    const registry = new CommandRegistry(testHost());
    const run = vi.fn();
    registry.add('fmt.strong', 'Bold', run);
    const picked = vi.fn();
    const items = commandPaletteItems({ registry, mobile: true, themes: () => ({ list: [{ id: 't', name: 'T' }], current: 't' }) }, picked);
    expect(items).toHaveLength(1);
    items[0]!.run('', '');
    expect(picked).toHaveBeenCalledWith({ id: 'fmt.strong', label: 'Format: Bold' });
    expect(run).not.toHaveBeenCalled();
  });
});

describe('quick open rows', () => {
  it('lists notes before other files and each file once, in list order', () => {
    const entry = (key: string, detail: string) => ({ key, name: key.split('/').pop()!, detail, open: () => undefined });
    const rows = quickOpenItems([
      [entry('w/a.png', 'current'), entry('w/b.md', 'open')],
      [entry('w/b.md', 'ws'), entry('w/c.docx', 'ws'), entry('w/d.md', 'ws')],
      [entry('/tmp/e.md', 'recent · Local file'), entry('w/d.md', 'recent')],
    ]);
    expect(rows.map((r) => `${r.label}|${r.detail}`)).toEqual(['b.md|open', 'd.md|ws', 'e.md|recent · Local file', 'a.png|current', 'c.docx|ws']);
  });

  it('leaves out recent files already listed, and those of workspaces that are not loaded', () => {
    const workspace = { id: 'w1', name: 'Notes', root: '/home/u/Notes' } as Workspace;
    const tree = { name: 'Notes', path: '', kind: 'directory' as const, children: [{ name: 'a.md', path: 'sub/a.md', kind: 'file' as const }] };
    const files = treeFiles(tree, 'Notes', () => undefined, (path) => `d:/home/u/Notes/${path}`);
    const recent = recentQuickOpenEntries([
      { label: 'sub/a.md', folder: false, open: () => undefined, location: { kind: 'workspace', workspaceId: 'w1', path: 'sub/a.md' }, place: 'Notes' },
      { label: '/home/u/Notes/sub/a.md', folder: false, open: () => undefined, location: { kind: 'desktop', path: '/home/u/Notes/sub/a.md' }, place: 'Local file' },
      { label: 'b.md', folder: false, open: () => undefined, location: { kind: 'workspace', workspaceId: 'w2', path: 'b.md' }, place: 'Other' },
      { label: 'gone.md', folder: false, open: () => undefined, location: { kind: 'workspace', workspaceId: 'w3', path: 'gone.md' } },
      { label: '/tmp/c.md', folder: false, open: () => undefined, location: { kind: 'desktop', path: '/tmp/c.md' }, place: 'Local file' },
      { label: 'Notes', folder: true, open: () => undefined },
    ], workspace);
    const rows = quickOpenItems([files, recent]);
    expect(rows.map((r) => `${r.label}|${r.detail}`)).toEqual(['a.md|sub', 'b.md|recent · Other', 'c.md|recent · Local file']);
  });
});
