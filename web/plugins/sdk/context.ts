// The plugin context: everything a plugin may do, checked against the permissions of its
// manifest, with every registration remembered so that disposing the context undoes it.
import type { Extension } from '@codemirror/state';
import { EditorSelection, EditorState, StateField, StateEffect, Compartment, RangeSetBuilder } from '@codemirror/state';
import { EditorView, ViewPlugin, Decoration, WidgetType, keymap, MatchDecorator } from '@codemirror/view';
import { foldService, codeFolding, foldGutter, foldEffect, unfoldEffect, foldedRanges, foldable, foldKeymap } from '@codemirror/language';
import { headingOutline } from '../../markdown/syntax';
import { isPlainObject } from '../../platform/decode';
import { isBinaryFile } from '../../workspace/types';
import { pluginDisplayName } from '../manager/manifest';
import { ServiceRegistry } from './services';
import { pluginSvgIcon } from './svg-icon';
import { treeDecorationProvider, treeMenuProvider, type GuardedCall } from './tree-hooks';
import { renderSettingsForm } from './settings-form';
import {
  PERMISSIONS, type ContextOptions, type PluginPermission, type SaveResult, type SdkHost, type SdkManifest,
  type SettingField, type Unsubscribe, type ViewSpec,
} from './types';
import {
  allFiles, attachmentInfo, countMatches, isMarkdownPath, noteInfo, RELATIVE_PATH_ERROR, resolveAmong, rewriteLinks,
  searchLines, workspaceRelative, type FileInfo,
} from './vault';

const NO_WORKSPACE = '当前没有可用的工作区（请先打开文档或文件夹）';
const NO_DOCUMENT = '当前没有打开的文档';
const SNAPSHOT_MS = 3_000;
/** Plugins that may show or activate their panel by default. */
const DEFAULT_PANEL_PLUGINS = new Set([
  'calendar', 'graph', 'velk.dataview', 'velk.tasks', 'velk.ai', 'velk.outline', 'velk.editing-toolbar',
  'velk.slash-commands', 'velk.sidenote', 'velk.workspace-replace',
]);

export const unsupported = (what: string): Error => new Error(`当前宿主不支持${what}`);

/**
 * The permissions a manifest grants: all ten when it lists none. Reading workspace files
 * is open to every plugin (a plugin that lists only `http` still reads notes); writing,
 * like everything else, needs its name in the list.
 */
export function grantedPermissions(manifest: Pick<SdkManifest, 'permissions'>): Set<PluginPermission> {
  const listed = Array.isArray(manifest.permissions) ? manifest.permissions.filter((p) => typeof p === 'string') : [];
  if (listed.length === 0) return new Set(PERMISSIONS);
  return new Set(PERMISSIONS.filter((p) => p === 'vault:read' || listed.includes(p)));
}

/** `t`'s lookup: the language, its primary subtag, then English; else the key. */
export function translate(language: string, key: string, translations: Record<string, unknown> | undefined): string {
  const normal = language.toLowerCase().replace(/_/g, '-');
  for (const code of [normal, normal.split('-')[0]!, 'en']) {
    const text = translations?.[code];
    if (typeof text === 'string' && text.trim()) return text;
  }
  return key;
}

/** The user event's kind as `onChange` reports it. */
export function changeSource(userEvent: string | null): string {
  if (!userEvent) return 'unknown';
  if (userEvent === 'undo' || userEvent === 'redo') return userEvent;
  if (userEvent === 'input.plugin.api') return 'api';
  if (userEvent.startsWith('input.plugin.')) return 'remote';
  if (userEvent === 'load' || userEvent.startsWith('set')) return 'load';
  if (/^(input|delete|move|select)\b/.test(userEvent)) return 'user';
  return 'unknown';
}

export interface TextChange {
  from: number;
  to?: number;
  insert?: string;
}

/** Clamps, sorts and checks a change list: overlapping changes are refused. */
export function normalizeChanges(changes: readonly TextChange[], length: number): { from: number; to: number; insert: string }[] {
  const clamp = (n: unknown) => Math.max(0, Math.min(length, Math.floor(Number(n) || 0)));
  const list = changes.map((change) => {
    const from = clamp(change.from);
    return { from, to: Math.max(from, clamp(change.to ?? from)), insert: String(change.insert ?? '') };
  }).sort((a, b) => a.from - b.from);
  for (let i = 1; i < list.length; i++) {
    if (list[i]!.from < list[i - 1]!.to) throw new Error('applyChanges: changes 必须升序且不重叠');
  }
  return list;
}

// ---- state shared by every plugin of the page ----

interface MenuEntry {
  pluginId: string;
  label: string;
  icon?: string;
  when: string;
  enabled?: () => boolean;
  run: () => unknown;
}

export interface SdkPage {
  services: ServiceRegistry;
  schemas: Map<string, SettingField[]>;
  names: Map<string, string>;
  settingsListeners: Set<(pluginId: string) => void>;
  menuItems: MenuEntry[];
  codeBlocks: Map<string, unknown>;
  extensions: Map<string, Extension[]>;
  /** Secret values kept for this page only when no secret store exists. */
  memorySecrets: Map<string, Map<string, string>>;
  /** The last settings write of each plugin: writes run one after another. */
  settingsWrites: Map<string, Promise<void>>;
}

const pages = new WeakMap<SdkHost, SdkPage>();

export function sdkPage(host: SdkHost, globals?: Record<string, unknown>): SdkPage {
  let page = pages.get(host);
  if (!page) {
    const store = globals ?? (globalThis as unknown as Record<string, unknown>);
    const codeBlocks = store.__sdkCodeBlocks instanceof Map ? (store.__sdkCodeBlocks as Map<string, unknown>) : new Map<string, unknown>();
    store.__sdkCodeBlocks = codeBlocks;
    page = {
      services: new ServiceRegistry(host.log ?? console),
      schemas: new Map(),
      names: new Map(),
      settingsListeners: new Set(),
      menuItems: [],
      codeBlocks,
      extensions: new Map(),
      memorySecrets: new Map(),
      settingsWrites: new Map(),
    };
    pages.set(host, page);
  }
  return page;
}

const isSecret = (field: SettingField) => field.type === 'password' && field.secret === true;

function mergeFields(current: SettingField[], added: unknown): SettingField[] {
  const merged = [...current];
  for (const field of Array.isArray(added) ? added : []) {
    if (!isPlainObject(field) || typeof field.key !== 'string' || !field.key) continue;
    const entry = { ...field, label: typeof field.label === 'string' ? field.label : field.key } as SettingField;
    const at = merged.findIndex((f) => f.key === entry.key);
    if (at >= 0) merged[at] = entry;
    else merged.push(entry);
  }
  return merged;
}

async function storedSettings(host: SdkHost, pluginId: string): Promise<Record<string, unknown>> {
  const value = await host.kv.get(`sdk-settings:${pluginId}`);
  return isPlainObject(value) ? { ...value } : {};
}

/** A plugin's settings with every secret field filled in from the secret store (when set). */
export async function readSettings(host: SdkHost, page: SdkPage, pluginId: string): Promise<Record<string, unknown>> {
  const values = await storedSettings(host, pluginId);
  for (const field of (page.schemas.get(pluginId) ?? []).filter(isSecret)) {
    delete values[field.key];
    const secret = host.secrets ? await host.secrets.get(pluginId, field.key) : page.memorySecrets.get(pluginId)?.get(field.key) ?? null;
    if (secret !== null && secret !== undefined) values[field.key] = secret;
  }
  return values;
}

/**
 * Writes a settings patch: secret fields go to the secret store (an empty value deletes
 * them; without a store they are kept in memory only), the rest is merged into
 * `sdk-settings:<id>`; then every settings listener hears of the plugin.
 */
