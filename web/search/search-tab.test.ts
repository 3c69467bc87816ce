import { afterEach, describe, expect, it, vi } from 'vitest';
import { SearchIndex } from './full-text';
import type { SearchSource } from './run';
import { SearchTab, type SearchTabHost } from './search-tab';
import { LEGACY_STATE_KEY, STATE_PREFIX, loadState } from './tab-state';

function sourceOf(files: Record<string, string>): SearchSource {
  return {
    notes: async () => Object.keys(files).map((path) => ({ path, mtime: 0 })),
    memoryDocs: () => [],
    readMany: async (paths) => new Map(paths.map((p) => [p, files[p] ?? null])),
    index: new SearchIndex(),
    tagsOf: () => [],
  };
}

function tabOver(files: Record<string, string>, extra: Partial<SearchTabHost> = {}) {
  const open = vi.fn();
  const tab = new SearchTab({
    document, storage: localStorage, workspaceId: () => 'ws', source: () => sourceOf(files),
    tags: () => [], folders: () => [], open, openMenu: vi.fn(), copyText: vi.fn(), ...extra,
  });
  document.body.append(tab.element);
  tab.setWorkspace('ws');
  return { tab, open };
}

async function typeAndRun(tab: SearchTab, query: string): Promise<void> {
  tab.input.value = query;
  tab.input.dispatchEvent(new Event('input'));
  await tab.search();
}

const texts = (root: Element, selector: string) => [...root.querySelectorAll(selector)].map((e) => e.textContent);

