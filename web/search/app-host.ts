// Puts the search tab into the application: what a search reads from the current workspace,
// the open documents and the indexes, and how a result opens.

import { uiText } from '../i18n/texts';
import type { MetadataCache } from '../index';
import type { Vault } from '../index';
import type { MenuItem } from '../ui/menu';
import type { TreeNode, Workspace } from '../workspace';
import type { SearchIndex } from './full-text';
import type { MemoryDoc, NoteEntry, ResultGroup, SearchHit, SearchSource } from './run';
import { ReplaceRow } from './replace-row';
import { SearchTab } from './search-tab';
import type { SearchReplaceBridge } from './workspace-edits';

const NOTE_RE = /\.(?:md|markdown|mdown|mkd)$/i;
const hiddenPath = (path: string) => path.split('/').some((s) => s.startsWith('.'));

interface AppDocument {
  id: string;
  name: string;
  location: { kind: string; workspaceId?: string; path?: string };
  text: string;
  loaded: boolean;
}

/** The members of the application object the search tab uses. */
export interface SearchAppLike {
  readonly workspace: Workspace | null;
  readonly searchIndex: SearchIndex;
  readonly metadata: MetadataCache;
  readonly indexer: { workspace: Workspace | null; vault: Vault | null } | null;
  readonly docs: { docs: AppDocument[]; isDirty(doc: never): boolean };
  readonly workbench: {
    openWorkspaceFile(workspaceId: string, path: string, options?: { newTab?: boolean }): Promise<unknown>;
    activate(doc: never): Promise<void>;
    jumpTo(pos: number): void;
    stash(): void;
    activeView(): { state: { sliceDoc(from: number, to: number): string; selection: { main: { from: number; to: number } } } } | null;
  };
  readonly menus: { open(items: MenuItem[], at: { x: number; y: number }): unknown };
  /** The replace engine a plugin installed, if any. */
  readonly replaceBridge?: { bridge: SearchReplaceBridge | null };
  /** The files among `paths` the pattern matches (the native scan, else the page). */
  findInFiles?(paths: string[], prefilter: { js: RegExp; native: string | null }, options: { workspaceId?: string }): Promise<{ files: { path: string }[] }>;
}

/** Every note of a tree, loading lazy folders, hidden paths left out. */
export async function listTreeNotes(workspace: Workspace): Promise<NoteEntry[]> {
  const out: NoteEntry[] = [];
  const walk = async (node: TreeNode): Promise<void> => {
    let children = node.children;
    if (!children && workspace.loadChildren) children = await workspace.loadChildren(node.path).catch(() => []);
    for (const child of children ?? []) {
      if (hiddenPath(child.path)) continue;
      if (child.kind === 'directory') await walk(child);
      else if (NOTE_RE.test(child.name)) out.push({ path: child.path, mtime: child.mtime ?? 0 });
    }
  };
  await walk(await workspace.tree());
  return out;
}

export function searchSource(app: SearchAppLike, workspace: Workspace): SearchSource {
  const vault = app.indexer?.workspace === workspace ? app.indexer.vault : null;
  return {
    async notes() {
      const files = vault?.getMarkdownFiles() ?? [];
      if (files.length) return files.filter((f) => !hiddenPath(f.path)).map((f) => ({ path: f.path, mtime: f.stat.mtime }));
      return listTreeNotes(workspace);
    },
    memoryDocs() {
      app.workbench.stash();
      const out: MemoryDoc[] = [];
      for (const doc of app.docs.docs) {
        if (!doc.loaded) continue;
        const { location } = doc;
        if (location.kind === 'untitled') out.push({ key: doc.id, path: null, name: doc.name, text: doc.text, dirty: true });
        else if (location.kind === 'workspace' && location.workspaceId === workspace.id && location.path) {
          out.push({ key: location.path, path: location.path, name: doc.name, text: doc.text, dirty: app.docs.isDirty(doc as never) });
        }
      }
      return out;
    },
    async readMany(paths) {
      if (workspace.readTextMany) {
        try { return await workspace.readTextMany(paths); } catch { /* one by one below */ }
      }
      const out = new Map<string, string | null>();
      for (const path of paths) out.set(path, await workspace.readText(path).catch(() => null));
      return out;
    },
    index: app.searchIndex,
    tagsOf: (path) => app.metadata.tagsOf(path),
    quickScan: () => workspace.kind === 'folder' && !!workspace.root && !!app.findInFiles,
    prefilter: async (paths, js, native) => {
      if (!app.findInFiles) return null;
      return (await app.findInFiles(paths, { js, native }, { workspaceId: workspace.id })).files.map((f) => f.path);
    },
  };
}

