// Full-page plugin views: registered specs, the open view tabs, mounting the active one over
// the editor area, and the tabs of restorable views kept across a page reload.
import { pairText } from '../../i18n/texts';
import type { ViewSpec } from './types';

export const VIEW_TABS_KEY = 'velk.view-tabs';
export const ACTIVE_VIEW_TAB_KEY = 'velk.active-view-tab';

export interface ViewTab {
  /** `<view key>` or `<view key>::<instanceId>`. */
  id: string;
  key: string;
  instanceId: string | null;
  title: string;
}

export interface ViewHost {
  document: Document;
  /** Where a mounted view is shown (over the editor area). */
  layer(): HTMLElement | null;
  session: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
  /** Context handed to `render` and `toolbar`. */
  context?(key: string): unknown;
  log?: Pick<Console, 'error'>;
  /** What the application shows when no plugin view is active. */
  activeDocument?(): { kind: 'editor' | 'blank' | 'attachment'; title: string } | null;
}

interface Mounted {
  tabId: string;
  element: HTMLElement;
  cleanup: (() => void) | null;
}

export class PluginViewRegistry {
  private readonly specs = new Map<string, ViewSpec>();
  private tabs: ViewTab[] = [];
  private activeId: string | null = null;
  private mounted: Mounted | null = null;
  private root: HTMLElement | null = null;
  private readonly listeners = new Set<() => void>();
  /** Tabs read from the session whose views are not registered yet. */
  private pending: { id: string; instanceId: string | null; title: string }[] = [];
  private pendingActive: string | null = null;

  constructor(private readonly host: ViewHost) {
    this.pending = readStoredTabs(host.session);
    try {
      this.pendingActive = host.session?.getItem(ACTIVE_VIEW_TAB_KEY) ?? null;
    } catch {
      this.pendingActive = null;
    }
  }

  register(key: string, spec: ViewSpec): () => void {
    this.specs.set(key, spec);
    if (spec.restoreOnReload) {
      for (const stored of this.pending.filter((p) => p.id === key)) {
        const tabId = this.tabId(key, spec, stored.instanceId ?? undefined);
        if (!this.tabs.some((t) => t.id === tabId)) this.tabs.push({ id: tabId, key, instanceId: spec.multiInstance ? stored.instanceId : null, title: stored.title });
        if (this.pendingActive === tabId) this.activate(tabId);
      }
      this.pending = this.pending.filter((p) => p.id !== key);
    }
    this.changed();
    return () => {
      if (this.specs.get(key) !== spec) return;
      for (const tab of this.tabs.filter((t) => t.key === key)) this.close(tab.id);
      this.specs.delete(key);
      this.changed();
    };
  }

  has(key: string): boolean {
    return this.specs.has(key);
  }

  list(): ViewTab[] {
    return this.tabs.map((tab) => ({ ...tab }));
  }

  private tabId(key: string, spec: ViewSpec, instanceId?: string): string {
    return instanceId && spec.multiInstance ? `${key}::${instanceId}` : key;
  }

  open(key: string, options: { instanceId?: string; title?: string } = {}): string {
    const spec = this.specs.get(key);
    if (!spec) throw new Error(`视图未注册：${key}`);
    const id = this.tabId(key, spec, options.instanceId);
    const existing = this.tabs.find((tab) => tab.id === id);
    if (existing) {
      if (options.title) existing.title = options.title;
    } else {
      this.tabs.push({ id, key, instanceId: spec.multiInstance && options.instanceId ? options.instanceId : null, title: options.title || spec.name });
    }
    this.activate(id);
    return id;
  }

  activate(tabId: string): void {
    const tab = this.tabs.find((t) => t.id === tabId);
    if (!tab) return;
    if (this.mounted?.tabId === tabId) {
      this.showRoot(true);
      this.dispatch('velk:plugin-view-visible', { id: tab.id, key: tab.key, specId: tab.key, instanceId: tab.instanceId });
    } else {
      this.unmount(true);
      this.activeId = tabId;
      this.mount(tab);
    }
    this.activeId = tabId;
    this.persist();
    this.changed();
  }

  /** Hides the active view (the application shows a document instead). */
  deactivate(): void {
    if (!this.activeId) return;
    const tab = this.tabs.find((t) => t.id === this.activeId);
    this.activeId = null;
    this.showRoot(false);
    if (tab) this.dispatch('velk:plugin-view-hidden', { id: tab.id, key: tab.key, specId: tab.key, instanceId: tab.instanceId });
    this.persist();
    this.changed();
  }

  close(tabId?: string): void {
    const id = tabId ?? this.activeId;
    const index = this.tabs.findIndex((t) => t.id === id);
    if (index < 0) return;
    const [tab] = this.tabs.splice(index, 1);
    const wasActive = this.activeId === id;
    if (this.mounted?.tabId === id) this.unmount(false);
    this.dispatch('velk:plugin-view-closed', { key: tab!.key, specId: tab!.key, instanceId: tab!.instanceId });
    if (wasActive) {
      this.activeId = null;
      const neighbour = this.tabs[index] ?? this.tabs[index - 1];
      if (neighbour) this.activate(neighbour.id);
      else this.showRoot(false);
    }
    this.persist();
    this.changed();
  }

