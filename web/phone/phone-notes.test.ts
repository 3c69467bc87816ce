// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MenuItem } from '../ui/menu';
import type { TreeNode, Workspace } from '../workspace/types';
import { OUTLINE_NOTE_TEXT, PhoneNotes, RERENDER_DELAY_MS, SEARCH_DELAY_MS, type PhoneNotesHost } from './phone-notes';

/** An in-memory workspace: a flat map of texts, with the tree built from the paths. */
function memoryWorkspace(files: Record<string, string>): Workspace {
  const texts = new Map(Object.entries(files));
  const tree = (): TreeNode => {
    const root: TreeNode = { name: 'ws', path: '', kind: 'directory', children: [] };
    const folder = (path: string): TreeNode => {
      if (!path) return root;
      const parent = folder(path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '');
      let node = parent.children!.find((c) => c.path === path);
      if (!node) parent.children!.push((node = { name: path.slice(path.lastIndexOf('/') + 1), path, kind: 'directory', children: [] }));
      return node;
    };
    for (const path of texts.keys()) {
      folder(path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '').children!.push({ name: path.slice(path.lastIndexOf('/') + 1), path, kind: 'file', mtime: 1 });
    }
    return root;
  };
  return {
    id: 'ws', kind: 'folder', name: 'ws',
    tree: async () => tree(),
    readText: async (path) => texts.get(path) ?? '',
    readAllTexts: async () => new Map(texts),
    writeText: async (path, text) => void texts.set(path, text),
    readBlob: async () => null,
    exists: async (path) => texts.has(path),
    stat: async () => null,
  };
}

function setup(files: Record<string, string>, daily = false) {
  const workspace = memoryWorkspace(files);
  const sheets: { items: MenuItem[]; title?: string }[] = [];
  const stored = new Map<string, string>();
  const host = {
    document,
    container: () => document.body,
    workspace: () => workspace,
    workspaceById: () => workspace,
    workspaceName: () => 'Notes',
    switchWorkspace: vi.fn(async () => {}),
    activePath: () => null,
    hasDocument: () => true,
    openFile: vi.fn(async () => {}),
    openSidebar: vi.fn(),
    closeSidebar: vi.fn(),
    showInSidebar: vi.fn(),
    tagPaths: () => ['j/b.md'],
    recent: () => [{ workspaceId: 'ws', path: 'j/a.md' }],
    favorites: () => [],
    renamePath: vi.fn(async () => {}),
    movePaths: vi.fn(async () => {}),
    deletePaths: vi.fn(async () => {}),
    newFolderIn: vi.fn(async () => {}),
    uniquePath: async (ws: Workspace, folder: string, name: string) => {
      const base = `${folder ? `${folder}/` : ''}${name}`;
      return (await ws.exists(base)) ? base.replace(/\.md$/, ' 2.md') : base;
    },
    openDailyNote: vi.fn(async () => {}),
    isDailyFolder: () => daily,
    focusOutlineStart: vi.fn(),
    refreshIndexes: vi.fn(),
    toast: vi.fn(),
    sheet: (items: MenuItem[], options?: { title?: string }) => void sheets.push({ items, ...options }),
    storage: { getItem: (key: string) => stored.get(key) ?? null, setItem: (key: string, value: string) => void stored.set(key, value) },
    reducedMotion: () => true,
  } satisfies PhoneNotesHost;
  const notes = new PhoneNotes(host);
  const cards = () => [...document.querySelectorAll<HTMLElement>('.mobile-note-card')].map((c) => c.dataset.path);
  return { notes, host, workspace, sheets, stored, cards };
}

afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