function tagCounts(metadata: MetadataCache): { tag: string; count: number }[] {
  const counts = new Map<string, { tag: string; count: number }>();
  for (const path of metadata.paths) {
    for (const tag of metadata.tagsOf(path)) {
      const entry = counts.get(tag.toLowerCase());
      if (entry) entry.count++; else counts.set(tag.toLowerCase(), { tag, count: 1 });
    }
  }
  return [...counts.values()];
}

export interface SearchPanel {
  readonly tab: SearchTab;
  readonly replace: ReplaceRow;
  /** Shows the tab; with `focus` puts the editor's short selection into an empty query. */
  show(focus?: boolean): void;
}

/** Builds the tab into the sidebar. */
export function installSearchPanel(
  app: SearchAppLike,
  sidebar: { addTab(id: string, label: string, panel: HTMLElement): void; selectTab(id: string): void },
  doc: Document,
  storage: Storage | null,
): SearchPanel {
  let folders: string[] = [];
  const tab = new SearchTab({
    document: doc,
    storage,
    workspaceId: () => app.workspace?.id ?? null,
    source: () => (app.workspace ? searchSource(app, app.workspace) : null),
    tags: () => tagCounts(app.metadata),
    folders: () => folders,
    open: (group, hit, newTab) => void openResult(app, group, hit, newTab),
    openMenu: (items, at) => void app.menus.open(items, at),
    copyText: (text) => void navigator.clipboard?.writeText(text).catch((error: unknown) => console.warn('[search] copy', error)),
  });
  sidebar.addTab('search', uiText('search.tab', 'Search'), tab.element);
  const replace = new ReplaceRow(tab, {
    bridge: () => app.replaceBridge?.bridge ?? null,
    events: doc.defaultView ?? new EventTarget(),
    workspaceId: () => app.workspace?.id ?? null,
  });
  const refreshFolders = async () => {
    const workspace = app.workspace;
    if (!workspace) { folders = []; return; }
    const notes = await searchSource(app, workspace).notes().catch(() => []);
    folders = [...new Set(notes.flatMap((n) => {
      const parts = n.path.split('/').slice(0, -1);
      return parts.map((_, i) => parts.slice(0, i + 1).join('/'));
    }))];
  };
  return {
    tab,
    replace,
    show(focus = true) {
      sidebar.selectTab('search');
      tab.setWorkspace(app.workspace?.id ?? null);
      void refreshFolders();
      if (!focus) return;
      const view = app.workbench.activeView();
      const range = view?.state.selection.main;
      tab.focusSearch(view && range ? view.state.sliceDoc(range.from, range.to) : '');
    },
  };
}

async function openResult(app: SearchAppLike, group: ResultGroup, hit: SearchHit | null, newTab: boolean): Promise<void> {
  if (group.path === null) {
    const doc = app.docs.docs.find((d) => d.id === group.key);
    if (doc) await app.workbench.activate(doc as never);
  } else if (app.workspace) {
    await app.workbench.openWorkspaceFile(app.workspace.id, group.path, newTab ? { newTab: true } : {});
  }
  if (hit) app.workbench.jumpTo(hit.offset);
}
