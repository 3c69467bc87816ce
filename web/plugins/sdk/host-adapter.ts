// The application's host adapter for plugin contexts (`window.plugins.sdkHost`): it maps
// each operation a plugin context needs onto the application object and its subsystems.
import type { Extension } from '@codemirror/state';
import { EditorView, ViewPlugin, Decoration, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { RangeSetBuilder, Transaction } from '@codemirror/state';
import { uiLanguage, pairText } from '../../i18n/texts';
import { copyText } from '../../platform/copy-text';
import { sendNotification } from '../../platform/facilities';
import { kv } from '../../workspace/idb';
import { WORKSPACE_FS_CHANGE_EVENT } from '../../workspace/fs-events';
import type { Workspace } from '../../workspace/types';
import type { VelkApp } from '../../shell/app';
import type { OpenDocument } from '../../documents/manager';
import { MarkdownEditor } from '../../editor/core/markdown-editor';
import { EDITOR_COMMANDS } from '../../editor/commands/registry-actions';
import { setProperty, setListProperty } from '../../editor/properties/frontmatter-edit';
import { modal } from '../../ui/modal';
import type { ToolbarProfile } from '../../prefs/toolbar-profiles';
import { diagramControls } from '../../editor/diagrams/toolbar';
import { floatingCard, type FloatingSpec } from '../builtin/floating';
import { pluginSecrets } from '../secrets';
import type { PluginRegistry } from '../manager/registry';
import type { SdkHostAdapter } from '../manager/native-loader';
import { StatusItemList } from './status-items';
import { createPluginContext, installSdkGlobals } from './context';
import { FileEventKinds } from './file-event-kinds';
import { renderSettingsForm } from './settings-form';
import type { ActiveChange, PanelRegistration, SaveResult, SdkHost, SettingField, Unsubscribe } from './types';
import { PluginViewRegistry } from './views';
import { mountViewTabs } from './view-tabs';
import './sdk.css';

const TEXT_PAUSE_MS = 400;

/** Members the application object gains as its parts mount. */
interface MountedParts {
  rightPanel?: { addPanel(id: string, spec: PanelRegistration & { render(container: HTMLElement): void }): void; removePanel(id: string): void; openPanel(id: string): void };
  metaQueries?: {
    headings(path: string): Promise<unknown[]>;
    outgoing(path: string): unknown[];
    backlinks(path: string): unknown[];
    graph(options: { from?: string; depth?: number }): unknown;
    index(options: unknown): unknown[];
    pages(options: unknown): unknown[];
    tasks(options: unknown): unknown[];
    onChange(callback: () => void): () => void;
  };
  imageUploaders?: { name?: string; id?: string; upload: (...args: unknown[]) => unknown }[];
}

class Listeners<T extends unknown[]> {
  private readonly set = new Set<(...args: T) => void>();
  get size(): number {
    return this.set.size;
  }
  add(listener: (...args: T) => void): Unsubscribe {
    this.set.add(listener);
    return () => this.set.delete(listener);
  }
  emit(...args: T): void {
    for (const listener of [...this.set]) listener(...args);
  }
}

/** The plugins' graph: resolved links between existing notes, optionally walked from one note. */
export function linkGraph(resolved: Record<string, Record<string, number>>, exists: (path: string) => boolean, options: { from?: string; depth?: number } = {}) {
  const label = (path: string) => path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/i, '');
  const edges: { from: string; to: string; count: number }[] = [];
  for (const [from, targets] of Object.entries(resolved)) {
    if (!exists(from)) continue;
    for (const [to, count] of Object.entries(targets)) if (exists(to)) edges.push({ from, to, count });
  }
  let kept = edges;
  let nodes = new Set(edges.flatMap((e) => [e.from, e.to]));
  if (options.from) {
    const seen = new Set([options.from]);
    let frontier = [options.from];
    for (let round = 0; round < Math.max(1, options.depth ?? 1) && frontier.length; round++) {
      const next: string[] = [];
      for (const edge of edges) {
        for (const [a, b] of [[edge.from, edge.to], [edge.to, edge.from]] as const) {
          if (frontier.includes(a) && !seen.has(b)) {
            seen.add(b);
            next.push(b);
          }
        }
      }
      frontier = next;
    }
    nodes = seen;
    kept = edges.filter((e) => seen.has(e.from) && seen.has(e.to));
  }
  return { nodes: [...nodes].map((path) => ({ path, label: label(path) })), edges: kept };
}