export function writeSettings(host: SdkHost, page: SdkPage, pluginId: string, patch: Record<string, unknown>, migrate = false): Promise<void> {
  // Each write reads the stored object and stores it merged: two at once would lose one.
  const previous = page.settingsWrites.get(pluginId) ?? Promise.resolve();
  const write = previous.catch(() => {}).then(() => writeSettingsNow(host, page, pluginId, patch, migrate));
  page.settingsWrites.set(pluginId, write);
  void write.finally(() => {
    if (page.settingsWrites.get(pluginId) === write) page.settingsWrites.delete(pluginId);
  }).catch(() => {});
  return write;
}

async function writeSettingsNow(host: SdkHost, page: SdkPage, pluginId: string, patch: Record<string, unknown>, migrate: boolean): Promise<void> {
  const secretFields = (page.schemas.get(pluginId) ?? []).filter(isSecret);
  const stored = await storedSettings(host, pluginId);
  const pluginName = page.names.get(pluginId) ?? pluginId;
  const putSecret = async (field: SettingField, value: unknown) => {
    const text = value === null || value === undefined || String(value) === '' ? null : String(value);
    if (host.secrets) {
      if (text === null) await host.secrets.delete(pluginId, field.key);
      else await host.secrets.set(pluginId, field.key, text, { pluginName, label: field.label });
      return;
    }
    let memory = page.memorySecrets.get(pluginId);
    if (!memory) page.memorySecrets.set(pluginId, (memory = new Map()));
    if (text === null) memory.delete(field.key);
    else memory.set(field.key, text);
  };
  if (migrate) {
    for (const field of secretFields) if (field.key in stored && !(field.key in patch)) await putSecret(field, stored[field.key]);
  }
  const plain: Record<string, unknown> = { ...stored };
  for (const [key, value] of Object.entries(patch)) {
    const field = secretFields.find((f) => f.key === key);
    if (field) await putSecret(field, value);
    else plain[key] = value;
  }
  for (const field of secretFields) delete plain[field.key];
  await host.kv.set(`sdk-settings:${pluginId}`, plain);
  host.settingsWritten?.(pluginId, plain);
  for (const listener of [...page.settingsListeners]) {
    try {
      listener(pluginId);
    } catch (error) {
      (host.log ?? console).error('[sdk] settings listener', error);
    }
  }
}

// ---- the context ----

export interface PluginContextHandle {
  context: VelkPluginContext;
  dispose(): Promise<void>;
}

export type VelkPluginContext = Record<string, unknown> & { manifest: SdkManifest };

type AnyFn = (...args: unknown[]) => unknown;

