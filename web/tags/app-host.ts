// The Tags tab on the application: the `tagSource` hook from the metadata index, the pane in the
// sidebar, re-drawn 180 ms after index changes and when the replace bridge comes or goes.
import type { VelkApp } from '../shell/app';
import { SEARCH_REPLACE_CHANGED_EVENT } from '../search';
import type { TagRow } from './tag-tree';
import { noteRowInfo } from '../sidebar';
import { TagsPane, type TagBridge } from './tags-pane';
import './tags.css';

const INDEX_REFRESH = 180;

/** One row per tag of every note. */
export function tagRows(cache: { cache: Map<string, { tags?: { tag: string; sources: ('frontmatter' | 'inline')[] }[] }> }): TagRow[] {
  const rows: TagRow[] = [];
  for (const [path, record] of cache.cache) {
    for (const t of record.tags ?? []) rows.push({ tag: t.tag, path, sources: [...t.sources] });
  }
  return rows;
}

/** The tag members of the application object. */
export interface TagMembers {
  tagSource(): TagRow[];
  tagsPane: TagsPane;
}

export function installTags(app: VelkApp): TagMembers {
  const doc = app.sidebar?.element.ownerDocument ?? document;
  const win = doc.defaultView;
  let storage: Storage | null = null;
  try {
    storage = win?.localStorage ?? null;
  } catch {
    storage = null;
  }
  const tagSource = () => tagRows(app.metadata);
  // Operations other subsystems put on the application (the phone notes list, the folder browser).
  const operation = (name: string): ((...args: unknown[]) => unknown) | null => {
    const value = (app as unknown as Record<string, unknown>)[name];
    return typeof value === 'function' ? (value as (...args: unknown[]) => unknown).bind(app) : null;
  };
  const pane = new TagsPane({
    document: doc,
    rows: tagSource,
    storage,
    bridge: () => app.replaceBridge.bridge as TagBridge | null,
    openNote: (path) => {
      const id = app.workspace?.id;
      if (id) void app.workbench.openWorkspaceFile(id, path);
    },
    openMenu: (items, at) => void app.menus.open(items, at),
    confirm: (title, body, label) => app.confirm(title, body, label),
    toast: (message, kind) => void app.toast(message, { kind }),
    split: () => app.sidebar?.splitShown === true,
    phone: () => app.platform.isPhone,
    showMobileNotes: (tag) => {
      const show = operation('showMobileNotes');
      if (show) void show(tag);
      return show !== null;
    },
    showPane: () => app.sidebar?.selectTab('tags'),
    notes: {
      tree: () => app.sidebar?.currentTree() ?? null,
      prefs: () => app.prefs,
      info: (path) => noteRowInfo(app, path),
      activePath: () => {
        const location = app.doc?.location;
        return location?.kind === 'workspace' && location.workspaceId === app.workspace?.id ? location.path : null;
      },
      workspaceId: () => app.workspace?.id ?? null,
      folderBrowser: () => operation('folderBrowserEnabled')?.() === true && typeof operation('mountCardCollection') === 'function',
      // The folder browser's card collection over these notes: cards, no folder navigation, no dragging.
      mountCards: async (container, paths, key) => operation('mountCardCollection')?.(container, paths, { key, layout: 'cards', navigate: false, drag: false, keepSelection: true }),
    },
  });
  app.sidebar?.setTagsPane(pane.element);
  const visible = () => !!app.sidebar && !app.sidebar.element.hidden && app.sidebar.tab === 'tags';
  let timer: ReturnType<typeof setTimeout> | null = null;
  const refresh = () => {
    if (visible()) pane.renderTags();
  };
  app.metadata.on('changed', () => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      refresh();
    }, INDEX_REFRESH);
  });
  win?.addEventListener(SEARCH_REPLACE_CHANGED_EVENT, refresh);
  let workspaceId = app.workspace?.id ?? null;
  const after = app.workbench.afterUpdate;
  app.workbench.afterUpdate = () => {
    after?.();
    const current = app.workspace?.id ?? null;
    if (current !== workspaceId) {
      workspaceId = current;
      pane.reset();
    }
  };
  if (app.sidebar) app.sidebar.tagsShown = refresh;
  refresh();
  return { tagSource, tagsPane: pane };
}