/** Marks matches of a text or pattern in every editor showing the field. */
function highlightExtension(query: string | RegExp): Extension {
  const mark = Decoration.mark({ class: 'cm-plugin-highlight' });
  const build = (view: EditorView): DecorationSet => {
    const builder = new RangeSetBuilder<Decoration>();
    const pattern = typeof query === 'string' ? new RegExp(query.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), 'gi') : new RegExp(query.source, query.flags.includes('g') ? query.flags : `${query.flags}g`);
    for (const { from, to } of view.visibleRanges) {
      const text = view.state.sliceDoc(from, to);
      pattern.lastIndex = 0;
      for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
        if (!m[0]) {
          pattern.lastIndex++;
          continue;
        }
        builder.add(from + m.index, from + m.index + m[0].length, mark);
      }
    }
    return builder.finish();
  };
  return ViewPlugin.fromClass(class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = build(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.viewportChanged) this.decorations = build(update.view);
    }
  }, { decorations: (v) => v.decorations });
}

/** One front-matter value: lists as lists, objects as JSON text, the rest as they are. */
function withProperty(text: string, key: string, value: unknown): string {
  if (Array.isArray(value)) return setListProperty(text, key, value.map(String));
  if (value === null || value === undefined || typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean') return setProperty(text, key, value);
  return setProperty(text, key, JSON.stringify(value));
}

function workspacePathOf(doc: OpenDocument | null): string | null {
  const location = doc?.location;
  return location && 'path' in location && typeof location.path === 'string' ? location.path : null;
}

async function modalSettingsForm(doc: Document, title: string, fields: SettingField[], values: Record<string, unknown>): Promise<Record<string, unknown> | null> {
  const form = renderSettingsForm(fields, values, { document: doc });
  const answer = await modal<'save' | 'cancel'>({
    title,
    body: form.element,
    className: 'sdk-settings-modal',
    buttons: [
      { label: '取消', value: 'cancel' },
      { label: '保存', value: 'save', primary: true },
    ],
    dismissValue: 'cancel',
  }, doc);
  return answer === 'save' ? form.values() : null;
}

/**
 * Settings of the editing toolbar plugin carried into a toolbar profile: `top`, `fixed` and
 * `following` switch the rows, `iconSize` sets the icon size (14 to 28), `layout` (or the
 * older `centered` flag) the layout. True when something changed.
 */
export function applyToolbarSettings(profile: ToolbarProfile, values: Record<string, unknown>): boolean {
  let changed = false;
  for (const row of ['top', 'fixed', 'following'] as const) {
    if (typeof values[row] === 'boolean' && profile[row].enabled !== values[row]) {
      profile[row].enabled = values[row] as boolean;
      changed = true;
    }
  }
  if (typeof values.iconSize === 'number' && Number.isFinite(values.iconSize)) {
    const size = Math.min(28, Math.max(14, values.iconSize));
    if (profile.iconSize !== size) {
      profile.iconSize = size;
      changed = true;
    }
  }
  const layout = values.layout === 'full' || values.layout === 'left' || values.layout === 'center'
    ? values.layout
    : typeof values.centered === 'boolean' ? (values.centered ? 'center' : 'left') : null;
  if (layout && profile.layout !== layout) {
    profile.layout = layout;
    changed = true;
  }
  return changed;
}

/** The application preferences each built-in plugin owns: it may read and write these only. */
export const PLUGIN_PREFERENCE_KEYS: Readonly<Record<string, readonly string[]>> = {
  'velk.outline': ['outlinePosition', 'outlineTickLength', 'outlineHover', 'outlineCollapsed', 'outlineWrapTitles'],
  calendar: ['calendarWeekStart', 'calendarShowWeekNumbers', 'calendarShowLunar'],
};

/** Reading and writing the owned preferences on a preference record; `save` runs after a write. */
export function pluginPreferences(prefs: () => object, save: () => void): NonNullable<SdkHost['preferences']> {
  const owns = (pluginId: string, key: string) => PLUGIN_PREFERENCE_KEYS[pluginId]?.includes(key) === true;
  return {
    get: (pluginId, key) => (owns(pluginId, key) ? (prefs() as Record<string, unknown>)[key] : undefined),
    set: (pluginId, key, value) => {
      if (!owns(pluginId, key)) throw new Error(`插件不能修改偏好设置 ${key}`);
      (prefs() as Record<string, unknown>)[key] = value;
      save();
    },
  };
}

export interface AppSdkHostExtras {
  measure?: SdkHost['measure'];
  http?: SdkHost['http'];
  tools?: SdkHost['tools'];
  declareNetwork?: SdkHost['declareNetwork'];
  revokeNetwork?: SdkHost['revokeNetwork'];
  declareTools?: SdkHost['declareTools'];
  revokeTools?: SdkHost['revokeTools'];
  /** The application's status-item list, where plugin status-bar items are registered. */
  statusItems?: StatusItemList;
}

/** Builds the application's host adapter and the page-wide SDK entry points. */
export function createAppSdkHost(app: VelkApp, registry: PluginRegistry, extras: AppSdkHostExtras = {}, win: Window & typeof globalThis = window): { host: SdkHost; adapter: SdkHostAdapter } {
  const parts = app as unknown as VelkApp & MountedParts;
  const doc = win.document;
  const textChanged = new Listeners<[string]>();
  const transactions = new Listeners<[ActiveChange]>();
  const pathChanged = new Listeners<[string | null]>();
  const saved = new Listeners<[{ path: string; version: number; source: string }]>();
  const scrolled = new Listeners<[]>();
  const viewChanged = new Listeners<[]>();
  let version = 0;
  let lastDocId: string | null | undefined;
  let textTimer: ReturnType<typeof setTimeout> | undefined;
  let pluginExtensions: Extension[] = [];

  const watcher = ViewPlugin.define((view) => {
    const onScroll = () => scrolled.emit();
    view.scrollDOM.addEventListener('scroll', onScroll, { passive: true });
    return {
      update(update) {
        if (update.view !== app.view) return;
        for (const tr of update.transactions) {
          if (!tr.docChanged) continue;
          version++;
          if (!transactions.size) continue;
          const changes: { from: number; to: number; insert: string }[] = [];
          tr.changes.iterChanges((from, to, _fromB, _toB, inserted) => changes.push({ from, to, insert: inserted.toString() }));
          const userEvent = tr.annotation(Transaction.userEvent) ?? null;
          transactions.emit({ text: update.state.doc.toString(), changes, userEvent });
        }
        if (update.docChanged && textChanged.size) {
          clearTimeout(textTimer);
          textTimer = setTimeout(() => textChanged.emit(app.view?.state.doc.toString() ?? ''), TEXT_PAUSE_MS);
        }
      },
      destroy() {
        view.scrollDOM.removeEventListener('scroll', onScroll);
      },
    };
  });
  const editors = () => [app.workbench.pane?.editor, app.workbench.split?.pane?.editor].filter((e): e is NonNullable<typeof e> => !!e);
  const applyExtensions = () => {
    for (const editor of editors()) editor.setSdkExtensions([watcher, ...pluginExtensions]);
  };
  // Every document shown: the SDK extensions reach its editor and plugins hear of the path.
  const shown = app.workbench.host.documentShown;
  app.workbench.host.documentShown = (editor) => {
    shown?.(editor);
    editor.setSdkExtensions([watcher, ...pluginExtensions]);
    const id = app.doc?.id ?? null;
    if (id !== lastDocId) {
      lastDocId = id;
      version = 0;
      // Another document shown: the plugin view in front of the editor steps back.
      views.deactivate();
      pathChanged.emit(workspacePathOf(app.doc));
      viewChanged.emit();
    }
  };
  applyExtensions();
  const saveHost = app.workbench.saving.host;
  const onSaved = saveHost.onSaved;
  saveHost.onSaved = (document, source, savedVersion) => {
    onSaved?.(document, source, savedVersion);
    const path = workspacePathOf(document);
    if (path) saved.emit({ path, version: savedVersion, source });
  };

  const fileKinds = new FileEventKinds();
  const fileEvents = new Listeners<['create' | 'modify' | 'delete' | 'rename', string, string | null]>();
  win.addEventListener(WORKSPACE_FS_CHANGE_EVENT, (event) => {
    const detail = (event as CustomEvent<{ root?: string; paths?: string[] }>).detail;
    const root = app.workspace?.root?.replace(/\/+$/, '');
    const workspace = app.workspace;
    for (const full of detail?.paths ?? []) {
      const path = root && full.startsWith(`${root}/`) ? full.slice(root.length + 1) : full;
      // Known before the index and the tree catch up with this change.
      const indexed = app.indexer?.vault?.getFile(path) != null || app.sidebar?.hasPath(path) === true;
      void Promise.resolve(workspace?.exists(path) ?? true)
        .catch(() => true)
        .then((exists) => fileEvents.emit(fileKinds.classify(`${workspace?.id ?? ''}\n${path}`, indexed, exists), path, null));
    }
  });
  win.addEventListener('velk:path-renamed', (event) => {
    const detail = (event as CustomEvent<{ from?: string; to?: string }>).detail;
    if (typeof detail?.from === 'string' && typeof detail.to === 'string') fileEvents.emit('rename', detail.to, detail.from);
  });

  const workspaceOf = (workspaceId?: string): Workspace | null => {
    if (workspaceId) return app.docs.workspaces.get(workspaceId) ?? null;
    const doc = app.doc;
    if (doc?.location.kind === 'workspace') {
      const found = app.docs.workspaces.get(doc.location.workspaceId);
      if (found) return found;
    }
    return app.workspace ?? app.workspaces.registry.library ?? null;
  };
  const editFrontmatter = async (path: string, change: (text: string) => string) => {
    const workspace = workspaceOf();
    if (!workspace) throw new Error('当前没有可用的工作区');
    const text = await workspace.readText(path);
    const next = change(text);
    if (next !== text) await workspace.writeText(path, next);
    return next !== text;
  };
  const views = new PluginViewRegistry({
    document: doc,
    layer: () => app.layout?.workArea ?? null,
    session: (() => {
      try {
        return win.sessionStorage;
      } catch {
        return null;
      }
    })(),
    activeDocument: () => (app.doc ? { kind: 'editor', title: app.doc.name } : { kind: 'blank', title: '' }),
  });
  const redrawViewTabs = mountViewTabs(views, { strip: () => app.workbench.tabBars[0]?.strip ?? null });
  app.workbench.host.closeActiveView = () => {
    if (views.active().kind !== 'plugin') return false;
    views.close();
    return true;
  };
  // The tab bar redraws its document tabs; the view tabs follow.
  const afterUpdate = app.workbench.afterUpdate;
  app.workbench.afterUpdate = () => {
    afterUpdate?.();
    redrawViewTabs.render();
  };
  // Reading and focus modes are preferences the view commands flip; plugins that listen hear
  // of a change after the click or key that caused it.
  const viewMode = () => ({ reading: app.prefs.readingMode === true, focus: app.prefs.focusMode === true });
  const viewModeListeners = new Listeners<[{ reading: boolean; focus: boolean }]>();
  let lastViewMode = viewMode();
  const checkViewMode = () => {
    const now = viewMode();
    if (now.reading === lastViewMode.reading && now.focus === lastViewMode.focus) return;
    lastViewMode = now;
    viewModeListeners.emit(now);
  };
  const scheduleViewModeCheck = () => void setTimeout(checkViewMode, 0);
  const workspaceChanged = new Listeners<[]>();
  const workspaceHost = app.workspaces.registry.host;
  const announced = workspaceHost.workspaceChanged;
  workspaceHost.workspaceChanged = (info) => {
    announced?.(info);
    workspaceChanged.emit();
  };
  const statusItems = extras.statusItems ?? new StatusItemList();

  const host: SdkHost = {
    language: () => (uiLanguage() === 'zh' ? 'zh' : 'en'),
    kv: { get: (key) => kv.get(key), set: (key, value) => kv.set(key, value), delete: (key) => kv.delete(key), keys: (prefix) => kv.keys(prefix) },
    ...(extras.measure ? { measure: extras.measure } : {}),
    log: console,
    document: doc,
    workspace: workspaceOf,
    onFilesChanged: (listener) => fileEvents.add(listener),
    trash: async (path) => {
      const workspace = workspaceOf();
      if (!workspace) throw new Error('当前没有可用的工作区');
      if (!app.fileOps) throw new Error('当前宿主不支持回收站');
      if (!(await workspace.exists(path))) throw new Error('找不到这个文件');
      await app.fileOps.trash(workspace).moveToTrash(path);
    },
    findInFiles: (paths, patterns, options) => app.findInFiles(paths, patterns, options),
    frontmatter: {
      set: (path, key, value) => editFrontmatter(path, (text) => withProperty(text, key, value)),
      setListValue: (path, key, value, on) => editFrontmatter(path, (text) => {
        const cache = app.metadata.cache.get(path)?.frontmatter as Record<string, unknown> | undefined;
        const current = Array.isArray(cache?.[key]) ? (cache![key] as unknown[]).map(String) : [];
        const item = String(value);
        const next = on ? (current.includes(item) ? current : [...current, item]) : current.filter((v) => v !== item);
        return setListProperty(text, key, next);
      }),
      setValues: (path, values) => editFrontmatter(path, (text) => Object.entries(values).reduce((next, [key, value]) => withProperty(next, key, value), text)),
    },
    editMany: (request) => app.applyWorkspaceEdits(request as never),
    resolveLink: (target, fromPath) => app.metadata.getFirstLinkpathDest(target, fromPath)?.path ?? null,
    active: {
      view: () => app.view,
      path: () => workspacePathOf(app.doc),
      isDirty: () => (app.doc ? app.workbench.isDirty(app.doc) : false),
      isReadOnly: () => (app.doc ? app.workbench.isReadonly(app.doc) : true),
      version: () => version,
      save: async (): Promise<SaveResult> => {
        const doc = app.doc;
        if (!doc) return { ok: false, error: '当前没有打开的文档' };
        if (doc.location.kind === 'untitled') return { ok: false, error: '当前文档还没有保存位置' };
        if (app.workbench.isReadonly(doc)) return { ok: false, error: '只读文档不能保存' };
        const ok = await app.save(doc);
        return ok ? { ok, path: workspacePathOf(doc), version } : { ok: false, error: '保存失败' };
      },
      saveAs: async (path?: string): Promise<SaveResult> => {
        const doc = app.doc;
        if (!doc) return { ok: false, error: '当前没有打开的文档' };
        if (doc.transient) return { ok: false, error: '临时内容不能另存' };
        if (app.workbench.isReadonly(doc)) return { ok: false, error: '只读文档不能另存' };
        if (path === undefined) {
          const ok = await app.saveAs(doc);
          return ok ? { ok, path: workspacePathOf(doc), version } : { ok: false, error: '已取消' };
        }
        const workspace = app.workspace;
        if (!workspace) return { ok: false, error: '当前没有可用的工作区' };
        const own = doc.location.kind === 'workspace' && doc.location.workspaceId === workspace.id && doc.location.path === path;
        if (!own && (await workspace.exists(path))) {
          const name = path.slice(path.lastIndexOf('/') + 1);
          const replace = await app.confirm(pairText('替换文件？', 'Replace file?'), pairText(`“${name}”已存在，要替换它吗？`, `“${name}” already exists. Replace it?`), pairText('替换', 'Replace'), true);
          if (!replace) return { ok: false, error: '已取消' };
        }
        try {
          await app.docs.saveTo(doc, { kind: 'workspace', workspaceId: workspace.id, path });
        } catch (error) {
          return { ok: false, error: error instanceof Error ? error.message : '保存失败' };
        }
        app.workbench.update();
        saved.emit({ path, version, source: 'manual' });
        return { ok: true, path, version };
      },
      onSave: (listener) => saved.add(listener),
      onPathChange: (listener) => pathChanged.add(listener),
      onText: (listener) => textChanged.add(listener),
      onTransaction: (listener) => transactions.add(listener),
      onScroll: (listener) => scrolled.add(listener),
      recordJump: (from, to) => app.workbench.inner.record(from, to),
    },
    editor: {
      highlight: (query) => {
        const extension = highlightExtension(query);
        pluginExtensions = [...pluginExtensions, extension];
        applyExtensions();
        return () => {
          pluginExtensions = pluginExtensions.filter((e) => e !== extension);
          applyExtensions();
        };
      },
      setExtensions: (extensions) => {
        pluginExtensions = [...extensions];
        applyExtensions();
      },
      runCommand: (name, view) => {
        const command = EDITOR_COMMANDS[name];
        if (!command) return false;
        return command(view);
      },
      runAppCommand: (id) => app.run(id),
      visibleViews: () => {
        const list: { id: string; view: EditorView; path: string | null; mode: string; focused: boolean; paneId: string }[] = [];
        const panes = [app.workbench.pane, app.workbench.split?.pane];
        panes.forEach((pane, index) => {
          if (!pane || pane.element.hidden) return;
          const view = pane.editor.view;
          list.push({ id: `view-${index}`, view, path: index === 0 ? workspacePathOf(app.doc) : null, mode: pane.editor.currentMode, focused: view.hasFocus, paneId: `pane-${index}` });
        });
        return list;
      },
      layout: () => ({ split: !!app.workbench.split?.pane, orientation: 'horizontal', ratio: 0.5, activePane: 'pane-0' }),
      openInPane: async (path, options) => {
        const workspace = workspaceOf();
        if (!workspace) throw new Error('当前没有可用的工作区（请先打开文档或文件夹）');
        const orientation = (options as { orientation?: unknown } | undefined)?.orientation === 'vertical' ? 'vertical' : 'horizontal';
        return app.workbench.openWorkspaceFileInSplit(workspace.id, /\.[a-z0-9]+$/i.test(path) ? path : `${path}.md`, { orientation });
      },
      focusPane: (paneId) => {
        if (!app.workbench.split) throw new Error('当前宿主不支持分屏打开');
        app.workbench.split.focusPane(paneId === 'pane-1' ? 1 : 0);
      },
      create: (options) => {
        const o = (options ?? {}) as { parent?: unknown; text?: unknown; mode?: unknown; readOnly?: unknown; onChange?: unknown };
        if (!(o.parent instanceof HTMLElement)) throw new TypeError('editor.create 需要 parent 元素');
        const onChange = typeof o.onChange === 'function' ? (o.onChange as (text: string) => void) : null;
        const editor = new MarkdownEditor(o.parent, {}, onChange ? { onChange: (view) => onChange(view.state.doc.toString()) } : {}, undefined, app.editorConfig());
        editor.setState(editor.createState(typeof o.text === 'string' ? o.text : ''));
        if (o.mode === 'source') editor.setMode('source');
        if (o.readOnly === true) editor.setReadOnly(true);
        return {
          view: editor.view,
          getText: () => editor.text(),
          setText: (text: string) => editor.view.dispatch({ changes: { from: 0, to: editor.view.state.doc.length, insert: String(text) } }),
          focus: () => editor.focus(),
          destroy: () => editor.destroy(),
        };
      },
      closePane: (paneId) => {
        if (paneId === 'pane-1') app.workbench.split?.merge();
      },
      onViewChange: (listener) => viewChanged.add(listener),
    },
    meta: {
      headings: (path) => parts.metaQueries?.headings(path) ?? Promise.resolve([]),
      outgoing: (path) => parts.metaQueries?.outgoing(path) ?? [],
      backlinks: (path) => parts.metaQueries?.backlinks(path) ?? [],
      graph: (options) => parts.metaQueries?.graph(options as { from?: string; depth?: number }) ?? linkGraph(app.metadata.resolvedLinks, (path) => app.indexer?.vault?.getFile(path) != null, options as { from?: string; depth?: number }),
      index: (options) => parts.metaQueries?.index(options) ?? [],
      pages: (options) => parts.metaQueries?.pages(options) ?? [],
      tasks: (options) => parts.metaQueries?.tasks(options) ?? [],
      onChange: (listener) => parts.metaQueries?.onChange(listener) ?? app.metadata.on('changed', listener),
    },
    markdown: {
      diagramControls: (element) => diagramControls(element),
    },
    search: {
      query: (text, max) => {
        if (!app.searchIndex.size) return null;
        return Promise.resolve(app.searchIndex.search(text, max).hits.map((hit) => ({ path: hit.path, score: hit.score, title: app.searchIndex.titleOf(hit.path) })));
      },
    },
    ...(app.dailyNotes
      ? {
          daily: {
            open: (date, options) => app.dailyNotes!.daily.open(date, options),
            path: (date) => app.dailyNotes!.daily.path(date),
            calendarOptions: () => app.dailyNotes!.daily.calendarOptions(),
          },
        }
      : {}),
    ...(parts.imageUploaders
      ? {
          images: {
            register: (_id, uploader) => {
              const list = parts.imageUploaders!;
              const entry = uploader as { id: string; name?: string; upload: (...args: unknown[]) => unknown };
              list.push(entry);
              return () => {
                const at = list.indexOf(entry);
                if (at >= 0) list.splice(at, 1);
              };
            },
            list: () => parts.imageUploaders!.map((u) => ({ id: u.id ?? u.name ?? '', name: u.name ?? u.id ?? '' })),
          },
        }
      : {}),
    ui: {
      addCommand: (record) => {
        registry.registerCommand({ id: record.id, name: record.name, callback: record.run, pluginId: record.pluginId, ...(record.hotkey !== undefined ? { hotkey: record.hotkey } : {}) });
        return () => {
          if (registry.getCommand(record.id)?.pluginId === record.pluginId) registry.unregisterCommand(record.id);
        };
      },
      addPanel: (id: string, spec: PanelRegistration) => {
        const panel = parts.rightPanel;
        if (!panel) throw new Error('右侧栏不可用，无法注册面板');
        panel.addPanel(id, spec);
        return () => panel.removePanel(id);
      },
      openPanel: (id: string) => parts.rightPanel?.openPanel(id),
      statusBar: () => app.layout?.statusRight ?? null,
      statusItemVisible: (key) => app.prefs.pluginStatusItems?.[key] !== false,
      registerStatusItem: (key, name, element) => statusItems.register(key, name, element),
      notice: (text, options) => void app.toast(text, options),
      input: (options) => app.prompt(options.title ?? '', options.label ?? '', options.value ?? '', options.placeholder ? { placeholder: options.placeholder } : {}),
      confirm: (options) => app.confirm(options.title ?? '', options.message ?? '', options.confirmLabel ?? pairText('确定', 'OK'), options.danger === true),
      quickPick: (options: unknown) => {
        if (!app.palette) throw new Error('当前宿主不支持快速选择面板');
        return app.palette.quickPick(options as Parameters<NonNullable<VelkApp['palette']>['quickPick']>[0]);
      },
      matchesShortcut: (key, pluginId) => app.matchesShortcut(key, pluginId),
      copy: (text) => copyText(text, doc),
      fileTreeMenu: (_pluginId, provider) => {
        if (!app.sidebar) throw new Error('当前宿主不支持文件树菜单');
        return app.sidebar.extensions.addMenu(provider);
      },
      decorateFileTree: (_pluginId, provider) => {
        const tree = app.sidebar?.extensions;
        if (!tree) throw new Error('当前宿主不支持文件树装饰');
        return { refresh: () => tree.refresh(), dispose: tree.addDecoration(provider) };
      },
      searchReplace: (bridge, owner) => app.setSearchReplaceBridge(bridge as never, owner),
      floating: (spec, scope) => {
        const card = floatingCard(spec as FloatingSpec, scope === 'app' ? app.layout?.root ?? doc.body : app.layout?.workArea ?? doc.body, win.localStorage);
        return card;
      },
      floatingHost: () => app.layout?.workArea ?? doc.body,
      setWorkspaceLayout: (layout) => {
        const sidebarShown = () => app.sidebar !== null && !app.sidebar.element.hidden;
        const panelShown = () => parts.rightPanel !== undefined && !(parts.rightPanel as unknown as { element: HTMLElement }).element.hidden;
        const hidSidebar = layout.sidebar === false && sidebarShown();
        const hidPanel = layout.rightPanel === false && panelShown();
        if (hidSidebar) app.run('view.sidebar');
        if (hidPanel) app.run('view.rightPanel');
        return () => {
          if (hidSidebar && !sidebarShown()) app.run('view.sidebar');
          if (hidPanel && !panelShown()) app.run('view.rightPanel');
        };
      },
      viewMode: () => viewMode(),
      setViewMode: (mode) => {
        const now = viewMode();
        if (typeof mode.reading === 'boolean' && mode.reading !== now.reading) app.run('view.readingMode');
        if (typeof mode.focus === 'boolean' && mode.focus !== now.focus) app.run('view.focus');
        checkViewMode();
      },
      onViewModeChange: (listener) => {
        if (!viewModeListeners.size) {
          lastViewMode = viewMode();
          for (const type of ['click', 'keydown']) doc.addEventListener(type, scheduleViewModeCheck, true);
        }
        const off = viewModeListeners.add(listener);
        return () => {
          off();
          if (!viewModeListeners.size) for (const type of ['click', 'keydown']) doc.removeEventListener(type, scheduleViewModeCheck, true);
        };
      },
      notify: (options) => sendNotification(options),
      requestNotificationPermission: async () => true,
      openFile: async (target, options) => {
        const workspace = workspaceOf();
        if (!workspace) throw new Error('当前没有可用的工作区（请先打开文档或文件夹）');
        const [path] = target.split('#');
        const file = /\.[a-z0-9]+$/i.test(path!) ? path! : `${path}.md`;
        await app.workbench.openWorkspaceFile(workspace.id, file, options.newTab ? { newTab: true } : {});
        if (typeof options.line === 'number' && app.view) {
          const line = app.view.state.doc.line(Math.min(options.line + 1, app.view.state.doc.lines));
          app.workbench.jumpTo(line.from);
        }
      },
    },
    workspaces: {
      current: () => {
        const workspace = app.workspace;
        return workspace ? { id: workspace.id, name: workspace.name, kind: workspace.kind } : null;
      },
      list: async () => [app.workspaces.registry.library, ...app.workspaces.registry.desktopWorkspaces()].map((w) => ({ id: w.id, name: w.name, kind: w.kind })),
      switch: (id) => app.switchWorkspace(id),
      openFolder: () => app.openFolder(),
      onChange: (listener) => workspaceChanged.add(listener),
    },
    tabs: {
      list: () => app.docs.docs.map((d) => ({ id: d.id, name: d.name, path: workspacePathOf(d), active: d.id === app.doc?.id, dirty: app.workbench.isDirty(d) })),
      activate: async (id) => {
        const doc = app.docs.docs.find((d) => d.id === id);
        if (doc) await app.activate(doc);
      },
      close: async (id) => {
        const doc = app.docs.docs.find((d) => d.id === id);
        if (doc) await app.workbench.closeDocument(doc);
      },
      create: async (options) => {
        const doc = await app.workbench.newDocument(options.text ?? '');
        return { id: doc.id, name: doc.name };
      },
      onChange: (listener) => {
        const closed = () => listener();
        app.docs.closeListeners.add(closed);
        const off = viewChanged.add(listener);
        return () => {
          off();
          app.docs.closeListeners.delete(closed);
        };
      },
      onRename: (listener) => {
        const handler = (event: Event) => {
          const detail = (event as CustomEvent<{ from?: string; to?: string }>).detail;
          if (typeof detail?.from === 'string' && typeof detail.to === 'string') listener(detail.from, detail.to);
        };
        win.addEventListener('velk:path-renamed', handler);
        return () => win.removeEventListener('velk:path-renamed', handler);
      },
    },
    views,
    secrets: pluginSecrets(),
    settingsDialog: (title, fields, values) => modalSettingsForm(doc, title, fields, values),
    preferences: pluginPreferences(() => app.prefs, () => app.savePrefs()),
    settingsWritten: (pluginId, values) => {
      if (pluginId !== 'velk.editing-toolbar') return;
      if (!applyToolbarSettings(app.platform.isPhone ? app.prefs.toolbarMobile : app.prefs.toolbar, values)) return;
      app.savePrefs();
      app.applyPreferences();
      (win as { __editingToolbarHooks?: { reload?: () => void } }).__editingToolbarHooks?.reload?.();
    },
    ...(extras.http ? { http: extras.http } : {}),
    ...(extras.tools ? { tools: extras.tools } : {}),
    ...(extras.declareNetwork ? { declareNetwork: extras.declareNetwork } : {}),
    ...(extras.revokeNetwork ? { revokeNetwork: extras.revokeNetwork } : {}),
    ...(extras.declareTools ? { declareTools: extras.declareTools } : {}),
    ...(extras.revokeTools ? { revokeTools: extras.revokeTools } : {}),
  };
  installSdkGlobals(host, win as unknown as Record<string, unknown>);
  const adapter: SdkHostAdapter = { createPluginContext: (manifest) => createPluginContext(manifest, host) };
  return { host, adapter };
}
