import { describe, expect, it, vi } from 'vitest';
import type { OpenDocument } from '../documents';
import type { MenuItem } from '../ui/menu';
import { reorderInPane, paneDocs } from './pane-tabs';
import { tabMenuItems, stripMenuItems, type TabMenuContext } from './tab-menu';
import { dropIndex, TabBar, tabName, type TabBarOptions } from './tabbar';

function doc(id: string, over: Partial<OpenDocument> = {}): OpenDocument {
  return { id, name: `${id}.md`, location: { kind: 'workspace', workspaceId: 'w', path: `${id}.md` }, text: '', savedText: '', loaded: true, ...over } as OpenDocument;
}

function bar(docs: OpenDocument[], over: Partial<TabBarOptions> = {}) {
  let active: string | null = docs[0]?.id ?? null;
  const calls = { activate: [] as string[], close: [] as string[] };
  const pinned = new Set<string>();
  const options: TabBarOptions = {
    getDocs: () => docs,
    getActiveId: () => active,
    displayName: (d) => d.name,
    isDirty: (d) => d.id === 'b',
    activate: (d) => {
      calls.activate.push(d.id);
      active = d.id;
    },
    close: (d) => calls.close.push(d.id),
    newTab: vi.fn(),
    reorder: vi.fn(),
    contextMenu: vi.fn(),
    isPinned: (d) => pinned.has(d.id),
    ...over,
  };
  const tabBar = new TabBar(document, options);
  document.body.replaceChildren(tabBar.element);
  return { tabBar, calls, pinned, options, setActive: (id: string) => (active = id) };
}

const tabs = (b: TabBar) => Array.from(b.strip.querySelectorAll<HTMLElement>('.tab'));

describe('tab bar', () => {
  it('draws pinned tabs first with names, marks and the active tab', () => {
    const list = [doc('a'), doc('b'), doc('c', { location: { kind: 'attachment', workspaceId: 'w', path: 'c.png' }, name: 'c.png' })];
    const { tabBar, pinned } = bar(list);
    pinned.add('c');
    tabBar.render();
    const els = tabs(tabBar);
    expect(els.map((e) => e.querySelector('.tab-name')?.textContent)).toEqual(['c.png', 'a', 'b']);
    expect(els[0]!.classList.contains('is-pinned')).toBe(true);
    expect(els[0]!.classList.contains('tab-attachment')).toBe(true);
    expect(els[1]!.classList.contains('active')).toBe(true);
    expect(els[2]!.classList.contains('dirty')).toBe(true);
    expect(els[2]!.querySelector('.tab-close')?.textContent).toBe('×');
    expect(tabBar.element.querySelector('.tabbar-strip')?.getAttribute('role')).toBe('tablist');
  });

  it('shows the more-tabs button only when the tabs overflow, and measures no empty strip', () => {
    const cases: { docs: OpenDocument[]; scroll: number; client: number; compact: boolean; measured: boolean }[] = [
      { docs: [], scroll: 900, client: 300, compact: false, measured: false },
      { docs: [doc('a'), doc('b')], scroll: 300, client: 300, compact: false, measured: true },
      { docs: [doc('a'), doc('b')], scroll: 900, client: 300, compact: true, measured: true },
    ];
    for (const { docs, scroll, client, compact, measured } of cases) {
      const { tabBar } = bar(docs);
      const read = vi.fn();
      Object.defineProperty(tabBar.strip, 'scrollWidth', { configurable: true, get: () => (read(), scroll) });
      Object.defineProperty(tabBar.strip, 'clientWidth', { configurable: true, get: () => (read(), client) });
      tabBar.render();
      expect(tabBar.element.classList.contains('compact')).toBe(compact);
      expect(tabBar.element.querySelector<HTMLElement>('.tabbar-more')!.hidden).toBe(!compact);
      expect(read.mock.calls.length > 0).toBe(measured);
    }
  });

  it('reuses tab elements and drops closed ones', () => {
    const list = [doc('a'), doc('b')];
    const { tabBar } = bar(list);
    tabBar.render();
    const first = tabs(tabBar)[0];
    list.splice(1, 1);
    tabBar.render();
    expect(tabs(tabBar)).toEqual([first]);
  });

  it('activates on click and Enter, closes on the close button and on middle click unless pinned', () => {
    const { tabBar, calls, pinned } = bar([doc('a'), doc('b'), doc('p')]);
    pinned.add('p');
    tabBar.render();
    const [p, a, b] = tabs(tabBar);
    b!.click();
    a!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    b!.querySelector<HTMLElement>('.tab-close')!.click();
    a!.dispatchEvent(new MouseEvent('auxclick', { button: 1, bubbles: true }));
    p!.dispatchEvent(new MouseEvent('auxclick', { button: 1, bubbles: true }));
    expect(calls.activate).toEqual(['b', 'a']);
    expect(calls.close).toEqual(['b', 'a']);
  });

  it('cycles with wrap-around and jumps by index in display order', () => {
    const { tabBar, calls, pinned, setActive } = bar([doc('a'), doc('b'), doc('c')]);
    pinned.add('c');
    setActive('b');
    tabBar.cycle(1);
    expect(calls.activate).toEqual(['c']);
    tabBar.cycle(-1);
    expect(calls.activate).toEqual(['c', 'b']);
    tabBar.jump(0);
    tabBar.jump(9);
    expect(calls.activate).toEqual(['c', 'b', 'c']);
  });

  it('names notes without their extension unless a detail label is given', () => {
    expect(tabName(doc('x'), 'x.md', null)).toBe('x');
    expect(tabName(doc('x'), 'x.md', { label: 'x · Other' })).toBe('x · Other');
  });
});

