import { afterEach, describe, expect, it, vi } from 'vitest';
import { sidebarTestHost } from '../test-host';
import type { FavoriteItem } from '../../fileops/favorites';
import type { RecentItem } from '../../fileops/recent';
import { buildDefaultPreferences } from '../../prefs/preferences';
import type { Workspace } from '../../workspace/types';
import { renderFavoritesSection, renderRecentPane } from './panes';
import { SidebarShell, type SidebarShellHost } from './sidebar-shell';

afterEach(() => document.body.replaceChildren());

const favorite = (workspaceId: string, path: string, addedAt: number): FavoriteItem => ({ workspaceId, workspaceName: workspaceId, path, name: path.slice(path.lastIndexOf('/') + 1), addedAt });

describe('favourites section', () => {
  const view = (items: FavoriteItem[], missing: string[] = []) => ({
    items,
    missing: new Set(missing),
    currentWorkspaceId: 'w1',
    activePath: 'a.md',
    registered: (id: string) => (id === 'w1' ? 'One' : id === 'w2' ? 'Two' : null),
    open: vi.fn(),
    remove: vi.fn(),
    copyPath: vi.fn(),
    reveal: vi.fn(),
    menu: vi.fn(),
  });

  it('lists newest first with marks for the active, the missing and other workspaces', () => {
    const section = document.createElement('section');
    const v = view([favorite('w1', 'a.md', 1), favorite('gone', 'b.md', 3), favorite('w2', 'dir/c.md', 2), favorite('w1', 'd.md', 0)], ['w1\nd.md']);
    renderFavoritesSection(section, v, false, () => {});
    const rows = [...section.querySelectorAll<HTMLElement>('.favorite-row')];
    expect(rows.map((r) => r.dataset.path)).toEqual(['b.md', 'dir/c.md', 'a.md', 'd.md']);
    expect(section.querySelector('.favorites-count')?.textContent).toBe('4');
    expect(rows.map((r) => r.classList.contains('is-missing'))).toEqual([true, false, false, true]);
    expect(rows[2]!.classList.contains('active')).toBe(true);
    expect(rows.map((r) => r.querySelector('.favorite-place')?.textContent ?? null)).toEqual(['gone', 'Two', null, null]);
    expect(rows[2]!.querySelector('.favorite-name')?.textContent).toBe('a');
    rows[0]!.querySelector<HTMLElement>('.favorite-remove')!.click();
    expect(v.remove).toHaveBeenCalledWith(expect.objectContaining({ path: 'b.md' }));
    expect(v.open).not.toHaveBeenCalled();
  });

  it('hides when empty and folds its list', () => {
    const section = document.createElement('section');
    renderFavoritesSection(section, view([]), false, () => {});
    expect(section.hidden).toBe(true);
    renderFavoritesSection(section, view([favorite('w1', 'a.md', 1)]), true, () => {});
    expect([section.hidden, section.querySelector<HTMLElement>('.favorites-list')!.hidden]).toEqual([false, true]);
  });
});

describe('recent pane', () => {
  const file = (path: string, time: number, workspaceId = 'w1', external = false): RecentItem => ({ kind: 'file', workspaceId, path, name: path.slice(path.lastIndexOf('/') + 1), time, ...(external ? { external: true as const } : {}) });
  const folder = (id: string, time: number): RecentItem => ({ kind: 'folder', workspaceId: id, path: '', name: id, time });

  it('shows 30 files then 5 workspaces, places of other workspaces and local files, and leaves out filtered files', () => {
    const pane = document.createElement('div');
    const items = [
      ...Array.from({ length: 32 }, (_, i) => file(`n${i}.md`, 1000 - i)),
      file('/home/u/x.md', 2000, '', true),
      file('y.md', 1500, 'w2'),
      file('pic.png', 3000),
      ...Array.from({ length: 6 }, (_, i) => folder(`f${i}`, 100 - i)),
    ];
    renderRecentPane(pane, { items, currentWorkspaceId: 'w1', now: 3000, shown: (item) => !item.path.endsWith('.png'), registered: (id) => (id === 'w2' ? 'Two' : null), open: () => {} });
    const files = [...pane.querySelectorAll<HTMLElement>('.recent-row.is-file')];
    expect(files).toHaveLength(30);
    expect(files.slice(0, 3).map((r) => [r.dataset.path, r.querySelector('.recent-place')?.textContent ?? null])).toEqual([
      ['/home/u/x.md', 'Local file'],
      ['y.md', 'Two'],
      ['n0.md', null],
    ]);
    expect(pane.querySelectorAll('.recent-row.is-folder')).toHaveLength(5);
    expect(pane.querySelector('.recent-heading')?.textContent).toBe('Workspaces');
  });

  it('says so when empty', () => {
    const pane = document.createElement('div');
    renderRecentPane(pane, { items: [], currentWorkspaceId: null, now: 0, shown: () => true, registered: () => null, open: () => {} });
    expect(pane.textContent).toBe('No recently opened files');
  });
});

