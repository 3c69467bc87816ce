import { afterEach, describe, expect, it, vi } from 'vitest';
import { MetadataCache } from '../index/metadata-cache';
import { buildDefaultPreferences } from '../prefs/preferences';
import { Sidebar } from '../sidebar/sidebar';
import type { TreeNode, Workspace } from '../workspace/types';
import { installSearchPanel, listTreeNotes, type SearchAppLike } from './app-host';
import { SearchIndex } from './full-text';

const file = (path: string, mtime = 1): TreeNode => ({ name: path.slice(path.lastIndexOf('/') + 1), path, kind: 'file', mtime });

function lazyWorkspace(): Workspace {
  return {
    id: 'w1', kind: 'folder', name: 'w', lazy: true,
    tree: async () => ({ name: 'w', path: '', kind: 'directory', children: [file('a.md'), { name: 'sub', path: 'sub', kind: 'directory' }, { name: '.hidden', path: '.hidden', kind: 'directory' }, file('pic.png')] }),
    loadChildren: async (path) => (path === 'sub' ? [file('sub/b.md', 5)] : [file(`${path}/secret.md`)]),
    readText: async (p) => `text of ${p}`,
    readAllTexts: async () => new Map(), writeText: async () => undefined, readBlob: async () => null, exists: async () => true, stat: async () => null,
  };
}

afterEach(() => { document.body.replaceChildren(); });

describe('search panel in the sidebar', () => {
  it('lists the notes of a lazy tree without hidden folders', async () => {
    expect(await listTreeNotes(lazyWorkspace())).toEqual([{ path: 'a.md', mtime: 1 }, { path: 'sub/b.md', mtime: 5 }]);
  });

  it('shows the search tab in place of the tree, takes the selection, and goes back to Files', async () => {
    const workspace = lazyWorkspace();
    const prefs = buildDefaultPreferences('en');
    const sidebar = new Sidebar({ document, prefs: () => prefs, workspace: () => workspace, activePath: () => null, openFile: async () => undefined, storage: null });
    document.body.append(sidebar.element);
    const opened = vi.fn(async () => undefined);
    const app: SearchAppLike = {
      workspace, searchIndex: new SearchIndex(), metadata: new MetadataCache(), indexer: null,
      docs: { docs: [], isDirty: () => false },
      workbench: {
        openWorkspaceFile: opened, activate: async () => undefined, jumpTo: vi.fn(), stash: () => undefined,
        activeView: () => ({ state: { sliceDoc: () => 'text', selection: { main: { from: 0, to: 4 } } } }),
      },
      menus: { open: vi.fn() },
    };
    const panel = installSearchPanel(app, sidebar, document, null);
    const tree = sidebar.element.querySelector<HTMLElement>('.file-tree')!;
    panel.show(true);
    expect(panel.tab.element.hidden).toBe(false);
    expect(tree.style.display).toBe('none');
    expect(sidebar.element.querySelector('.sidebar-tab.is-active')?.textContent).toBe('Search');
    expect(document.activeElement).toBe(panel.tab.input);
    await panel.tab.settled;
    expect(panel.tab.groups.map((g) => g.path)).toEqual(['a.md', 'sub/b.md']);
    (panel.tab.results.querySelector('.search-hit') as HTMLElement).click();
    await Promise.resolve();
    expect(opened).toHaveBeenCalledWith('w1', 'a.md', {});
    sidebar.showFiles();
    expect(panel.tab.element.hidden).toBe(true);
    expect(tree.style.display).toBe('');
  });
});