export function createPluginContext(manifest: SdkManifest, host: SdkHost, options: ContextOptions = {}): PluginContextHandle {
  const pluginId = manifest.id;
  const log = host.log ?? console;
  const page = sdkPage(host, options.globals);
  const granted = grantedPermissions(manifest);
  const displayName = () => pluginDisplayName(manifest, host.language());
  page.names.set(pluginId, displayName());
  const doc = host.document ?? (typeof document === 'undefined' ? null : document);
  const later = options.setTimeout ?? setTimeout;
  const cancelLater = options.clearTimeout ?? clearTimeout;
  const every = options.setInterval ?? setInterval;
  const cancelEvery = options.clearInterval ?? clearInterval;
  const now = options.now ?? Date.now;

  const abort = new AbortController();
  const disposers: (() => unknown)[] = [];
  const timeouts = new Set<ReturnType<typeof setTimeout>>();
  const intervals = new Set<ReturnType<typeof setInterval>>();
  const bus = new Map<string, Set<AnyFn>>();
  let disposed = false;

  const need = (permission: PluginPermission) => {
    if (!granted.has(permission)) throw new Error(`插件未声明 ${permission} 权限`);
  };
  /** Registers a disposer and hands back an idempotent unsubscribe function. */
  const own = (undo: () => unknown): Unsubscribe => {
    let done = false;
    const once = () => {
      if (done) return;
      done = true;
      const at = disposers.indexOf(once);
      if (at >= 0) disposers.splice(at, 1);
      undo();
    };
    if (disposed) {
      once();
      return once;
    }
    disposers.push(once);
    return once;
  };
  const measure = <T>(label: string, fn: () => T): T => (host.measure ? host.measure(pluginId, label, fn) : fn());
  /** A plugin callback run under measurement; a throw is logged and goes no further. */
  const isolated = <A extends unknown[]>(label: string, fn: (...args: A) => unknown, tag = '[sdk]') => (...args: A): void => {
    try {
      const result = measure(label, () => fn(...args));
      if (result instanceof Promise) result.catch((error) => log.error(tag, label, error));
    } catch (error) {
      log.error(tag, label, error);
    }
  };
  const guarded: GuardedCall = (label, fn) => {
    try {
      return measure(label, fn);
    } catch (error) {
      log.error('[sdk]', label, error);
      return undefined;
    }
  };
  const callable = (value: unknown, what: string): AnyFn => {
    if (typeof value !== 'function') throw new TypeError(`${what} 必须是函数`);
    return value as AnyFn;
  };

  // ---- vault ----
  const workspaceOf = (workspaceId?: string) => {
    const workspace = host.workspace?.(workspaceId) ?? null;
    if (!workspace) throw new Error(NO_WORKSPACE);
    return workspace;
  };
  const wsOption = (value: unknown): string | undefined =>
    isPlainObject(value) && typeof value.workspaceId === 'string' ? value.workspaceId : undefined;
  const listNotes = async (workspaceId?: string): Promise<FileInfo[]> =>
    (await allFiles(workspaceOf(workspaceId))).filter((node) => isMarkdownPath(node.path)).map(noteInfo);
  let snapshot: { at: number; promise: Promise<Map<string, string>> } | null = null;
  const dropSnapshot = () => {
    snapshot = null;
  };
  if (host.onFilesChanged) own(host.onFilesChanged(() => dropSnapshot()));
  const vaultRead = {
    list: async (opts?: unknown) => {
      need('vault:read');
      return listNotes(wsOption(opts));
    },
    attachments: async (opts?: unknown) => {
      need('vault:read');
      return (await allFiles(workspaceOf(wsOption(opts)))).filter((node) => !isMarkdownPath(node.path)).map(attachmentInfo);
    },
    read: async (path: string, opts?: unknown) => {
      need('vault:read');
      return workspaceOf(wsOption(opts)).readText(workspaceRelative(path));
    },
    exists: async (path: string) => {
      need('vault:read');
      const relative = workspaceRelative(path);
      const workspace = host.workspace?.() ?? null;
      return workspace ? workspace.exists(relative) : false;
    },
    stat: async (path: string, opts?: unknown) => {
      need('vault:read');
      const stat = await workspaceOf(wsOption(opts)).stat(workspaceRelative(path));
      return stat ? { mtime: stat.mtime, size: stat.size, readonly: (stat as { readonly?: boolean }).readonly === true } : null;
    },
    readBlob: async (path: string, opts?: unknown) => {
      need('vault:read');
      const blob = await workspaceOf(wsOption(opts)).readBlob(workspaceRelative(path));
      return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
    },
    snapshot: () => {
      need('vault:read');
      if (!snapshot || now() - snapshot.at >= SNAPSHOT_MS) {
        const promise = workspaceOf().readAllTexts();
        snapshot = { at: now(), promise };
        promise.catch(() => {
          if (snapshot?.promise === promise) snapshot = null;
        });
      }
      return snapshot.promise;
    },
    invalidateSnapshot: () => dropSnapshot(),
    search: async (query: string, opts: { limit?: number; caseSensitive?: boolean; folder?: string } = {}) => {
      need('vault:read');
      const workspace = workspaceOf();
      return searchLines(await listNotes(), (path) => workspace.readText(path), String(query ?? ''), opts);
    },
    on: (event: string, callback: unknown) => {
      need('vault:read');
      const fn = callable(callback, 'callback');
      if (!host.onFilesChanged) throw unsupported('文件事件');
      const handler = isolated(`vault:${event}`, (path: string, oldPath: string | null) => fn(path, oldPath));
      return own(host.onFilesChanged((kind, path, oldPath) => {
        if (kind === event) handler(path, kind === 'rename' ? oldPath : null);
      }));
    },
    findInFiles: async (paths: string[], patterns: { js?: RegExp | string; native?: string }, opts: { workspaceId?: string; signal?: AbortSignal; onProgress?: (done: number, total: number) => void } = {}) => {
      need('vault:read');
      const workspace = workspaceOf(opts.workspaceId);
      const list = (Array.isArray(paths) ? paths : []).map(workspaceRelative);
      const js = patterns?.js instanceof RegExp ? patterns.js : new RegExp(String(patterns?.js ?? ''), 'g');
      const progress = opts.onProgress ? isolated('findInFiles', opts.onProgress) : undefined;
      const scanOptions = { ...(opts.workspaceId ? { workspaceId: workspace.id } : {}), ...(opts.signal ? { signal: opts.signal } : {}), ...(progress ? { onProgress: progress } : {}) };
      if (host.findInFiles) return host.findInFiles(list, { js, native: typeof patterns?.native === 'string' ? patterns.native : null }, scanOptions);
      const files = await countMatches(list, (path) => workspace.readText(path), js, scanOptions);
      return { files, engine: 'js' as const };
    },
  };
  const frontmatter = () => {
    if (!host.frontmatter) throw unsupported('属性编辑');
    return host.frontmatter;
  };
  const renamed = (workspaceId: string, from: string, to: string) =>
    doc?.defaultView?.dispatchEvent(new CustomEvent('velk:path-renamed', { detail: { workspaceId, from, to } }));
  const vaultWrite = {
    write: async (path: string, text: string) => {
      need('vault:write');
      await workspaceOf().writeText(workspaceRelative(path), String(text ?? ''));
    },
    create: async (path: string, text = '') => {
      need('vault:write');
      const relative = workspaceRelative(path);
      const workspace = workspaceOf();
      if (!(await workspace.exists(relative))) await workspace.writeText(relative, String(text));
      const stat = await workspace.stat(relative);
      return noteInfo({ path: relative, mtime: stat?.mtime ?? 0, size: stat?.size ?? 0 });
    },
    rename: async (from: string, to: string) => {
      need('vault:write');
      const [a, b] = [workspaceRelative(from), workspaceRelative(to)];
      const workspace = workspaceOf();
      if (!workspace.rename) throw unsupported('重命名');
      await workspace.rename(a, b);
      renamed(workspace.id, a, b);
    },
    remove: async (path: string) => {
      need('vault:write');
      const workspace = workspaceOf();
      if (!workspace.remove) throw unsupported('删除');
      await workspace.remove(workspaceRelative(path));
    },
    trash: async (path: string) => {
      need('vault:write');
      const relative = workspaceRelative(path);
      if (!host.trash) throw unsupported('回收站');
      await host.trash(relative);
    },
    writeBlob: async (path: string, bytes: Uint8Array | ArrayBuffer | Blob) => {
      need('vault:write');
      const workspace = workspaceOf();
      if (!workspace.writeBlob) throw unsupported('写入二进制文件');
      const blob = bytes instanceof Blob ? bytes : new Blob([bytes as BlobPart]);
      await workspace.writeBlob(workspaceRelative(path), blob);
    },
    setFrontmatter: async (path: string, key: string, value: unknown) => {
      need('vault:write');
      return frontmatter().set(workspaceRelative(path), key, value);
    },
    setFrontmatterListValue: async (path: string, key: string, value: unknown, on = true) => {
      need('vault:write');
      return frontmatter().setListValue(workspaceRelative(path), key, value, on);
    },
    setFrontmatterValues: async (path: string, values: Record<string, unknown>) => {
      need('vault:write');
      return frontmatter().setValues(workspaceRelative(path), values);
    },
    editMany: async (request: unknown) => {
      need('vault:write');
      if (!host.editMany) throw unsupported('批量改写');
      return host.editMany(request);
    },
    renameWithLinks: async (fromPath: string, toPath: string) => {
      need('vault:write');
      const [from, to] = [workspaceRelative(fromPath), workspaceRelative(toPath)];
      const workspace = workspaceOf();
      if (!(await workspace.exists(from))) throw new Error(`要重命名的文档不存在：${from}`);
      if (!workspace.rename) throw unsupported('重命名');
      const before = (await listNotes()).map((note) => note.path);
      await workspace.rename(from, to);
      renamed(workspace.id, from, to);
      const after = before.map((path) => (path === from ? to : path));
      if (!after.includes(to) && isMarkdownPath(to)) after.push(to);
      const base = (path: string) => path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/i, '').toLowerCase();
      const otherHasBase = after.some((path) => path !== to && base(path) === base(to));
      const resolve = (target: string, notePath: string) => resolveAmong(before, target, notePath);
      const updated: string[] = [];
      for (const path of after) {
        await new Promise((resolve) => later(resolve, 0));
        let text: string;
        try {
          text = await workspace.readText(path);
        } catch {
          continue;
        }
        const oldPath = path === to ? from : path;
        const next = rewriteLinks(text, oldPath, from, to, resolve, otherHasBase);
        // A file that is not text is never written, whatever links its bytes seem to hold.
        if (next === text || (await isBinaryFile(workspace, path))) continue;
        await workspace.writeText(path, next);
        updated.push(path);
      }
      dropSnapshot();
      return { updated };
    },
  };

  // ---- active document ----
  const active = () => {
    if (!host.active) throw unsupported('当前文档');
    return host.active;
  };
  const viewOrThrow = () => {
    const view = host.active?.view() ?? null;
    if (!view) throw new Error(NO_DOCUMENT);
    return view;
  };
  const edit = (view: EditorView, spec: Parameters<EditorView['dispatch']>[0]) => view.dispatch(spec);
  const insertText = (text: string) => {
    need('editor:insert');
    const view = viewOrThrow();
    const range = view.state.selection.main;
    const insert = String(text ?? '');
    edit(view, {
      changes: { from: range.from, to: range.to, insert },
      selection: { anchor: range.from + insert.length },
      scrollIntoView: true,
      userEvent: 'input.plugin.api',
    });
  };
  const scrollTo = (pos: number) => {
    const view = viewOrThrow();
    const at = Math.max(0, Math.min(view.state.doc.length, Math.floor(Number(pos) || 0)));
    if (at === 0) {
      edit(view, { selection: { anchor: 0 } });
      view.scrollDOM.scrollTop = 0;
      return;
    }
    edit(view, { selection: { anchor: at }, effects: EditorView.scrollIntoView(at, { y: 'start', yMargin: 64 }) });
  };
  const activeGroup = {
    path: () => host.active?.path() ?? null,
    text: () => host.active?.view()?.state.doc.toString() ?? '',
    cursor: () => {
      const view = host.active?.view();
      if (!view) return null;
      const pos = view.state.selection.main.head;
      const line = view.state.doc.lineAt(pos);
      return { line: line.number, ch: pos - line.from, pos };
    },
    selection: () => {
      const view = host.active?.view();
      if (!view) return null;
      const { from, to, empty } = view.state.selection.main;
      return { from, to, text: view.state.sliceDoc(from, to), empty };
    },
    headings: () => {
      const view = host.active?.view();
      if (!view) return [];
      return headingOutline(view.state.doc.toString().split('\n')).map((h) => ({ level: h.level, text: h.text, pos: h.offset, line: h.line }));
    },
    scrollPos: () => {
      const view = host.active?.view();
      if (!view) return 0;
      const top = view.scrollDOM.getBoundingClientRect().top - view.documentTop + 1;
      return view.lineBlockAtHeight(Math.max(0, top)).from;
    },
    scrollProgress: () => {
      const scroller = host.active?.view()?.scrollDOM;
      if (!scroller) return 0;
      const range = scroller.scrollHeight - scroller.clientHeight;
      return range > 0 ? Math.min(1, Math.max(0, scroller.scrollTop / range)) : 0;
    },
    onScroll: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(active().onScroll(isolated('scroll', () => fn())));
    },
    scrollTo,
    jumpTo: (pos: number) => {
      const view = viewOrThrow();
      const target = Math.max(0, Math.min(Math.floor(Number(pos) || 0), view.state.doc.length));
      host.active?.recordJump?.(view.state.selection.main.head, target);
      scrollTo(target);
      view.focus();
    },
    onChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      const handler = isolated('docChange', fn);
      if (fn.length >= 2) {
        return own(active().onTransaction((change) => handler(change.text, {
          path: host.active?.path() ?? null,
          version: host.active?.version() ?? 0,
          changes: change.changes,
          source: changeSource(change.userEvent),
          userEvent: change.userEvent,
        })));
      }
      return own(active().onText((text) => handler(text)));
    },
    version: () => host.active?.version() ?? 0,
    isDirty: () => host.active?.isDirty() ?? false,
    isReadOnly: () => (host.active?.view() ? host.active.isReadOnly() : true),
    save: async (): Promise<SaveResult> => {
      const save = host.active?.save;
      if (!save) throw unsupported('保存');
      return save();
    },
    saveAs: async (path?: string): Promise<SaveResult> => {
      const saveAs = host.active?.saveAs;
      if (!saveAs) throw unsupported('另存为');
      if (path === undefined) return saveAs();
      let relative: string;
      try {
        relative = workspaceRelative(path);
      } catch {
        return { ok: false, error: RELATIVE_PATH_ERROR };
      }
      return saveAs(relative);
    },
    onSave: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(active().onSave(isolated('save', (event) => fn(event))));
    },
    onPathChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(active().onPathChange(isolated('pathChange', (path) => fn(path))));
    },
    insert: insertText,
    replaceSelection: insertText,
    replaceRange: (from: number, to: number, text: string) => {
      need('editor:insert');
      const view = viewOrThrow();
      const length = view.state.doc.length;
      const a = Math.max(0, Math.min(length, Math.floor(Number(from) || 0)));
      const b = Math.max(a, Math.min(length, Math.floor(Number(to) || 0)));
      edit(view, { changes: { from: a, to: b, insert: String(text ?? '') }, userEvent: 'input.plugin.api' });
    },
    setText: (text: string) => {
      need('editor:insert');
      const view = viewOrThrow();
      edit(view, { changes: { from: 0, to: view.state.doc.length, insert: String(text ?? '') }, userEvent: 'input.plugin.api' });
    },
    applyChanges: (changes: TextChange[], opts: { source?: string; userEvent?: string } = {}) => {
      need('editor:insert');
      const view = viewOrThrow();
      const list = normalizeChanges(Array.isArray(changes) ? changes : [], view.state.doc.length);
      if (!list.length) return;
      edit(view, { changes: list, userEvent: opts.userEvent ?? `input.plugin.${opts.source ?? 'remote'}` });
    },
  };

  // ---- editor ----
  const editorHost = () => {
    if (!host.editor) throw unsupported('编辑器');
    return host.editor;
  };
  const applyExtensions = () => {
    const all = [...page.extensions.values()].flat();
    editorHost().setExtensions?.(all);
  };
  const cm = {
    EditorView, ViewPlugin, Decoration, WidgetType, keymap, MatchDecorator, EditorSelection, EditorState, StateField, StateEffect,
    Compartment, RangeSetBuilder, foldService, codeFolding, foldGutter, foldEffect, unfoldEffect, foldedRanges, foldable, foldKeymap,
  };
  const direct = <T>(fn: () => T): T => {
    need('editor:direct');
    return fn();
  };
  const editorGroup = {
    get cm() {
      need('editor:direct');
      return cm;
    },
    highlight: (query: string | RegExp, opts?: unknown) => {
      need('editor:highlight');
      const highlight = host.editor?.highlight;
      if (!highlight) throw unsupported('高亮');
      return own(highlight(query, opts));
    },
    view: () => direct(() => host.active?.view() ?? null),
    focusedView: () => direct(() => host.active?.view() ?? null),
    onViewChange: (callback: unknown) => direct(() => {
      const fn = callable(callback, 'callback');
      const handler = isolated('viewChange', () => fn(host.active?.view() ?? null));
      handler();
      const offs = [editorHost().onViewChange?.(handler), host.active?.onPathChange(() => handler())].filter((off): off is Unsubscribe => !!off);
      return own(() => offs.forEach((off) => off()));
    }),
    visibleViews: () => direct(() => host.editor?.visibleViews?.() ?? []),
    onViewsChange: (callback: unknown) => direct(() => {
      const fn = callable(callback, 'callback');
      const handler = isolated('viewsChange', fn);
      let last = new Map<string, { mode?: string; focused?: boolean }>();
      const snapshotViews = () => new Map(((host.editor?.visibleViews?.() ?? []) as { id: string; mode?: string; focused?: boolean }[]).map((v) => [v.id, v]));
      last = snapshotViews();
      let timer: ReturnType<typeof setTimeout> | null = null;
      const check = () => {
        timer = null;
        const next = snapshotViews();
        for (const [id, view] of next) {
          const before = last.get(id);
          if (!before) handler({ type: 'added', view });
          else {
            if (before.mode !== view.mode) handler({ type: 'mode', viewId: id, mode: view.mode });
            if (view.focused && !before.focused) handler({ type: 'focused', viewId: id });
          }
        }
        for (const id of last.keys()) if (!next.has(id)) handler({ type: 'removed', viewId: id });
        last = next;
      };
      const schedule = () => {
        if (timer === null) timer = later(check, 16);
      };
      const offs = [editorHost().onViewChange?.(schedule), host.active?.onPathChange(schedule)].filter((off): off is Unsubscribe => !!off);
      return own(() => {
        offs.forEach((off) => off());
        if (timer !== null) cancelLater(timer);
      });
    }),
    layout: () => direct(() => host.editor?.layout?.() ?? { split: false, orientation: 'horizontal', ratio: 0.5, activePane: 'pane-0' }),
    focusPane: (paneId: string) => direct(() => {
      if (!host.editor?.focusPane) throw unsupported('分屏打开');
      host.editor.focusPane(paneId);
    }),
    openInPane: (path: string, opts?: unknown) => direct(() => {
      if (!host.editor?.openInPane) throw unsupported('分屏打开');
      return host.editor.openInPane(workspaceRelative(path), opts);
    }),
    closePane: (paneId: string) => direct(() => {
      if (!host.editor?.closePane) throw unsupported('分屏打开');
      host.editor.closePane(paneId);
    }),
    registerExtension: (extension: Extension | Extension[]) => direct(() => {
      if (!host.editor?.setExtensions) throw unsupported('编辑器扩展注册');
      const added = Array.isArray(extension) ? extension : [extension];
      page.extensions.set(pluginId, [...(page.extensions.get(pluginId) ?? []), ...added]);
      applyExtensions();
      return own(() => {
        const rest = (page.extensions.get(pluginId) ?? []).filter((e) => !added.includes(e));
        if (rest.length) page.extensions.set(pluginId, rest);
        else page.extensions.delete(pluginId);
        applyExtensions();
      });
    }),
    create: (opts: unknown) => direct(() => {
      if (!host.editor?.create) throw unsupported('嵌入式编辑器');
      const embedded = host.editor.create(opts);
      const destroy = embedded.destroy.bind(embedded);
      return Object.assign(embedded, { destroy: own(destroy) });
    }),
    runCommand: (name: string, ...args: unknown[]) => {
      if (name === 'view.readingMode' || name === 'view.focus') {
        if (!granted.has('views') && !granted.has('editor:insert')) throw new Error('插件未声明 views 或 editor:insert 权限');
        return host.editor?.runAppCommand?.(name) ?? false;
      }
      need('editor:insert');
      const view = host.active?.view() ?? null;
      if (!view || !host.editor?.runCommand) return false;
      try {
        return host.editor.runCommand(name, view, args) ?? false;
      } catch (error) {
        log.error(`[sdk] runCommand ${name}`, error);
        return false;
      }
    },
  };

  // ---- index, search, services ----
  const meta = () => {
    if (!host.meta) throw unsupported('元数据索引');
    return host.meta;
  };
  const metaGroup = {
    headings: (path: string) => meta().headings(/\.md$/i.test(path) ? path : `${path}.md`),
    outgoing: (path: string) => meta().outgoing(path),
    backlinks: (path: string) => meta().backlinks(path),
    graph: (opts?: unknown) => {
      const graph = meta().graph;
      if (!graph) throw unsupported('关系图');
      return graph(opts ?? {});
    },
    index: (opts?: unknown) => meta().index(opts ?? {}),
    pages: (opts?: unknown) => meta().pages(opts ?? {}),
    tasks: (opts?: unknown) => meta().tasks(opts ?? {}),
    onChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(meta().onChange(isolated('metaChange', () => fn())));
    },
  };
  const searchGroup = {
    query: async (text: string, opts: { limit?: number; folder?: string } = {}) => {
      const limit = Math.max(1, Math.min(100, Math.floor(Number(opts.limit ?? 20)) || 20));
      const query = String(text ?? '').trim();
      if (!query) return [];
      const folder = typeof opts.folder === 'string' ? opts.folder : '';
      const hits = host.search?.query(query, Math.min(100, limit * 4)) ?? null;
      const workspace = workspaceOf();
      if (!hits) {
        const lines = await searchLines(await listNotes(), (path) => workspace.readText(path), query, { limit, folder });
        return lines.map((hit) => ({ path: hit.path, line: hit.line, text: hit.text, title: hit.path.slice(hit.path.lastIndexOf('/') + 1).replace(/\.md$/i, ''), score: 0 }));
      }
      const terms = query.toLowerCase().split(/\s+/).filter(Boolean);
      const results: { path: string; line: number; text: string; title: string; score: number }[] = [];
      for (const hit of await hits) {
        if (results.length >= limit) break;
        if (folder && !hit.path.startsWith(folder)) continue;
        let lines: string[] = [];
        try {
          lines = (await workspace.readText(hit.path)).split('\n');
        } catch {
          continue;
        }
        let at = lines.findIndex((line) => line.toLowerCase().includes(query.toLowerCase()));
        if (at < 0) at = lines.findIndex((line) => terms.some((term) => line.toLowerCase().includes(term)));
        const title = hit.title ?? hit.path.slice(hit.path.lastIndexOf('/') + 1).replace(/\.md$/i, '');
        results.push({ path: hit.path, line: at < 0 ? 1 : at + 1, text: at < 0 ? '' : lines[at]!.trim().slice(0, 200), title, score: hit.score });
      }
      return results;
    },
  };
  const servicesGroup = {
    get: (id: string) => page.services.get(id),
    list: () => page.services.list(),
    provide: (id: string, api: unknown, opts?: { version?: number; title?: string }) => own(page.services.provide(pluginId, id, api, opts)),
    onChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(page.services.onChange(isolated('services', (id: string, on: boolean) => fn(id, on))));
    },
  };

  // ---- interface ----
  const ui = () => {
    if (!host.ui) throw unsupported('界面');
    return host.ui;
  };
  let seq = 0;
  const valueOf = (value: unknown): unknown => (typeof value === 'function' ? (value as AnyFn)(context) : value);
  const uiGroup = {
    command: (spec: { id: string; name: string; hotkey?: unknown; run: unknown }) => {
      const run = callable(spec?.run, 'run');
      const id = `${pluginId}:${spec.id}`;
      return own(ui().addCommand({
        id,
        name: `${displayName()}: ${spec.name}`,
        pluginId,
        ...(spec.hotkey !== undefined ? { hotkey: spec.hotkey } : {}),
        run: () => measure(`command:${spec.id}`, () => run()),
      }));
    },
    panel: (spec: { id: string; name: string; icon?: string; render: unknown; order?: number; defaultVisible?: boolean; defaultActive?: boolean }) => {
      const render = callable(spec?.render, 'render');
      const addPanel = host.ui?.addPanel;
      if (!addPanel) throw new Error('右侧栏不可用，无法注册面板');
      const id = `${pluginId}:${spec.id}`;
      const mayDefault = DEFAULT_PANEL_PLUGINS.has(pluginId);
      const off = own(addPanel(id, {
        name: spec.name,
        ...(spec.icon ? { icon: spec.icon } : {}),
        ...(spec.order !== undefined ? { order: spec.order } : {}),
        defaultVisible: mayDefault && spec.defaultVisible === true,
        defaultActive: mayDefault && spec.defaultActive === true,
        render: (container) => {
          try {
            measure(`panel:${spec.id}`, () => render(container, context));
          } catch (error) {
            log.error('[sdk] panel', spec.id, error);
          }
        },
      }));
      const offCommand = own(ui().addCommand({
        id: `${id}.open`,
        name: `${displayName()}: ${spec.name}`,
        pluginId,
        run: () => host.ui?.openPanel?.(id),
      }));
      return own(() => {
        offCommand();
        off();
      });
    },
    openPanel: (id: string) => ui().openPanel?.(`${pluginId}:${id}`),
    statusBar: (spec: { text?: unknown; title?: unknown; id?: string; onClick?: unknown }) => {
      const bar = host.ui?.statusBar?.() ?? null;
      if (!bar || !doc) throw unsupported('状态栏');
      const key = `status:${pluginId}:${spec.id ?? seq++}`;
      const button = doc.createElement('button');
      button.type = 'button';
      button.className = 'status-button plugin-status-item';
      button.dataset.key = key;
      let text = spec.text;
      let title = spec.title;
      let generation = 0;
      const refresh = () => {
        const mine = ++generation;
        try {
          const value = measure(`statusbar:${spec.id ?? key}`, () => valueOf(text));
          Promise.resolve(value).then(
            (shown) => mine === generation && (button.textContent = shown === undefined || shown === null ? '' : String(shown)),
            () => mine === generation && (button.textContent = ''),
          );
        } catch {
          button.textContent = '';
        }
        try {
          const shownTitle = valueOf(title);
          if (shownTitle === undefined || shownTitle === null) button.removeAttribute('title');
          else button.title = String(shownTitle);
        } catch {
          button.removeAttribute('title');
        }
      };
      if (typeof spec.onClick === 'function') {
        const click = isolated(`statusbar:${spec.id ?? key}`, spec.onClick as AnyFn);
        button.addEventListener('click', (event) => click(event));
      }
      button.hidden = host.ui?.statusItemVisible?.(key) === false;
      bar.append(button);
      refresh();
      const offs: Unsubscribe[] = [];
      if ((typeof text === 'function' || typeof title === 'function') && host.active) offs.push(host.active.onText(() => refresh()));
      const offItem = host.ui?.registerStatusItem?.(key, displayName(), button);
      const off = own(() => {
        offs.forEach((f) => f());
        offItem?.();
        button.remove();
      });
      return Object.assign(off, {
        element: button,
        refresh,
        update: (patch: { text?: unknown; title?: unknown }) => {
          if (patch && 'text' in patch) text = patch.text;
          if (patch && 'title' in patch) title = patch.title;
          refresh();
        },
      });
    },
    ribbon: (spec: { title?: string; icon?: string; onClick?: unknown }) => {
      const bar = host.ui?.statusBar?.() ?? null;
      if (!bar || !doc) throw unsupported('状态栏');
      const key = `status:${pluginId}:ribbon:${seq++}`;
      const button = doc.createElement('button');
      button.type = 'button';
      button.className = 'status-button plugin-status-item plugin-ribbon-item';
      button.dataset.key = key;
      button.title = spec.title ?? '';
      const svg = pluginSvgIcon(doc, spec.icon ?? '');
      button.append(svg);
      if (typeof spec.onClick === 'function') {
        const click = isolated('ribbon', spec.onClick as AnyFn);
        button.addEventListener('click', (event) => click(event));
      }
      button.hidden = host.ui?.statusItemVisible?.(key) === false;
      bar.append(button);
      const offItem = host.ui?.registerStatusItem?.(key, displayName(), button);
      return own(() => {
        offItem?.();
        button.remove();
      });
    },
    menu: (spec: { label: string; icon?: string; when?: string; enabled?: () => boolean; run: unknown }) => {
      const run = callable(spec?.run, 'run');
      const entry: MenuEntry = {
        pluginId,
        label: spec.label,
        ...(spec.icon ? { icon: spec.icon } : {}),
        when: spec.when ?? 'editor',
        ...(typeof spec.enabled === 'function' ? { enabled: spec.enabled } : {}),
        run: () => measure(`menu:${spec.label}`, () => run()),
      };
      page.menuItems.push(entry);
      return own(() => {
        const at = page.menuItems.indexOf(entry);
        if (at >= 0) page.menuItems.splice(at, 1);
      });
    },
    notice: (text: string, opts: { kind?: string; timeout?: number } = {}) => {
      const kind = opts.kind === 'error' || opts.kind === 'success' || opts.kind === 'warning' ? opts.kind : 'info';
      ui().notice(String(text ?? ''), { kind, timeout: opts.timeout ?? 4000 });
    },
    input: async (opts: { title?: string; label?: string; value?: string; placeholder?: string; validate?: (value: string) => unknown } = {}) => {
      const input = host.ui?.input;
      if (!input) throw unsupported('输入框');
      let label = opts.label;
      let value = opts.value;
      for (;;) {
        const answer = await input({ ...opts, ...(label !== undefined ? { label } : {}), ...(value !== undefined ? { value } : {}) });
        if (answer === null || typeof opts.validate !== 'function') return answer;
        const problem = await opts.validate(answer);
        if (!problem) return answer;
        label = String(problem);
        value = answer;
      }
    },
    confirm: async (opts: { title?: string; message?: string; confirmLabel?: string; danger?: boolean } = {}) => {
      const confirm = host.ui?.confirm;
      if (!confirm) throw unsupported('确认框');
      return confirm(opts);
    },
    quickPick: (opts: unknown) => {
      const pick = host.ui?.quickPick;
      if (!pick) throw unsupported('快速选择面板');
      const handle = pick(opts);
      own(() => handle.close());
      return handle;
    },
    matchesShortcut: (key: string) => host.ui?.matchesShortcut?.(key, pluginId) ?? false,
    copy: async (text: string) => {
      const copy = host.ui?.copy;
      if (!copy) throw unsupported('剪贴板');
      await copy(String(text ?? ''));
    },
    fileTreeMenu: (spec: unknown) => {
      const add = host.ui?.fileTreeMenu;
      if (!add) throw unsupported('文件树菜单');
      return own(add(pluginId, treeMenuProvider(spec, guarded)));
    },
    decorateFileTree: (spec: unknown) => {
      const decorate = host.ui?.decorateFileTree;
      if (!decorate || !doc) throw unsupported('文件树装饰');
      const handle = decorate(pluginId, treeDecorationProvider(spec, guarded, doc));
      const off = own(() => handle.dispose());
      return Object.assign(off, { refresh: () => handle.refresh() });
    },
    searchReplace: (bridge: unknown) => {
      const set = host.ui?.searchReplace;
      if (!set) throw unsupported('查找替换');
      return own(set(bridge, pluginId));
    },
    floating: (spec: { scope?: string } & Record<string, unknown>) => {
      const floating = host.ui?.floating;
      if (!floating) throw unsupported('浮动卡片');
      const card = floating(spec, spec?.scope === 'app' ? 'app' : 'editor');
      const destroy = card.destroy.bind(card);
      return Object.assign(card, { destroy: own(destroy) });
    },
    floatingHost: () => {
      const floatingHost = host.ui?.floatingHost;
      if (!floatingHost) throw unsupported('浮动卡片');
      return floatingHost();
    },
    viewMode: () => host.ui?.viewMode?.() ?? { reading: false, focus: false },
    setViewMode: (mode: { reading?: boolean; focus?: boolean }) => {
      need('views');
      if (!host.ui?.setViewMode) throw unsupported('视图模式');
      host.ui.setViewMode(mode);
    },
    onViewModeChange: (callback: unknown) => {
      need('views');
      const fn = callable(callback, 'callback');
      if (!host.ui?.onViewModeChange) throw unsupported('视图模式');
      return own(host.ui.onViewModeChange(isolated('viewMode', (mode) => fn(mode))));
    },
    setWorkspaceLayout: (layout: { sidebar?: boolean; rightPanel?: boolean }) => {
      if (!host.ui?.setWorkspaceLayout) throw unsupported('布局调整');
      return own(host.ui.setWorkspaceLayout(layout));
    },
    notify: async (opts: { title: string; body?: string }) => {
      if (!host.ui?.notify) throw unsupported('系统通知');
      await host.ui.notify(opts);
    },
    requestNotificationPermission: async () => host.ui?.requestNotificationPermission?.() ?? false,
  };

  // ---- settings ----
  const settingsGroup = {
    get: () => readSettings(host, page, pluginId),
    set: async (patch: Record<string, unknown>) => {
      need('settings');
      if (!isPlainObject(patch)) throw new TypeError('settings.set 需要一个对象');
      await writeSettings(host, page, pluginId, patch);
    },
    onChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      const handler = isolated('settingsChange', fn);
      const listener = (id: string) => id === pluginId && handler(id);
      page.settingsListeners.add(listener);
      return own(() => page.settingsListeners.delete(listener));
    },
    defineSchema: (fields: SettingField[]) => {
      need('settings');
      page.schemas.set(pluginId, mergeFields(page.schemas.get(pluginId) ?? [], fields));
      doc?.defaultView?.dispatchEvent(new CustomEvent('velk:sdk-settings-schema', { detail: { pluginId } }));
    },
    openForm: async (fields?: SettingField[]) => {
      if (fields) page.schemas.set(pluginId, mergeFields(page.schemas.get(pluginId) ?? [], fields));
      if (!host.settingsDialog) throw unsupported('设置表单');
      const values = await host.settingsDialog(displayName(), page.schemas.get(pluginId) ?? [], await readSettings(host, page, pluginId));
      if (!values) return false;
      await settingsGroup.set(values);
      host.ui?.notice('已保存插件设置', { kind: 'success', timeout: 4000 });
      return true;
    },
    /** An application preference the plugin owns (undefined for any other key). */
    preference: (key: string) => host.preferences?.get(pluginId, String(key)),
    /** Writes an application preference the plugin owns; other keys are refused. */
    setPreference: (key: string, value: unknown) => {
      if (!host.preferences) throw unsupported('偏好设置');
      host.preferences.set(pluginId, String(key), value);
    },
  };

  // ---- private storage ----
  const storageAt = (prefix: string): Record<string, unknown> => {
    const full = (key: string) => `${prefix}${String(key)}`;
    return {
      get: (key: string) => host.kv.get(full(key)),
      set: (key: string, value: unknown) => host.kv.set(full(key), value),
      remove: (key: string) => host.kv.delete(full(key)),
      keys: async (filter = '') => (await host.kv.keys(prefix)).map((key) => key.slice(prefix.length)).filter((key) => key.startsWith(filter)),
      clear: async () => {
        for (const key of await host.kv.keys(prefix)) await host.kv.delete(key);
      },
      scope: (name: string, opts: { sync?: boolean } = {}) => storageAt(`${prefix}${opts.sync ? 'sync:' : ''}${encodeURIComponent(String(name))}:`),
      document: (path?: string | null) => storageAt(`${prefix}doc:${path ? encodeURIComponent(path) : 'untitled'}:`),
    };
  };

  // ---- network and tools ----
  const patterns = (Array.isArray(manifest.network) ? manifest.network : []).filter((p): p is string => typeof p === 'string' && p.trim() !== '');
  const request = async (url: string, init: import('./contract').HttpRequestInit = {}) => {
    need('http');
    if (!patterns.length) throw new Error('插件未在 manifest.network 里声明任何域名');
    if (!host.http) throw unsupported('插件网络访问');
    return host.http.request(pluginId, patterns, String(url), { ...init, signal: init.signal ?? abort.signal });
  };
  const httpGroup = {
    request,
    json: async (url: string, init?: import('./contract').HttpRequestInit) => {
      const answer = await request(url, init);
      if (answer.status < 200 || answer.status > 299) throw new Error(`HTTP ${answer.status}: ${String(answer.body ?? '').slice(0, 200)}`);
      return JSON.parse(answer.body);
    },
  };
  const declaredTools = (Array.isArray(manifest.tools) ? manifest.tools : []).filter((t): t is string => typeof t === 'string' && t !== '');
  const tools = granted.has('tools') && host.tools
    ? host.tools.forPlugin({ pluginId, pluginName: displayName(), declared: declaredTools, signal: abort.signal })
    : undefined;

  // ---- events, lifecycle, theme, timers ----
  const eventsGroup = {
    on: (name: string, handler: unknown) => {
      const fn = callable(handler, 'handler');
      let set = bus.get(name);
      if (!set) bus.set(name, (set = new Set()));
      set.add(fn);
      return own(() => bus.get(name)?.delete(fn));
    },
    once: (name: string, handler: unknown) => {
      const fn = callable(handler, 'handler');
      const off = eventsGroup.on(name, (...args: unknown[]) => {
        off();
        return fn(...args);
      });
      return off;
    },
    off: (name: string, handler?: AnyFn) => {
      if (handler) bus.get(name)?.delete(handler);
      else bus.delete(name);
    },
    trigger: (name: string, ...args: unknown[]) => {
      for (const fn of [...(bus.get(name) ?? [])]) isolated(`event:${name}`, fn, '[sdk] event')(...args);
    },
  };
  const lifecycleGroup = {
    add: (fn: unknown) => own(callable(fn, 'disposer')),
    onUnload: (fn: unknown) => own(callable(fn, 'disposer')),
    signal: abort.signal,
  };
  const root = () => doc?.documentElement ?? null;
  const themeGroup = {
    variable: (name: string) => {
      const element = root();
      return element && doc?.defaultView ? doc.defaultView.getComputedStyle(element).getPropertyValue(name).trim() : '';
    },
    isDark: () => root()?.getAttribute('data-appearance') === 'dark',
    onChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      const element = root();
      const Observer = doc?.defaultView?.MutationObserver;
      if (!element || !Observer) throw unsupported('主题事件');
      const handler = isolated('themeChange', () => fn({ dark: themeGroup.isDark() }));
      const observer = new Observer(() => handler());
      observer.observe(element, { attributes: true, attributeFilter: ['data-appearance', 'data-theme', 'class', 'style'] });
      return own(() => observer.disconnect());
    },
  };
  /** A one-off timer cleared at disposal; `run` does its own measuring. */
  const schedule = (run: () => void, ms: number) => {
    const id = later(() => {
      timeouts.delete(id);
      run();
    }, ms);
    timeouts.add(id);
    return id;
  };
  const timersGroup = {
    setTimeout: (fn: unknown, ms = 0) => schedule(isolated('timeout', callable(fn, 'callback')), ms),
    setInterval: (fn: unknown, ms = 0) => {
      const run = isolated('interval', callable(fn, 'callback'));
      const id = every(run, ms);
      intervals.add(id);
      return id;
    },
    clear: (id: ReturnType<typeof setTimeout>) => {
      if (timeouts.delete(id)) cancelLater(id);
      if (intervals.delete(id as ReturnType<typeof setInterval>)) cancelEvery(id as ReturnType<typeof setInterval>);
    },
    nextTick: () => new Promise<void>((resolve) => later(resolve, 0)),
    debounce: (fn: unknown, wait = 0) => {
      const run = isolated('debounce', callable(fn, 'callback'));
      let timer: ReturnType<typeof setTimeout> | null = null;
      const cancel = () => {
        if (timer !== null) timersGroup.clear(timer);
        timer = null;
      };
      const debounced = (...args: unknown[]) => {
        cancel();
        timer = schedule(() => {
          timer = null;
          run(...args);
        }, wait);
      };
      return Object.assign(debounced, { cancel });
    },
    throttle: (fn: unknown, wait = 0) => {
      const target = callable(fn, 'callback');
      const delayed = isolated('throttle', target);
      const now = () => (options.now ?? Date.now)();
      let last = -Infinity;
      let timer: ReturnType<typeof setTimeout> | null = null;
      let pending: unknown[] | null = null;
      const cancel = () => {
        if (timer !== null) timersGroup.clear(timer);
        timer = null;
        pending = null;
      };
      const throttled = (...args: unknown[]) => {
        const since = now() - last;
        if (since >= wait && timer === null) {
          last = now();
          try {
            target(...args);
          } catch (error) {
            log.error('[sdk]', 'throttle', error);
          }
          return;
        }
        pending = args;
        if (timer === null) {
          timer = schedule(() => {
            timer = null;
            last = now();
            const latest = pending ?? [];
            pending = null;
            delayed(...latest);
          }, Math.max(0, wait - since));
        }
      };
      return Object.assign(throttled, { cancel });
    },
  };

  // ---- workspaces, tabs, views ----
  const workspaces = () => {
    need('workspace');
    if (!host.workspaces) throw unsupported('工作区');
    return host.workspaces;
  };
  const workspaceGroup = {
    current: () => workspaces().current(),
    list: () => workspaces().list(),
    switch: (id: string) => workspaces().switch(id),
    openFolder: () => workspaces().openFolder(),
    onChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(workspaces().onChange(isolated('workspaceChange', () => fn(host.workspaces?.current() ?? null))));
    },
  };
  const tabsHost = () => {
    if (!host.tabs) throw unsupported('标签页');
    return host.tabs;
  };
  const tabsGroup = {
    list: () => tabsHost().list(),
    active: () => tabsHost().list().find((tab) => tab.active) ?? null,
    activate: (id: string) => tabsHost().activate(id),
    close: (id: string) => tabsHost().close(id),
    create: (opts: { text?: string; title?: string } = {}) => tabsHost().create(opts),
    onChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(tabsHost().onChange(isolated('tabsChange', () => fn())));
    },
    onRename: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(tabsHost().onRename(isolated('tabRename', (from: string, to: string) => fn(from, to))));
    },
  };
  const views = () => {
    if (!host.views) throw unsupported('插件视图');
    return host.views;
  };
  const viewsGroup = {
    active: () => views().active(),
    close: () => views().close(),
    onChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(views().onChange(isolated('viewsChange', () => fn())));
    },
    register: (spec: ViewSpec) => {
      need('views');
      callable(spec?.render, 'render');
      return own(views().register(`${pluginId}:${spec.id}`, spec));
    },
    open: (id: string, opts: { instanceId?: string; title?: string } = {}) => {
      need('views');
      return views().open(`${pluginId}:${id}`, opts);
    },
  };

  const context: VelkPluginContext = {
    manifest: { ...manifest },
    i18n: {
      language: () => (host.language() === 'zh' ? 'zh' : 'en'),
      t: (key: string, translations?: Record<string, unknown>) => translate(host.language(), key, translations),
    },
    vault: { ...vaultRead, ...vaultWrite },
    active: activeGroup,
    editor: editorGroup,
    meta: metaGroup,
    search: searchGroup,
    services: servicesGroup,
    daily: {
      open: (date?: unknown, opts?: { confirmCreate?: unknown }) => {
        if (!host.daily) throw unsupported('日记');
        return host.daily.open(date, { confirmCreate: opts?.confirmCreate === true });
      },
      path: (date?: unknown) => {
        if (!host.daily) throw unsupported('日记');
        return host.daily.path(date);
      },
      calendarOptions: () => {
        if (!host.daily) throw unsupported('日记');
        return host.daily.calendarOptions();
      },
    },
    images: {
      registerUploader: (spec: { id: string } & Record<string, unknown>) => {
        if (!host.images) throw unsupported('图片上传');
        return own(host.images.register(`${pluginId}:${spec.id}`, { ...spec, id: `${pluginId}:${spec.id}`, pluginId }));
      },
      listUploaders: () => host.images?.list() ?? [],
    },
    markdown: {
      codeBlock: (tag: string, handler: unknown) => {
        const fn = callable(handler, 'handler');
        const key = String(tag).toLowerCase();
        page.codeBlocks.set(key, fn);
        const offHost = host.markdown?.registerCodeBlock?.(key, fn);
        return own(() => {
          if (page.codeBlocks.get(key) === fn) page.codeBlocks.delete(key);
          offHost?.();
        });
      },
      diagramControls: (element: HTMLElement) => {
        if (!host.markdown?.diagramControls) throw unsupported('图表控制');
        return own(host.markdown.diagramControls(element));
      },
    },
    ui: uiGroup,
    settings: settingsGroup,
    storage: storageAt(`plugin-state:${pluginId}:`),
    http: httpGroup,
    tools,
    events: eventsGroup,
    lifecycle: lifecycleGroup,
    theme: themeGroup,
    timers: timersGroup,
    workspace: workspaceGroup,
    tabs: tabsGroup,
    views: viewsGroup,
    openFile: async (path: string, opts: { newTab?: boolean; line?: number } = {}) => {
      if (!host.ui?.openFile) throw unsupported('打开文件');
      const [file, heading] = String(path).split(/#(.*)/s);
      const target = workspaceRelative(file) + (heading ? `#${heading}` : '');
      await host.ui.openFile(target, opts);
    },
    onDispose: (fn: unknown) => own(callable(fn, 'disposer')),
  };

  // Declarations for the native side; their revocation is undone with the rest.
  if (patterns.length && host.declareNetwork) {
    Promise.resolve(host.declareNetwork(pluginId, patterns)).catch((error) => log.error('[sdk] declare network', error));
  }
  if (host.revokeNetwork) {
    const revoke = host.revokeNetwork;
    own(() => Promise.resolve(revoke(pluginId)).catch((error) => log.error('[sdk] revoke network', error)));
  }
  if (host.declareTools && granted.has('tools')) {
    Promise.resolve(host.declareTools(pluginId, declaredTools)).catch((error) => log.error('[sdk] declare tools', error));
  }

  const dispose = async () => {
    if (disposed) return;
    disposed = true;
    abort.abort();
    try {
      await host.revokeTools?.(pluginId);
    } catch (error) {
      log.error('[sdk] revoke tools', error);
    }
    for (const id of timeouts) cancelLater(id);
    for (const id of intervals) cancelEvery(id);
    timeouts.clear();
    intervals.clear();
    while (disposers.length) {
      const undo = disposers.pop()!;
      try {
        await undo();
      } catch (error) {
        log.error('[sdk] dispose', error);
      }
    }
    bus.clear();
  };
  return { context, dispose };
}