describe('sidebar tabs', () => {
  function setup() {
    const prefs = buildDefaultPreferences('en');
    const workspace = { id: 'w1', kind: 'folder', name: 'w', tree: async () => ({ name: '', path: '', kind: 'directory', children: [] }) } as unknown as Workspace;
    const moved: [string, string][] = [];
    const host: SidebarShellHost = {
      ...sidebarTestHost(workspace, document),
      prefs: () => prefs,
      movePanel: (panel, place) => void moved.push([panel, place]),
      openMenu: vi.fn(),
    };
    const shell = new SidebarShell(host);
    document.body.append(shell.element);
    const tabs = () => [...shell.tabStrip.querySelectorAll<HTMLElement>('.sidebar-tab')].map((t) => t.dataset.tab);
    return { shell, prefs, tabs, moved, host };
  }

  it('shows Outline and Recent only while placed left, falling back to Files', () => {
    const { shell, prefs, tabs } = setup();
    expect(tabs()).toEqual(['files', 'search', 'tags', 'recent']);
    shell.setTab('outline');
    expect(shell.tab).toBe('files');
    prefs.sidebarPanelPlacement = { outline: 'left', recent: 'left' };
    shell.renderTabs();
    shell.selectTab('recent');
    expect([tabs(), shell.tab]).toEqual([['files', 'outline', 'search', 'tags', 'recent'], 'recent']);
    expect(shell.panes.recent.hidden).toBe(false);
    expect(shell.panes.files.hidden).toBe(true);
    prefs.sidebarPanelPlacement = { outline: 'left', recent: 'hidden' };
    shell.renderTabs();
    expect(shell.tab).toBe('files');
  });

  it('tells the host which tab a click chose, and only for clicks', () => {
    const { shell, host } = setup();
    const clicked: string[] = [];
    host.tabClicked = (tab) => void clicked.push(tab);
    shell.selectTab('tags');
    shell.tabStrip.querySelector<HTMLElement>('.sidebar-tab[data-tab="search"]')!.click();
    expect([shell.tab, clicked]).toEqual(['search', ['search']]);
  });

  it('hands a subsystem pane to its tab', () => {
    const { shell } = setup();
    const pane = document.createElement('div');
    pane.hidden = true;
    shell.addTab('search', 'Search', pane);
    expect([shell.panes.search.contains(pane), pane.hidden]).toEqual([true, false]);
  });

  it('offers Left, Right and Hidden for both panels on the tab strip, and clearing on Recent', () => {
    const { shell, host, moved } = setup();
    shell.tabStrip.querySelector<HTMLElement>('[data-tab="recent"]')!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true }));
    const items = (host.openMenu as ReturnType<typeof vi.fn>).mock.calls[0]![0] as { label?: string; submenu?: () => { label: string; checked: boolean; run(): void }[] }[];
    expect(items.map((i) => i.label)).toEqual(['Outline panel', 'Recent panel', undefined, 'Clear recent']);
    const outline = items[0]!.submenu!();
    expect(outline.map((i) => [i.label, i.checked])).toEqual([['Left', false], ['Right', true], ['Hidden', false]]);
    outline[0]!.run();
    expect(moved).toEqual([['outline', 'left']]);
  });
});
