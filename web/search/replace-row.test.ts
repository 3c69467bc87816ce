import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SearchIndex } from './full-text';
import { ReplaceRow } from './replace-row';
import { SearchTab } from './search-tab';
import { ReplaceBridgeSlot, type BridgeSearchResult, type SearchReplaceBridge } from './workspace-edits';

const files: Record<string, string> = {
  'a.md': 'cat one\ncat two',
  'b.md': 'a cat here',
  'c.md': 'the `cat` in code and cat outside',
  'locked.md': 'cat',
};

function fixtureBridge(answer: BridgeSearchResult = {
  ok: true,
  files: [{ path: 'a.md', count: 2 }, { path: 'b.md', count: 1 }, { path: 'c.md', count: 1 }, { path: 'locked.md', count: 1, locked: 'readonly' }],
  truncated: false,
  excluded: 1,
}) {
  return {
    search: vi.fn(async () => answer),
    replace: vi.fn(async (_input, paths: string[]) => ({ files: paths.length, matches: paths.length })),
    history: vi.fn(async () => [{ id: 'b1', at: 1, label: 'cat → dog', files: [{ path: 'a.md', count: 2 }] }]),
    undoBatch: vi.fn(async () => undefined),
    undoFile: vi.fn(async () => undefined),
  } satisfies SearchReplaceBridge;
}

function setup(bridge: SearchReplaceBridge | null) {
  const events = new EventTarget();
  const slot = new ReplaceBridgeSlot(events);
  if (bridge) slot.set(bridge, 'fixture');
  const tab = new SearchTab({
    document, storage: null, workspaceId: () => 'ws',
    source: () => ({
      notes: async () => Object.keys(files).map((path) => ({ path, mtime: 0 })),
      memoryDocs: () => [],
      readMany: async (paths) => new Map(paths.map((p) => [p, files[p] ?? null])),
      index: new SearchIndex(),
      tagsOf: () => [],
    }),
    tags: () => [], folders: () => [], open: vi.fn(), openMenu: vi.fn(), copyText: vi.fn(),
  });
  tab.setWorkspace('ws');
  document.body.append(tab.element);
  const row = new ReplaceRow(tab, { bridge: () => slot.bridge, events, workspaceId: () => 'ws' });
  return { tab, row, slot };
}

async function openWithQuery(tab: SearchTab, row: ReplaceRow, query: string, replacement: string) {
  tab.input.value = query;
  tab.input.dispatchEvent(new Event('input'));
  row.setOpen(true);
  row.input.value = replacement;
  row.input.dispatchEvent(new Event('input'));
  await tab.settled;
  await vi.advanceTimersByTimeAsync(400);
  await row.busy;
}

beforeEach(() => { vi.useFakeTimers(); });
afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

describe('replace row', () => {
  it('is hidden without a bridge and follows the bridge coming and going', () => {
    const { row, slot } = setup(null);
    expect(row.toggle.hidden).toBe(true);
    const clear = slot.set(fixtureBridge(), 'p');
    expect(row.toggle.hidden).toBe(false);
    row.setOpen(true);
    clear();
    expect(row.toggle.hidden).toBe(true);
    expect(row.open).toBe(false);
  });

  it('previews over the candidate notes, leaving out locked files, and shows replacements struck through', async () => {
    const bridge = fixtureBridge();
    const { tab, row } = setup(bridge);
    await openWithQuery(tab, row, 'cat', 'dog');
    expect(bridge.search).toHaveBeenCalledWith(
      expect.objectContaining({ query: 'cat', replace: 'dog', exclude: { frontmatter: true, code: true, links: true, comments: true, syntax: true } }),
      expect.objectContaining({ paths: ['a.md', 'b.md', 'c.md', 'locked.md'] }),
    );
    expect(row.info.textContent).toBe('Replace 4 matches in 3 files · 1 skipped (excluded areas)');
    const c = tab.results.querySelector('[data-key="c.md"]')!;
    expect(c.querySelectorAll('.search-hit')).toHaveLength(1);
    expect(c.querySelector('ins')?.textContent).toBe('dog');
    expect(c.querySelector('mark')?.classList.contains('is-replaced')).toBe(true);
  });

  it('arms "Replace all" first, lapses after 4 s, and replaces without the excluded file on the second click', async () => {
    const bridge = fixtureBridge();
    const { tab, row } = setup(bridge);
    await openWithQuery(tab, row, 'cat', 'dog');
    row.replaceAll.click();
    expect(row.replaceAll.textContent).toBe('Click again (4)');
    expect(row.replaceAll.disabled).toBe(true);
    await vi.advanceTimersByTimeAsync(350);
    expect(row.replaceAll.disabled).toBe(false);
    await vi.advanceTimersByTimeAsync(3650);
    expect(row.replaceAll.textContent).toBe('Replace all');
    expect(bridge.replace).not.toHaveBeenCalled();

    const exclude = [...tab.results.querySelectorAll<HTMLElement>('[data-key="b.md"] .search-file-action')].find((b) => b.textContent === 'Exclude this file for now')!;
    exclude.click();
    expect(row.info.textContent).toBe('Replace 3 matches in 2 files · 1 skipped (excluded areas)');
    row.replaceAll.click();
    await vi.advanceTimersByTimeAsync(400);
    row.replaceAll.click();
    await row.busy;
    expect(bridge.replace).toHaveBeenCalledTimes(1);
    expect(bridge.replace.mock.calls[0]![1]).toEqual(['a.md', 'c.md']);
    expect(bridge.history).toHaveBeenCalledTimes(2);
    expect(row.history.textContent).toContain('cat → dog');
  });

  it.each([
    ['syntax', 'Invalid regular expression'],
    ['unsafe', 'Regular expression too complex'],
    ['same', 'Old and new are the same'],
    ['odd', 'Invalid input'],
  ])('shows the bridge error %s as %j', async (error, text) => {
    const { tab, row } = setup(fixtureBridge({ ok: false, error }));
    await openWithQuery(tab, row, 'cat', 'cat');
    expect(row.info.textContent).toBe(text);
  });

  it('closing aborts and forgets the run\'s exclusions and history', async () => {
    const { tab, row } = setup(fixtureBridge());
    await openWithQuery(tab, row, 'cat', 'dog');
    row.excludedPaths.add('a.md');
    row.setOpen(false);
    expect(row.excludedPaths.size).toBe(0);
    expect(row.history.children).toHaveLength(0);
    expect(row.info.textContent).toBe('');
  });
});
