// The small host of the built-in plugins: it switches them on and off from
// `velk.builtin-plugins`, gives each a context, carries their editor
// extensions into the active editor and tells them about changes, scrolling
// and the active note.

import type { Extension } from '@codemirror/state';
import { EditorView, ViewPlugin } from '@codemirror/view';
import { headingOutline } from '../../editor/markdown-syntax';
import { floatingCard } from './floating';
import type { BuiltinPlugin, Disposer, DocumentHeading, PluginContext } from './context';

export const SWITCHES_KEY = 'velk.builtin-plugins';

export interface HostApp {
  activeView(): EditorView | null;
  /** Puts the plugins' editor extensions into the active editor. */
  setEditorExtensions(extensions: Extension[], groups: { id: string; name?: string; extensions: Extension[] }[]): void;
  activePath(): string | null;
  notice(message: string, options?: { kind?: 'info' | 'success' | 'warning' | 'error'; timeout?: number }): void;
  copy(text: string): Promise<void>;
  addCommand(id: string, title: string, run: () => unknown): void;
  floatingHost(): HTMLElement;
  /** The application-wide layer for cards with the `app` scope. */
  appLayer(): HTMLElement;
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
  preference(key: string): unknown;
  setPreference(key: string, value: unknown): void;
}

/** The stored on/off switches; anything malformed counts as unset. */
export function readSwitches(storage: Pick<Storage, 'getItem'>): Record<string, boolean> {
  try {
    const value: unknown = JSON.parse(storage.getItem(SWITCHES_KEY) ?? '{}');
    if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
    return Object.fromEntries(Object.entries(value).filter(([, on]) => typeof on === 'boolean')) as Record<string, boolean>;
  } catch {
    return {};
  }
}

function readObject(storage: Pick<Storage, 'getItem'>, key: string): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(storage.getItem(key) ?? '{}');
    return value && typeof value === 'object' && !Array.isArray(value) ? value as Record<string, unknown> : {};
  } catch {
    return {};
  }
}

class Listeners<T extends unknown[]> {
  private readonly list = new Set<(...args: T) => void>();
  add(listener: (...args: T) => void): Disposer {
    this.list.add(listener);
    return () => this.list.delete(listener);
  }
  emit(...args: T): void {
    for (const listener of [...this.list]) {
      try {
        listener(...args);
      } catch (error) {
        console.error('[plugins]', error);
      }
    }
  }
}

interface Loaded {
  plugin: BuiltinPlugin;
  disposers: Disposer[];
  extensions: Extension[];
}

export class BuiltinPluginHost {
  private readonly loaded = new Map<string, Loaded>();
  private readonly changed = new Listeners<[]>();
  private readonly scrolled = new Listeners<[]>();
  private readonly pathChanged = new Listeners<[string | null]>();
  private readonly settingsChanged = new Map<string, Listeners<[]>>();
  private lastPath: string | null | undefined = undefined;

  constructor(readonly app: HostApp, readonly plugins: readonly BuiltinPlugin[]) {}

  isEnabled(plugin: BuiltinPlugin): boolean {
    return readSwitches(this.app.storage)[plugin.id] ?? plugin.defaultEnabled;
  }

  /** Activates every plugin that is switched on. */
  start(): void {
    for (const plugin of this.plugins) if (this.isEnabled(plugin)) this.load(plugin);
    this.applyExtensions();
  }

  /** Switches a plugin on or off and stores the choice. */
  setEnabled(id: string, on: boolean): void {
    const plugin = this.plugins.find((p) => p.id === id);
    if (!plugin) return;
    this.app.storage.setItem(SWITCHES_KEY, JSON.stringify({ ...readSwitches(this.app.storage), [id]: on }));
    if (on && !this.loaded.has(id)) this.load(plugin);
    if (!on) this.unload(id);
    this.applyExtensions();
  }

  loadedIds(): string[] {
    return [...this.loaded.keys()];
  }

  /** An editor took a document: it gets the plugins' extensions, and the plugins hear of the note. */
  attach(): void {
    this.applyExtensions();
    this.notePathMaybeChanged();
  }

  /** Tells the plugins that the shown note may have changed (a new state in the editor). */
  notePathMaybeChanged(): void {
    const path = this.app.activePath();
    if (path === this.lastPath) return;
    this.lastPath = path;
    this.pathChanged.emit(path);
  }

  private load(plugin: BuiltinPlugin): void {
    const entry: Loaded = { plugin, disposers: [], extensions: [] };
    this.loaded.set(plugin.id, entry);
    try {
      plugin.activate(this.context(entry));
    } catch (error) {
      console.error(`[plugins] ${plugin.id} failed to start`, error);
      this.unload(plugin.id);
    }
  }

  private unload(id: string): void {
    const entry = this.loaded.get(id);
    if (!entry) return;
    this.loaded.delete(id);
    for (const dispose of entry.disposers.reverse()) {
      try {
        dispose();
      } catch (error) {
        console.error('[plugins]', error);
      }
    }
  }

  private applyExtensions(): void {
    const groups = [...this.loaded.values()].map((e) => ({ id: e.plugin.id, extensions: e.extensions }));
    const extensions = [this.watcher, ...groups.flatMap((g) => g.extensions)];
    this.app.setEditorExtensions(extensions, [{ id: '', extensions: [this.watcher] }, ...groups]);
  }