describe('PhoneNotes', () => {
  const files = { 'j/a.md': '# Alpha\n\nthe river bend', 'j/b.md': 'rain on the river', 'j/sub/c.md': 'deep', 'top.md': 'top' };

  it('lists a folder, remembers it per workspace, keeps a history and goes back to it', async () => {
    const { notes, stored, cards } = setup(files);
    await notes.showMobileNotes({ source: 'folder', dir: 'j' });
    expect(cards().sort()).toEqual(['j/a.md', 'j/b.md']);
    expect([...document.querySelectorAll('.mobile-notes-folder')].map((f) => f.textContent)).toEqual(['sub']);
    expect(stored.get('velk.mobile.dir.ws')).toBe('j');
    await notes.showMobileNotes({ source: 'tag', tag: 'x' });
    expect([cards(), notes.mobileListDir]).toEqual([['j/b.md'], '']);
    expect(document.querySelector<HTMLButtonElement>('.mobile-notes-back')!.disabled).toBe(false);
    expect(await notes.goBack()).toBe(true);
    expect([notes.mobileListSource, notes.mobileListDir]).toEqual(['folder', 'j']);
    await notes.showMobileNotes({ source: 'folder', dir: 'gone/away' });
    expect([notes.mobileListDir, cards(), stored.get('velk.mobile.dir.ws')]).toEqual(['', ['top.md'], '']);
  });

  it('refuses bulk move and delete outside folder lists, and deletes the selection in a folder list', async () => {
    const { notes, host } = setup(files);
    await notes.showMobileNotes({ source: 'recent' });
    const card = document.querySelector<HTMLElement>('.mobile-note-card')!;
    card.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    expect(document.querySelector('.mobile-notes-selected')?.textContent).toBe('1 selected');
    expect(await notes.selectionAction('delete')).toBe(false);
    expect(await notes.selectionAction('move')).toBe(false);
    expect(host.toast.mock.calls.map((call) => call[0])).toEqual([
      "Open the note first; bulk delete isn't available from this list.",
      "Open the note first; bulk move isn't available from this list.",
    ]);
    expect(host.deletePaths).not.toHaveBeenCalled();
    await notes.showMobileNotes({ source: 'folder', dir: 'j' });
    notes.enterSelection('j/a.md');
    document.querySelector<HTMLElement>('.mobile-note-card[data-path="j/b.md"]')!.click();
    expect(document.querySelector('.mobile-notes-selected')?.textContent).toBe('2 selected');
    expect(host.openFile).not.toHaveBeenCalled();
    expect(await notes.selectionAction('delete')).toBe(true);
    expect(host.deletePaths).toHaveBeenCalledWith('ws', [{ path: 'j/a.md', isFolder: false }, { path: 'j/b.md', isFolder: false }]);
    expect(notes.selection).toBeNull();
  });

  it('offers New folder except in the daily folder, and makes unique untitled and outline notes', async () => {
    const { notes, sheets, workspace, host } = setup({ ...files, 'j/Untitled.md': '' });
    await notes.showMobileNotes({ source: 'folder', dir: 'j' });
    notes.showMobileNewMenu();
    expect(sheets[0]!.items.map((item) => item.label)).toEqual(['New note', 'New outline note', 'New daily note', 'New folder']);
    expect(await notes.createMobileNoteIn('j')).toBe('j/Untitled 2.md');
    expect(await notes.createMobileOutlineNote()).toBe('j/Untitled outline.md');
    expect(await workspace.readText('j/Untitled outline.md')).toBe(OUTLINE_NOTE_TEXT);
    expect(host.focusOutlineStart).toHaveBeenCalled();
    expect(host.refreshIndexes).toHaveBeenCalledTimes(2);
    const daily = setup(files, true);
    await daily.notes.showMobileNotes({ source: 'folder', dir: 'j' });
    daily.notes.showMobileNewMenu();
    expect(daily.sheets[0]!.items.map((item) => item.label)).not.toContain('New folder');
  });

  it('searches 250 ms after typing, marks the terms, narrows to the folder, and Escape returns to the list', async () => {
    vi.useFakeTimers();
    const { notes, cards } = setup(files);
    await notes.showMobileNotes({ source: 'folder', dir: 'j' });
    const depth = notes.mobileHistory.length;
    notes.beginMobileSearch('');
    const input = document.querySelector<HTMLInputElement>('.mobile-search-input')!;
    input.value = 'river -rain';
    input.dispatchEvent(new Event('input'));
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 10);
    expect(notes.mobileListSource).toBe('folder');
    await vi.advanceTimersByTimeAsync(10);
    await notes.rendered;
    expect(cards()).toEqual(['j/a.md']);
    expect(document.querySelector('.mobile-note-excerpt mark')?.textContent).toBe('river');
    input.value = 'deep | top';
    input.dispatchEvent(new Event('input'));
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    await notes.rendered;
    expect(cards().sort()).toEqual(['j/sub/c.md', 'top.md']);
    document.querySelector<HTMLButtonElement>('.mobile-search-scope')!.click();
    await notes.rendered;
    expect(cards()).toEqual(['j/sub/c.md']);
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await vi.advanceTimersByTimeAsync(0);
    await notes.rendered;
    expect([notes.mobileSearching, notes.mobileListSource, notes.mobileListDir]).toEqual([false, 'folder', 'j']);
    expect(notes.mobileHistory).toHaveLength(depth);
  });

  it('re-renders once, 500 ms after the last index change', async () => {
    vi.useFakeTimers();
    const { notes, workspace, cards } = setup(files);
    await notes.showMobileNotes({ source: 'folder', dir: 'j' });
    await workspace.writeText('j/new.md', 'x');
    notes.scheduleRerender();
    await vi.advanceTimersByTimeAsync(RERENDER_DELAY_MS - 100);
    notes.scheduleRerender();
    await vi.advanceTimersByTimeAsync(RERENDER_DELAY_MS - 100);
    expect(cards()).not.toContain('j/new.md');
    await vi.advanceTimersByTimeAsync(100);
    await notes.rendered;
    expect(cards()).toContain('j/new.md');
  });

  it('routes list requests to the sidebar in the unfolded layout, and returns from the editor to the list state', async () => {
    const { notes, host } = setup(files);
    await notes.showMobileNotes({ source: 'folder', dir: 'j' });
    await notes.openCard({ path: 'j/a.md', name: 'a.md', at: 0, dated: false, mtime: 0, title: 'a', excerpt: '' });
    expect([notes.mobileNotesOpen, notes.mobileReturn?.dir]).toEqual([false, 'j']);
    await notes.returnToList();
    expect([notes.mobileNotesOpen, notes.mobileListDir, notes.mobileReturn]).toEqual([true, 'j', null]);
    notes.unfolded = true;
    await notes.showMobileNotes({ source: 'tag', tag: 'x' });
    await notes.showMobileNotes({ source: 'folder', dir: 'j/sub' });
    expect(host.showInSidebar.mock.calls).toEqual([['tags', 'j'], ['files', 'j/sub']]);
  });
});