afterEach(() => {
  localStorage.clear();
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe('search tab', () => {
  it('shows groups with badges, three hits each until expanded, and the summary', async () => {
    const { tab } = tabOver({ 'notes/Alpha.md': 'alpha 1\nalpha 2\nalpha 3\nalpha 4', 'beta.md': 'nothing' });
    await typeAndRun(tab, 'alpha');
    const group = tab.results.querySelector('.search-group')!;
    expect(texts(group, '.search-badge')).toEqual(['File name']);
    expect(group.querySelector('.search-folder')?.textContent).toBe('notes');
    expect(group.querySelectorAll('.search-hit')).toHaveLength(3);
    expect(tab.summary.querySelector('.search-summary-text')?.textContent).toBe('1 files · 4 matches');
    (group.querySelector('.search-expand') as HTMLElement).click();
    expect(tab.results.querySelectorAll('.search-hit')).toHaveLength(4);
    expect(tab.results.querySelector('.search-expand')?.textContent).toBe('Collapse');
  });

  it('cuts the text before a hit and marks the match', async () => {
    const { tab } = tabOver({ 'a.md': `${'x'.repeat(30)}needle${'y'.repeat(100)}` });
    await typeAndRun(tab, 'needle');
    const hit = tab.results.querySelector('.search-hit')!;
    expect(hit.textContent).toBe(`…xxxxxxxneedle${'y'.repeat(80)}`);
    expect(hit.querySelector('mark')?.textContent).toBe('needle');
    expect((hit as HTMLElement).title).toBe('Line 1');
  });

  it('pages groups by 40 and says when only the first 200 files were read', async () => {
    const files = Object.fromEntries(Array.from({ length: 250 }, (_, i) => [`${String(i).padStart(3, '0')}.md`, 'hit']));
    const { tab } = tabOver(files);
    await typeAndRun(tab, 'hit');
    expect(tab.results.querySelectorAll('.search-group')).toHaveLength(40);
    expect(tab.summary.textContent).toContain('Showing the first 200 files');
    const more = tab.results.querySelector('.search-more') as HTMLElement;
    expect(more.textContent).toBe('Show more files (40/200)');
    more.click();
    expect(tab.results.querySelectorAll('.search-group')).toHaveLength(80);
  });

  it('says "Showing 120 of N files" for many index hits and shows them all on request', async () => {
    const files = Object.fromEntries(Array.from({ length: 130 }, (_, i) => [`${String(i).padStart(3, '0')}.md`, 'hit']));
    const source = sourceOf(files);
    for (const [path, text] of Object.entries(files)) source.index.add(path, text);
    const { tab } = tabOver(files, { source: () => source });
    await typeAndRun(tab, 'hit');
    expect(tab.summary.textContent).toContain('Showing 120 of 130 files');
    (tab.summary.querySelector('.search-show-all') as HTMLElement).click();
    await tab.settled;
    expect(tab.groups).toHaveLength(130);
    expect(tab.summary.textContent).not.toContain('Showing');
    expect(tab.summary.querySelector('.search-show-all')).toBeNull();
  });

  it('asks again once the index is ready when the first answer came from a scan', async () => {
    const files = { 'a.md': 'hit', 'Hit title.md': 'nothing' };
    const source = sourceOf(files);
    source.index.restore(Object.entries(files).map(([path, text]) => ({ path, title: path.replace('.md', ''), terms: [text] })) as never);
    source.prefilter = async (paths) => paths.filter((p) => files[p as keyof typeof files].includes('hit'));
    source.quickScan = () => true;
    const { tab } = tabOver(files, { source: () => source });
    await typeAndRun(tab, 'hit');
    expect(tab.groups.map((g) => g.key)).toEqual(['a.md']);
    source.index.ensurePostings();
    await vi.waitFor(() => expect(tab.groups.map((g) => g.key).sort()).toEqual(['Hit title.md', 'a.md']));
  });

  it.each([
    ['x'.repeat(600), 'Regular expression too complex'],
    ['nothing-matches-this', 'No matches'],
  ])('shows %#: %s', async (query, message) => {
    const { tab } = tabOver({ 'a.md': 'text' });
    await typeAndRun(tab, query);
    expect(tab.results.textContent).toBe(message);
  });

  it('shows "Invalid regular expression" in regex mode', async () => {
    const { tab } = tabOver({ 'a.md': 'text' });
    (tab.modeBar.querySelector('[data-mode="regex"]') as HTMLElement).click();
    await typeAndRun(tab, '(');
    expect(tab.results.textContent).toBe('Invalid regular expression');
  });

  it('searches 250 ms after typing, at once on Enter', async () => {
    vi.useFakeTimers();
    const { tab } = tabOver({ 'a.md': 'alpha' });
    tab.input.value = 'alpha';
    tab.input.dispatchEvent(new Event('input'));
    await vi.advanceTimersByTimeAsync(249);
    expect(tab.groups).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await tab.settled;
    expect(tab.groups).toHaveLength(1);
    tab.input.value = 'nothing';
    tab.input.dispatchEvent(new Event('input'));
    tab.input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await tab.settled;
    expect(tab.groups).toHaveLength(0);
  });

  it('moves through rows cyclically, opens with Enter (Ctrl: new tab), and clears with Escape', async () => {
    const { tab, open } = tabOver({ 'a.md': 'k one\nk two', 'b.md': 'k three' });
    await typeAndRun(tab, 'k');
    const key = (k: string, init: KeyboardEventInit = {}) => tab.input.dispatchEvent(new KeyboardEvent('keydown', { key: k, ...init }));
    key('ArrowUp');
    key('ArrowDown');
    key('Enter', { ctrlKey: true });
    expect(open).toHaveBeenLastCalledWith(expect.objectContaining({ key: 'a.md' }), null, true);
    key('ArrowDown');
    key('Enter');
    expect(open).toHaveBeenLastCalledWith(expect.objectContaining({ key: 'a.md' }), expect.objectContaining({ line: 1 }), false);
    key('Escape');
    await tab.settled;
    expect(tab.input.value).toBe('');
    expect(tab.results.children).toHaveLength(0);
  });

  it('puts a short selection into an empty query', async () => {
    const { tab } = tabOver({ 'a.md': 'picked word' });
    tab.focusSearch('x'.repeat(200));
    expect(tab.input.value).toBe('');
    tab.focusSearch('picked');
    await tab.settled;
    expect(tab.input.value).toBe('picked');
    expect(tab.groups).toHaveLength(1);
  });
});

describe('search state', () => {
  it('is kept per workspace and comes back with its modes', async () => {
    const { tab } = tabOver({ 'a.md': 'x' });
    (tab.modeBar.querySelector('[data-mode="case"]') as HTMLElement).click();
    await typeAndRun(tab, 'remembered');
    expect(JSON.parse(localStorage.getItem(`${STATE_PREFIX}ws`)!)).toMatchObject({ q: 'remembered', case: true });
    tab.setWorkspace('other');
    expect(tab.input.value).toBe('');
    tab.setWorkspace('ws');
    expect(tab.input.value).toBe('remembered');
    expect(tab.modeBar.querySelector('[data-mode="case"]')!.getAttribute('aria-pressed')).toBe('true');
  });

  it('reads the older shared key once, then deletes it; malformed fields fall back', () => {
    localStorage.setItem(LEGACY_STATE_KEY, JSON.stringify({ q: 'old', recent: 30, regex: 'yes', tag: 5 }));
    expect(loadState(localStorage, 'w1')).toEqual({ q: 'old', tag: '', folder: '', recent: 30, case: false, word: false, regex: false });
    expect(localStorage.getItem(LEGACY_STATE_KEY)).toBeNull();
    expect(loadState(localStorage, 'w2').q).toBe('');
    localStorage.setItem(`${STATE_PREFIX}w3`, '[1,2]');
    expect(loadState(localStorage, 'w3').q).toBe('');
  });
});
