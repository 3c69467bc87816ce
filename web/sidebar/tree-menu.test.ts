import { describe, expect, it, vi } from 'vitest';
import type { MenuItem } from '../ui/menu';
import { batchMenu, itemMenu, type OpenWith, type TreeMenuContext } from './tree-menu';
import type { DragEntry } from './tree-drag';

const file = (path: string): DragEntry => ({ path, kind: 'file', name: path.slice(path.lastIndexOf('/') + 1) });
const folder = (path: string): DragEntry => ({ path, kind: 'directory', name: path.slice(path.lastIndexOf('/') + 1) });

function context(entry: DragEntry | null, over: Partial<TreeMenuContext> & { views?: OpenWith[] } = {}) {
  const calls: unknown[][] = [];
  const ctx: TreeMenuContext = {
    workspaceId: 'w',
    entry,
    state: {},
    phone: false,
    folderBrowser: false,
    absolute: false,
    hiddenTypes: [],
    can: (view) => (over.views ?? []).includes(view),
    history: true,
    run: (name, args) => void calls.push([name, ...args]),
    open: (path, newTab) => void calls.push(['open', path, newTab]),
    openWith: (view, path) => void calls.push(['openWith', view, path]),
    openHistory: (path) => void calls.push(['history', path]),
    rename: (path) => void calls.push(['rename', path]),
    setHiddenTypes: (types) => void calls.push(['types', types]),
    refresh: () => void calls.push(['refresh']),
    ...over,
  };
  return { menu: itemMenu(ctx), calls };
}

/** Labels with "|" for separators and submenus as nested arrays. */
function shape(items: MenuItem[]): unknown[] {
  return items.map((i) => (i.separator ? '|' : Array.isArray(i.submenu) ? [i.label, shape(i.submenu)] : i.label));
}
const find = (items: MenuItem[], label: string): MenuItem | undefined => {
  for (const i of items) {
    if (i.label === label) return i;
    const inner = Array.isArray(i.submenu) ? find(i.submenu, label) : undefined;
    if (inner) return inner;
  }
  return undefined;
};

describe('file tree menus', () => {
  it('lists a note’s entries in order, with groups, submenus and the file history', () => {
    const { menu, calls } = context(file('notes/plan.md'), { views: ['split', 'system'], absolute: true });
    expect(shape(menu)).toEqual([
      ['New', ['New File', 'New Folder']],
      '|',
      'Open', 'Open in New Tab', ['Open with', ['Open in Split', 'Open with system app']], 'Add to Favorites', 'Duplicate', 'File History…',
      '|',
      'Rename…', 'Move to…', 'Delete…',
      '|',
      ['Path', ['Copy Path', 'Copy velk Link', 'Show in System File Manager']],
      '|',
      'Refresh',
    ]);
    for (const label of ['New File', 'File History…', 'Rename…', 'Delete…', 'Copy velk Link']) find(menu, label)!.run!();
    expect(calls).toEqual([['newFileIn', 'w', 'notes'], ['history', 'notes/plan.md'], ['rename', 'notes/plan.md'], ['deletePath', 'w', 'notes/plan.md', false], ['copyPathUri', 'notes/plan.md']]);
  });

  it('a protected favourite offers an editable copy and no rename, move or delete; one-entry submenus are flattened', () => {
    const { menu } = context(file('guide/intro.md'), { state: { protected: true, favorite: true }, views: ['split'] });
    expect(shape(menu)).toEqual([
      ['New', ['New File', 'New Folder']],
      '|',
      'Open', 'Open in New Tab', 'Open in Split', 'Remove from Favorites', 'Copy as Editable Copy…', 'File History…',
      '|',
      ['Path', ['Copy Path', 'Copy velk Link']],
      '|',
      'Refresh',
    ]);
  });

  it('a folder opens in the folder browser when it is on; the background chooses the file types shown', () => {
    const folderMenu = context(folder('a/b'), { folderBrowser: true });
    expect(shape(folderMenu.menu).slice(0, 3)).toEqual(['Open in browser', '|', ['New', ['New File', 'New Folder']]]);
    find(folderMenu.menu, 'New Folder')!.run!();
    expect(folderMenu.calls).toEqual([['newFolderIn', 'w', 'a/b']]);
    expect(find(folderMenu.menu, 'Copy velk Link')).toBeUndefined();

    const background = context(null, { hiddenTypes: ['pdf', 'image'] });
    expect(shape(background.menu)).toEqual([['New', ['New File', 'New Folder']], '|', ['File types shown', ['Images', 'PDF', 'Office documents', 'HTML']], '|', 'Refresh']);
    const types = (background.menu[2]!.submenu as MenuItem[]).map((i) => i.checked);
    expect(types).toEqual([false, false, true, true]);
    find(background.menu, 'Images')!.run!();
    find(background.menu, 'HTML')!.run!();
    expect(background.calls).toEqual([['types', ['pdf']], ['types', ['image', 'pdf', 'html']]]);
  });

  it('on phones every submenu is flattened; images get the built-in preview', () => {
    const { menu } = context(file('pics/a.png'), { phone: true });
    expect(menu.some((i) => i.submenu)).toBe(false);
    expect(shape(menu)).toContain('Built-in preview');
    expect(shape(menu)).not.toContain('File History…');
  });

  it('the batch menu counts the items, offers favourites for files, and is disabled with protected items', () => {
    const run = vi.fn();
    const items = [folder('a'), file('a2.md'), file('b.md')];
    const menu = batchMenu({ workspaceId: 'w', items, protectedAny: false, allFavorites: false, run });
    expect(shape(menu)).toEqual(['Group 3 items into a new folder', 'Move 3 items to…', 'Add 2 files to favorites', '|', 'Delete 3 items…']);
    menu[0]!.run!();
    menu[4]!.run!();
    const selection = [{ path: 'a', name: 'a', isFolder: true }, { path: 'a2.md', name: 'a2.md', isFolder: false }, { path: 'b.md', name: 'b.md', isFolder: false }];
    expect(run.mock.calls).toEqual([['groupPathsIntoNewFolder', ['w', selection, '']], ['deletePaths', ['w', selection]]]);
    const locked = batchMenu({ workspaceId: 'w', items, protectedAny: true, allFavorites: true, run });
    expect(locked.filter((i) => i.disabled).map((i) => i.label)).toEqual(['Group 3 items into a new folder', 'Delete 3 items…']);
    expect(locked[2]!.label).toBe('Remove 2 files from favorites');
    // The folder cards' batch menu has no grouping.
    expect(shape(batchMenu({ workspaceId: 'w', items, protectedAny: false, allFavorites: false, grouping: false, run }))[0]).toBe('Move 3 items to…');
  });
});