  /** Reports document changes and scrolling; a new editor state may show another note. */
  private readonly watcher = ViewPlugin.define((view) => {
    const host = this;
    const onScroll = () => host.scrolled.emit();
    view.scrollDOM.addEventListener('scroll', onScroll, { passive: true });
    queueMicrotask(() => host.notePathMaybeChanged());
    return {
      update(update) {
        if (update.docChanged) host.changed.emit();
      },
      destroy() {
        view.scrollDOM.removeEventListener('scroll', onScroll);
      },
    };
  });

  private settingsListeners(id: string): Listeners<[]> {
    let listeners = this.settingsChanged.get(id);
    if (!listeners) this.settingsChanged.set(id, (listeners = new Listeners()));
    return listeners;
  }

  private context(entry: Loaded): PluginContext {
    const { app } = this;
    const id = entry.plugin.id;
    const own = (dispose: Disposer): Disposer => {
      entry.disposers.push(dispose);
      return dispose;
    };
    const view = () => app.activeView();
    const dataKey = `velk.plugin-data.${id}`;
    const settingsKey = `velk.plugin-settings.${id}`;
    const host = this;
    return {
      id,
      document: {
        headings: (): DocumentHeading[] => {
          const v = view();
          if (!v) return [];
          return headingOutline(v.state.doc.toString().split('\n')).map((h) => ({ level: h.level, text: h.text, pos: h.offset, line: h.line }));
        },
        scrollPos: () => {
          const v = view();
          if (!v) return 0;
          const top = v.scrollDOM.getBoundingClientRect().top - v.documentTop + 1;
          return v.lineBlockAtHeight(Math.max(0, top)).from;
        },
        onScroll: (listener) => own(this.scrolled.add(listener)),
        onChange: (listener) => own(this.changed.add(listener)),
        onPathChange: (listener) => own(this.pathChanged.add(listener)),
        jumpTo: (pos) => {
          const v = view();
          if (!v) return;
          const at = Math.min(pos, v.state.doc.length);
          v.dispatch({ selection: { anchor: at }, effects: EditorView.scrollIntoView(at, { y: 'start', yMargin: 24 }) });
          v.focus();
        },
        text: () => view()?.state.doc.toString() ?? '',
        replaceRange: (from, to, text) => view()?.dispatch({ changes: { from, to, insert: text }, userEvent: 'input.plugin' }),
        scrollTo: (pos) => {
          const v = view();
          if (v) v.dispatch({ effects: EditorView.scrollIntoView(Math.min(pos, v.state.doc.length), { y: 'start', yMargin: 24 }) });
        },
        path: () => app.activePath(),
      },
      ui: {
        notice: (message, options) => app.notice(message, options),
        copy: (text) => app.copy(text),
        command: (name, title, run) => {
          app.addCommand(`${id}:${name}`, title, run);
          return () => {};
        },
        floatingHost: () => app.floatingHost(),
        floating: (spec) => {
          const card = floatingCard(spec, spec.scope === 'app' ? app.appLayer() : app.floatingHost(), app.storage);
          own(() => card.destroy());
          return card;
        },
      },
      views: {
        active: () => (view() ? 'editor' : 'none'),
        onChange: (listener) => own(this.pathChanged.add(() => listener())),
      },
      editor: {
        registerExtension: (extension) => {
          entry.extensions.push(extension);
          if (host.loaded.get(id) === entry) host.applyExtensions();
          return own(() => {
            entry.extensions = entry.extensions.filter((e) => e !== extension);
            host.applyExtensions();
          });
        },
        view,
      },
      storage: {
        get: (path, key) => {
          const forPath = readObject(app.storage, dataKey)[path];
          return forPath && typeof forPath === 'object' && !Array.isArray(forPath) ? (forPath as Record<string, unknown>)[key] : undefined;
        },
        set: (path, key, value) => {
          const all = readObject(app.storage, dataKey);
          const forPath = all[path] && typeof all[path] === 'object' && !Array.isArray(all[path]) ? all[path] as Record<string, unknown> : {};
          all[path] = { ...forPath, [key]: value };
          app.storage.setItem(dataKey, JSON.stringify(all));
        },
        remove: (path, key) => {
          const all = readObject(app.storage, dataKey);
          const forPath = all[path];
          if (!forPath || typeof forPath !== 'object' || Array.isArray(forPath)) return;
          delete (forPath as Record<string, unknown>)[key];
          if (!Object.keys(forPath).length) delete all[path];
          app.storage.setItem(dataKey, JSON.stringify(all));
        },
      },
      settings: {
        get: <T>(key: string, fallback: T): T => {
          const value = readObject(app.storage, settingsKey)[key];
          return value !== undefined && typeof value === typeof fallback ? value as T : fallback;
        },
        set: (key, value) => {
          app.storage.setItem(settingsKey, JSON.stringify({ ...readObject(app.storage, settingsKey), [key]: value }));
          this.settingsListeners(id).emit();
        },
        onChange: (listener) => own(this.settingsListeners(id).add(listener)),
        preference: (key) => app.preference(key),
        setPreference: (key, value) => app.setPreference(key, value),
      },
      register: (dispose) => void own(dispose),
    };
  }
}