describe('list swipe', () => {
  let clock = 0;
  /** Points of a drag with the milliseconds each takes. */
  const swipe = (el: HTMLElement, moves: [number, number, number][]) => {
    const [first, ...rest] = moves;
    el.dispatchEvent(new PointerEvent('pointerdown', { pointerId: 1, pointerType: 'touch', clientX: first![0], clientY: first![1] }));
    for (const [x, y, ms] of rest) {
      clock += ms;
      el.dispatchEvent(new PointerEvent('pointermove', { pointerId: 1, pointerType: 'touch', clientX: x, clientY: y }));
    }
    const [x, y] = moves[moves.length - 1]!;
    el.dispatchEvent(new PointerEvent('pointerup', { pointerId: 1, pointerType: 'touch', clientX: x, clientY: y }));
  };

  it('slides the list away past 30 % of the width or on a leftward fling, snaps back otherwise, and ignores steep drags', async () => {
    const { bindListSwipe } = await import('./list-swipe');
    const el = document.createElement('div');
    el.getBoundingClientRect = () => ({ width: 400 }) as DOMRect;
    const options = { allowed: () => true, started: vi.fn(), released: vi.fn(), completed: vi.fn(), reducedMotion: () => true, now: () => clock };
    bindListSwipe(el, options);
    swipe(el, [[300, 100, 0], [250, 102, 200], [170, 104, 200]]);
    expect([options.started.mock.calls.length, options.completed.mock.calls.length]).toEqual([1, 1]);
    swipe(el, [[300, 100, 0], [260, 102, 200], [240, 104, 200]]);
    expect([options.released.mock.calls.length, options.completed.mock.calls.length, el.style.transform]).toEqual([2, 1, '']);
    swipe(el, [[300, 100, 0], [280, 102, 100], [250, 104, 50]]);
    expect(options.completed).toHaveBeenCalledTimes(2);
    swipe(el, [[300, 100, 0], [290, 140, 50], [200, 300, 50]]);
    expect(options.released).toHaveBeenCalledTimes(3);
  });
});