describe('drop index', () => {
  const boxes = [0, 100, 200].map((left) => ({ left, width: 100 }));
  it.each([
    // x, dragged index, landing index, target, after
    [10, 2, 0, 0, false],
    [60, 2, 1, 0, true],
    [160, 0, 1, 1, true],
    [110, 0, 0, 1, false],
    [-5, 1, 0, 0, false],
    [350, 0, 2, 2, true],
  ])('x=%i from %i lands at %i', (x, from, index, target, after) => {
    expect(dropIndex(boxes, from, x)).toEqual({ index, target, after });
  });
});

describe('pane tab lists', () => {
  it('lists a pane by its bit and reorders inside the pane only', () => {
    const a = doc('a');
    const b = doc('b', { panes: 2 });
    const c = doc('c', { panes: 3 });
    const d = doc('d');
    const all = [a, b, c, d];
    expect(paneDocs(all, 0)).toEqual([a, c, d]);
    expect(paneDocs(all, 1)).toEqual([b, c]);
    expect(reorderInPane(all, [a, c, d], d, 0)).toEqual([d, a, b, c]);
    expect(reorderInPane(all, [a, c, d], a, 2)).toEqual([b, c, d, a]);
  });
});

function menuContext(over: Partial<TabMenuContext> = {}): TabMenuContext {
  const has = new Set(['file.revealInSidebar', 'file.history', 'file.saveAs', 'file.copyUri']);
  return {
    commands: { has: (id) => has.has(id), enabled: () => true, run: vi.fn(() => true), keyLabel: () => '' },
    paneDocs: [],
    isPinned: () => false,
    isProtected: () => false,
    activate: async () => undefined,
    togglePin: vi.fn(),
    close: vi.fn(),
    closeOthers: vi.fn(),
    closeRight: vi.fn(),
    newTab: vi.fn(),
    hasClosedTab: false,
    reopenClosed: vi.fn(),
    split: null,
    ...over,
  };
}

const labels = (items: MenuItem[]) => items.map((i) => (i.separator ? '-' : `${i.label}${i.disabled ? ' (off)' : ''}`));

describe('tab menus', () => {
  it('lists only the commands that exist, per document kind, with the closing entries last', () => {
    const a = doc('a');
    const u = doc('u', { location: { kind: 'untitled' } as OpenDocument['location'] });
    const ctx = menuContext({ paneDocs: [a, u] });
    expect(labels(tabMenuItems(ctx, a))).toEqual([
      'Reveal in Sidebar', 'File History…', '-', 'Copy velk Link', '-', 'Pin Tab', '-', 'Close', 'Close Others', 'Close to the Right',
    ]);
    expect(labels(tabMenuItems(ctx, u))).toEqual(['Save As…', '-', 'Close', 'Close Others', 'Close to the Right (off)']);
  });

  it('keeps pinned tabs out of the "others" and "right" counts and offers splitting', () => {
    const a = doc('a');
    const p = doc('p');
    const splitWith = vi.fn();
    const ctx = menuContext({
      commands: null,
      paneDocs: [a, p],
      isPinned: (d) => d === p,
      split: { isSplit: false, canSplit: true, orientation: 'horizontal', onlyInSecond: () => false, setOrientation: vi.fn(), merge: vi.fn(), splitWith, moveToFirst: vi.fn(), splitActive: vi.fn() },
    });
    const items = tabMenuItems(ctx, a);
    expect(labels(items).slice(-6)).toEqual(['Open in Split Right', 'Open in Split Down', '-', 'Close', 'Close Others (off)', 'Close to the Right (off)']);
    items.find((i) => i.label === 'Open in Split Down')!.run!();
    expect(splitWith).toHaveBeenCalledWith(a, 'vertical');
  });

  it('strip menu: reopen is off without closed tabs', () => {
    expect(labels(stripMenuItems(menuContext(), true))).toEqual(['New tab', 'Reopen closed tab (off)']);
  });
});