/** The page-wide entry points other parts of the page (plugin manager, menus) use. */
export function installSdkGlobals(host: SdkHost, win: Record<string, unknown>): void {
  const page = sdkPage(host, win);
  const notice = (text: string, kind: 'info' | 'success' | 'error') => host.ui?.notice(text, { kind, timeout: 4000 });
  const pair = (zh: string, en: string) => (host.language() === 'zh' ? zh : en);
  win.__velkSdkContext = (manifest: SdkManifest, options?: ContextOptions) => createPluginContext(manifest, host, options);
  win.__sdkSettingsSchema = (pluginId: string) => [...(page.schemas.get(pluginId) ?? [])];
  win.__sdkSettingWrite = (pluginId: string, values: Record<string, unknown>) => writeSettings(host, page, pluginId, isPlainObject(values) ? values : {}, true);
  win.__sdkOpenSettings = async (pluginId: string) => {
    const fields = page.schemas.get(pluginId) ?? [];
    if (!fields.length) {
      notice('该插件没有声明设置项', 'info');
      return false;
    }
    if (!host.settingsDialog) throw unsupported('设置表单');
    const values = await host.settingsDialog(page.names.get(pluginId) ?? pluginId, fields, await readSettings(host, page, pluginId));
    if (!values) return false;
    await writeSettings(host, page, pluginId, values, true);
    notice('已保存插件设置', 'success');
    return true;
  };
  win.__sdkSettingsInto = async (pluginId: string, element: HTMLElement) => {
    const doc = element.ownerDocument;
    const form = renderSettingsForm(page.schemas.get(pluginId) ?? [], await readSettings(host, page, pluginId), {
      document: doc,
      onChange: (key, values) => {
        writeSettings(host, page, pluginId, { [key]: values[key] }, true).catch((error) => notice(error instanceof Error ? error.message : String(error), 'error'));
      },
      onError: (error) => notice(error instanceof Error ? error.message : String(error), 'error'),
    });
    const note = doc.createElement('div');
    note.className = 'sdk-settings-note';
    note.textContent = pair('修改后自动保存。', 'Changes are saved automatically.');
    element.replaceChildren(form.element, note);
    return form;
  };
  win.__sdkMenuItems = (hasSelection: boolean) =>
    page.menuItems
      .filter((item) => (item.when === 'editor' || hasSelection) && (item.enabled ? safeEnabled(item.enabled) : true))
      .map((item) => ({ pluginId: item.pluginId, label: item.label, icon: item.icon, run: item.run }));
}

function safeEnabled(enabled: () => boolean): boolean {
  try {
    return enabled() !== false;
  } catch {
    return false;
  }
}