  active(): { id: string; kind: string; title: string; key: string | null; instanceId: string | null } {
    const tab = this.tabs.find((t) => t.id === this.activeId);
    if (tab) return { id: tab.id, kind: 'plugin', title: tab.title, key: tab.key, instanceId: tab.instanceId };
    const doc = this.host.activeDocument?.() ?? null;
    return { id: doc?.kind ?? 'blank', kind: doc?.kind ?? 'blank', title: doc?.title ?? '', key: null, instanceId: null };
  }

  onChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch (error) {
        (this.host.log ?? console).error('[sdk] views', error);
      }
    }
  }

  private ensureRoot(): HTMLElement | null {
    const layer = this.host.layer();
    if (!layer) return null;
    if (!this.root) {
      this.root = this.host.document.createElement('div');
      this.root.className = 'plugin-view-host';
    }
    if (this.root.parentElement !== layer) layer.append(this.root);
    return this.root;
  }

  private showRoot(on: boolean): void {
    if (this.root) this.root.hidden = !on;
  }

  private mount(tab: ViewTab): void {
    const spec = this.specs.get(tab.key);
    const root = this.ensureRoot();
    if (!spec || !root) return;
    const doc = this.host.document;
    const element = doc.createElement('div');
    element.className = 'plugin-view';
    element.dataset.view = tab.id;
    const context = this.host.context?.(tab.key);
    if (!spec.headerless) {
      const header = doc.createElement('div');
      header.className = 'plugin-view-header';
      if (spec.toolbar) {
        try {
          spec.toolbar(header, context);
        } catch (error) {
          (this.host.log ?? console).error('[sdk] view toolbar', error);
        }
      } else {
        const title = doc.createElement('span');
        title.className = 'plugin-view-title';
        title.textContent = tab.title;
        const close = doc.createElement('button');
        close.type = 'button';
        close.className = 'plugin-view-close';
        close.textContent = '×';
        close.title = pairText('关闭', 'Close');
        close.addEventListener('click', () => this.close(tab.id));
        header.append(title, close);
      }
      element.append(header);
    }
    const body = doc.createElement('div');
    body.className = 'plugin-view-body';
    element.append(body);
    root.replaceChildren(element);
    this.showRoot(true);
    const mounted: Mounted = { tabId: tab.id, element, cleanup: null };
    this.mounted = mounted;
    const failed = (error: unknown) => {
      body.textContent = pairText('插件视图渲染失败：', 'Plugin view failed: ') + (error instanceof Error ? error.message : String(error));
    };
    try {
      const result = spec.render(body, context);
      if (result instanceof Promise) {
        result.then((cleanup) => {
          if (typeof cleanup !== 'function') return;
          if (this.mounted === mounted) mounted.cleanup = cleanup;
          else cleanup();
        }, failed);
      } else if (typeof result === 'function') {
        mounted.cleanup = result;
      }
    } catch (error) {
      failed(error);
    }
  }

  private unmount(hidden: boolean): void {
    const mounted = this.mounted;
    if (!mounted) return;
    this.mounted = null;
    try {
      mounted.cleanup?.();
    } catch (error) {
      (this.host.log ?? console).error('[sdk] view cleanup', error);
    }
    mounted.element.remove();
    const tab = this.tabs.find((t) => t.id === mounted.tabId);
    if (hidden && tab) this.dispatch('velk:plugin-view-hidden', { id: tab.id, key: tab.key, specId: tab.key, instanceId: tab.instanceId });
  }

  private dispatch(name: string, detail: unknown): void {
    this.host.document.defaultView?.dispatchEvent(new CustomEvent(name, { detail }));
  }

  private persist(): void {
    const session = this.host.session;
    if (!session) return;
    try {
      const kept = this.tabs
        .filter((tab) => this.specs.get(tab.key)?.restoreOnReload)
        .map((tab) => ({ id: tab.key, instanceId: tab.instanceId, title: tab.title }));
      session.setItem(VIEW_TABS_KEY, JSON.stringify([...kept, ...this.pending]));
      if (this.activeId && this.specs.get(this.tabs.find((t) => t.id === this.activeId)?.key ?? '')?.restoreOnReload) {
        session.setItem(ACTIVE_VIEW_TAB_KEY, this.activeId);
      } else {
        session.removeItem(ACTIVE_VIEW_TAB_KEY);
      }
    } catch {
      // session storage may be unavailable; the tabs are then not restored
    }
  }
}

function readStoredTabs(session: Pick<Storage, 'getItem'> | null): { id: string; instanceId: string | null; title: string }[] {
  try {
    const value: unknown = JSON.parse(session?.getItem(VIEW_TABS_KEY) ?? '[]');
    if (!Array.isArray(value)) return [];
    return value.flatMap((entry) => {
      if (!entry || typeof entry !== 'object' || typeof (entry as { id?: unknown }).id !== 'string') return [];
      const { id, instanceId, title } = entry as { id: string; instanceId?: unknown; title?: unknown };
      return [{ id, instanceId: typeof instanceId === 'string' ? instanceId : null, title: typeof title === 'string' ? title : id }];
    });
  } catch {
    return [];
  }
}
