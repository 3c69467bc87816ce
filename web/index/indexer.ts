// Runs the indexing of the open workspace: restores the stored index, lists the tree into the
// file catalogue, parses changed notes, saves records and resolutions, watches for stalls and
// falls back to root-only loading with a resume action.

import { pairText } from '../i18n/texts';
import type { TreeNode, Workspace } from '../workspace';
import { IndexStore, type IndexRecord, WriteBehindQueue, resolutionBucket } from './index-store';
import type { MetadataCache } from './metadata-cache';
import { Vault, type VaultSource, isNoteFile } from './vault';
import { MetadataWorkerClient } from './worker-client';
import { summarise } from './record-map';

export type IndexState = 'running' | 'done' | 'degraded';
export interface StoredIndexState { state: IndexState; boot: string; at: number }

export const BOOT_ID = Math.random().toString(36).slice(2);
const STATE_PREFIX = 'velk.index.state.';
const WATCHDOG_EVERY = 2000;
const STALL_AFTER = 12_000;
const POLL_EVERY = 15_000;
const POLL_EVERY_LARGE = 60_000;
const LARGE_CATALOGUE = 3000;
const RESOLUTION_SAVE_EVERY = 8000;
const RESOLUTION_SAVE_AFTER_PASS = 1200;
const TAGS_AFTER = 1500;
const FS_SETTLE = 120;
const FS_MAX_PATHS = 200;
/** How often notices held back during an index pass look whether it has ended. */
const FS_HELD_RETRY = 250;
const PRIORITY_EVERY = 700;
const INDICATOR_DELAY = 300;
// The start gate: the vault identity, a pause, then a moment without typing or scrolling.
const GATE_VAULT_WAIT = 1500;
const GATE_PAUSE = 1200;
const GATE_ACTIVE_WINDOW = 300;
const GATE_POLL = 120;
const GATE_MAX_WAIT = 6000;
const IDLE_TIMEOUT = 1500;
const IDLE_FALLBACK = 400;
const QUOTA_FLOOR = 104_857_600;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The browser's idle moment: an idle callback with a time-out, or a short timer without one. */
function whenIdle(): Promise<void> {
  const idle = (globalThis as { requestIdleCallback?: (cb: () => void, o: { timeout: number }) => number }).requestIdleCallback;
  return new Promise((resolve) => {
    const t = setTimeout(resolve, typeof idle === 'function' ? IDLE_TIMEOUT : IDLE_FALLBACK);
    idle?.(() => { clearTimeout(t); resolve(); }, { timeout: IDLE_TIMEOUT });
  });
}

/** Settles with `work`, or as soon as `signal` aborts (a stuck listing must not hold its task). */
function untilAborted<T>(work: Promise<T>, signal: AbortSignal): Promise<T | undefined> {
  if (signal.aborted) return Promise.resolve(undefined);
  return new Promise((resolve, reject) => {
    signal.addEventListener('abort', () => resolve(undefined), { once: true });
    work.then(resolve, reject);
  });
}

/** A workspace that can switch between its full tree and root-only (lazy) loading. */
interface LoadModes { setLazy?(on: boolean): void; fullTreeWanted?: boolean; markStale?(): void }
const modes = (workspace: Workspace) => workspace as Workspace & LoadModes;
const canLoadLazily = (workspace: Workspace) =>
  workspace.kind === 'folder' && (typeof modes(workspace).setLazy === 'function' || workspace.lazy === true);
const wantsFullTree = (workspace: Workspace) =>
  workspace.kind === 'folder' && typeof modes(workspace).setLazy === 'function' && modes(workspace).fullTreeWanted === true;
const sameRoot = (a: string, b: string) => a.replace(/\/+$/, '') === b.replace(/\/+$/, '');

export function readIndexState(storage: Pick<Storage, 'getItem'>, id: string): StoredIndexState | null {
  try {
    const value = JSON.parse(storage.getItem(STATE_PREFIX + id) ?? 'null') as StoredIndexState | null;
    return value && ['running', 'done', 'degraded'].includes(value.state) ? value : null;
  } catch {
    return null;
  }
}

export function writeIndexState(storage: Pick<Storage, 'setItem'>, id: string, state: IndexState, boot = BOOT_ID): void {
  try { storage.setItem(STATE_PREFIX + id, JSON.stringify({ state, boot, at: Date.now() })); } catch { /* storage full */ }
}

/** Whether a start should load only the root first: a degraded run, or one an earlier load left running. */
export function startsRootOnly(state: StoredIndexState | null, boot = BOOT_ID): boolean {
  return !!state && (state.state === 'degraded' || (state.state === 'running' && state.boot !== boot));
}

/** A catalogue source over a workspace: its tree depth-first, its reads. */
export function workspaceSource(workspace: Workspace, rootOnly: () => boolean): VaultSource {
  return {
    async list() {
      const out: { path: string; folder?: boolean; mtime?: number; size?: number }[] = [];
      const walk = async (node: TreeNode, depth: number) => {
        let children = node.children;
        if (!children && workspace.loadChildren && !(rootOnly() && depth > 0)) children = await workspace.loadChildren(node.path);
        for (const child of children ?? []) {
          if (child.kind === 'directory') {
            out.push({ path: child.path, folder: true });
            if (!rootOnly()) await walk(child, depth + 1);
          } else {
            out.push({ path: child.path, mtime: child.mtime ?? 0, size: child.size ?? 0 });
          }
        }
      };
      workspace.invalidateTree?.();
      await walk(await workspace.tree(), 0);
      return out;
    },
    // Notes in another encoding are decoded as for the editor; a file that is not text is no note.
    read: workspace.readDocument
      ? async (path) => {
        const read = await workspace.readDocument!(path);
        if (read.binary) throw new Error(`${path}: not a text file`);
        return read.text;
      }
      : (path) => workspace.readText(path),
    readMany: workspace.readTextMany
      ? async (paths) => { const m = await workspace.readTextMany!([...paths]); return paths.map((p) => m.get(p) ?? null); }
      : undefined,
  };
}

/**
 * Where the full-text index takes the worker's terms: stored records at a restore, each parse,
 * each note gone. The search index registers itself with `WorkspaceIndexer.setTermSink`.
 */
export interface TermSink {
  restore(records: readonly IndexRecord[]): void;
  update(path: string, entry: { terms: string[]; title: string; size: number }): void;
  remove(path: string): void;
}

export interface IndexerHost {
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  /** Where the window events arrive (the page's window). */
  events: EventTarget;
  notice(message: string, action: { label: string; run(): void }): { dismiss(): void };
  /** The workspace's vault identity, waiting at most `ms`. */
  vaultKey(workspace: Workspace, ms: number): Promise<string | null>;
  /** Publishes the workspace's tags to the capture window. */
  publishCaptureTags?(): void;
  /** The status bar's index indicator; absent in tests. */
  indicator?: HTMLElement | null;
  log?(message: string): void;
  /** The storage quota in bytes, when the browser tells it. */
  quota?(): Promise<number | undefined>;
  /** Whether a replace across files runs: polls and refreshes wait for it. */
  bulkEditing?(): boolean;
  /** Loads again the images that failed while the tree was incomplete. */
  retryImages?(): void;
  refreshSidebar?(): void;
  /** The sidebar's tree is out of date; `listed` when the workspace's tree was just read again. */
  markTreeStale?(listed?: boolean): void;
  /** Attachments (images, PDFs) shown from these changed paths are reloaded. */
  refreshAttachments?(paths: string[]): void;
  /** The active note's workspace path, parsed first. */
  activePath?(): string | null;
  /** Whether the page is visible; the document's state by default. */
  visible?(): boolean;
  /** Whether the page runs in its light mode (smaller parse and link slices). */
  lightMode?(): boolean;
  /** The full-text index's hand-off, when it exists at start (else `setTermSink`). */
  terms?: TermSink;
  worker?: MetadataWorkerClient;
  store?: IndexStore;
}

export type RefreshMode = 'switch' | 'boot' | 'poll';

interface IndexTask {
  workspace: Workspace;
  abort: AbortController;
  degraded: boolean;
  phase: 'tree' | 'index';
  phaseAt: number;
  done: Promise<void>;
}

const TREE_FAILED = () => pairText('无法读取完整目录树，已只加载根目录。', 'Could not read the full folder tree; only the root folder is loaded.');
const STALLED = () => pairText('索引长时间没有进展，已自动停止并只加载根目录；可点“继续索引”重试。',
  'Indexing made no progress for a while; it was stopped and only the root folder is loaded. Choose “Resume indexing” to retry.');
const STOPPED = () => pairText('已停止全库索引，只加载根目录；搜索/反链只覆盖已加载内容。',
  'Indexing stopped; only the root folder is loaded. Search/backlinks cover loaded content only.');

export class WorkspaceIndexer {
  vault: Vault | null = null;
  workspace: Workspace | null = null;
  /** Polls and change events act only once the start gate has run. */
  booted = false;
  /** The last restore from the store: when it started (page time), its duration and how much it reused (diagnostics, benchmarks). */
  lastRestore: { at: number; ms: number; records: number; reused: number } | null = null;
  private rootOnly = false;
  private task: IndexTask | null = null;
  private booting: Promise<void> | null = null;
  private restoredFor: { workspace: Workspace; key: string } | null = null;
  private switching: { workspace: Workspace; done: Promise<void> } | null = null;
  private timers: ReturnType<typeof setInterval>[] = [];
  private tagsTimer: ReturnType<typeof setTimeout> | null = null;
  private resolutionTimer: ReturnType<typeof setTimeout> | null = null;
  private resumeNotice: { dismiss(): void } | null = null;
  private indicatorTimer: ReturnType<typeof setTimeout> | null = null;
  private indicatorFrame = false;
  private lastProgress: { active: boolean; done: number; total: number } = { active: false, done: 0, total: 0 };
  private fsTimer: ReturnType<typeof setTimeout> | null = null;
  private fsPaths: string[] = [];
  private unbindVault: (() => void)[] = [];
  private termSink: TermSink | null = null;
  private pollTicks = 0;
  private readonly listeners: [EventTarget, string, (event: Event) => void][] = [];
  readonly store: IndexStore;
  readonly worker: MetadataWorkerClient;
  readonly queue: WriteBehindQueue<IndexRecord>;

  constructor(readonly metadata: MetadataCache, private readonly host: IndexerHost) {
    this.store = host.store ?? new IndexStore();
    this.worker = host.worker ?? new MetadataWorkerClient();
    this.queue = new WriteBehindQueue((records) => this.store.putMany(records), (path) => !!this.vault?.getFile(path));
    metadata.parseFile = (path, text) => this.worker.parse(path, text);
    metadata.parseAhead = () => this.worker.ready();
    this.termSink = host.terms ?? null;
    metadata.lightMode = host.lightMode?.() ?? false;
    metadata.onParsed = (path, _text, parsed) => {
      const stat = this.vault?.getFile(path)?.stat;
      this.termSink?.update(path, { terms: parsed.terms, title: parsed.title, size: parsed.size });
      this.queue.push({
        path, mtime: stat?.mtime ?? 0, size: stat?.size ?? 0, cache: parsed.packed ?? parsed.cache, terms: parsed.terms, title: parsed.title,
        summary: parsed.summary ?? summarise(parsed.cache),
      });
    };
    metadata.on('index-progress', (p) => this.showProgress(p as { active: boolean; done: number; total: number }));
    metadata.on('resolved', () => {
      host.events.dispatchEvent(new Event('velk:index-ready'));
      this.saveResolutionsSoon();
    });
    this.listen(host.events, 'velk:stop-index', () => this.stop());
    this.listen(host.events, 'velk:refresh-indexes', () => {
      // Before booting the boot refresh covers the current workspace; a switch now would skip the start gate.
      if (!this.booted || this.bulkEditing()) return;
      void this.refresh('switch');
    });
    this.listen(host.events, 'velk:workspace-tree-refreshed', (event) => {
      const root = (event as CustomEvent<{ root?: string }>).detail?.root;
      const workspace = this.workspace;
      if (!this.booted || !workspace?.root || typeof root !== 'string' || !sameRoot(root, workspace.root) || this.bulkEditing()) return;
      void this.refreshCatalogue().then(() => { this.host.refreshSidebar?.(); this.scheduleTags(); });
    });
    this.listen(host.events, 'velk:workspace-fs-change', (event) => this.onFsChange(event as CustomEvent));
    this.listen(host.events, 'velk:saf-tree-changed', (event) => {
      const id = (event as CustomEvent<{ workspaceId?: string }>).detail?.workspaceId;
      if (!this.workspace || (id && id !== this.workspace.id)) return;
      void this.refreshSafTree();
    });
    this.listen(host.events, 'velk:refresh-filetable', () => { if (this.booted) void this.refreshCatalogue(); });
    this.listen(host.events, 'velk:index-forget', (event) => {
      const id = (event as CustomEvent<{ id?: string }>).detail?.id;
      if (id && this.task?.workspace.id === id) void this.endTask();
    });
    // The page turns its light mode on when the worker is given up.
    this.listen(host.events, 'velk:worker-fallback', () => { metadata.lightMode = host.lightMode?.() ?? metadata.lightMode; });
    this.listen(host.events, 'focus', () => this.pollIfDue());
    const doc = (globalThis as { document?: Document }).document;
    if (doc) this.listen(doc, 'visibilitychange', () => { if (!doc.hidden) this.pollIfDue(); });
  }

  private listen(target: EventTarget, type: string, handler: (event: Event) => void): void {
    target.addEventListener(type, handler);
    this.listeners.push([target, type, handler]);
  }

  private bulkEditing(): boolean { return this.host.bulkEditing?.() ?? false; }

  private visible(): boolean {
    return this.host.visible?.() ?? !(globalThis as { document?: Document }).document?.hidden;
  }

  /** The full-text index's hand-off: it gets the stored terms now and every parse and removal after. */
  setTermSink(sink: TermSink | null): void {
    this.termSink = sink;
  }

  // ---- opening a workspace ----

  /**
   * Makes `workspace` the indexed one. The first call of a page goes through the start gate and
   * the boot refresh; later calls are switches.
   */
  async open(workspace: Workspace): Promise<void> {
    const previous = this.workspace;
    this.workspace = workspace;
    if (previous !== workspace) this.adopt(workspace, previous);
    if (!this.booted) {
      this.booting ??= this.boot();
      return this.booting;
    }
    await this.refresh('switch');
  }

  /** The old workspace's tables go at once, so nothing reads them as the new one's. */
  private adopt(workspace: Workspace, previous: Workspace | null): void {
    if (previous) void this.persist();
    this.queue.clear();
    this.metadata.resetForWorkspaceSwitch();
    this.metadata.restore([]);
    this.termSink?.restore([]);
    this.restoredFor = null;
    this.rootOnly = false;
    this.resumeNotice?.dismiss();
    this.resumeNotice = null;
    for (const off of this.unbindVault) off();
    const vault = new Vault(workspaceSource(workspace, () => this.rootOnly));
    this.unbindVault = [
      vault.on('delete', (file) => this.noteGone(file.path)),
      vault.on('rename', (_file, old) => { if (old) this.noteGone(old); }),
    ];
    this.vault = vault;
    this.metadata.bindVault(vault);
  }

  /** A deleted or renamed-away note leaves the search index and, outside root-only mode, the store. */
  private noteGone(path: string): void {
    if (!isNotePath(path)) return;
    this.termSink?.remove(path);
    if (this.rootOnly) return;
    void this.queue.flush().then(() => this.store.remove(path));
  }

  /** The start gate, the first restore, the boot refresh, then the timers. */
  private async boot(): Promise<void> {
    if (this.workspace) await this.host.vaultKey(this.workspace, GATE_VAULT_WAIT).catch(() => null);
    await sleep(GATE_PAUSE);
    await this.metadata.activity.waitForIdle(GATE_ACTIVE_WINDOW, GATE_POLL, GATE_MAX_WAIT);
    const workspace = this.workspace;
    if (!workspace) return;
    await this.restoreFor(workspace);
    await whenIdle();
    if (workspace === this.workspace) await this.refresh('boot');
    this.booted = true;
    this.host.retryImages?.();
    this.host.refreshSidebar?.();
    if (this.restoredFor?.key && this.store.vault === this.restoredFor.key && this.vault) {
      void this.store.dropLegacy(this.vault.getMarkdownFiles().map((f) => f.path));
    }
    this.startTimers();
    // Another workspace became current while booting: it is switched to now.
    if (this.workspace && this.workspace !== workspace) void this.refresh('switch');
  }

  /** Restores the stored index of `workspace` unless its vault key is the one already restored. */
  private async restoreFor(workspace: Workspace): Promise<boolean> {
    const key = (await this.host.vaultKey(workspace, GATE_VAULT_WAIT).catch(() => null)) ?? workspace.id;
    if (workspace !== this.workspace) return false;
    if (this.restoredFor?.workspace === workspace && this.restoredFor.key === key) return true;
    // Without a vault identity the records are kept under the workspace's own id: an unscoped
    // store would hand one folder's records to another.
    if (this.restoredFor) {
      this.queue.clear();
      this.metadata.resetForWorkspaceSwitch();
    }
    this.store.vault = key;
    this.restoredFor = { workspace, key };
    const superseded = () => this.workspace !== workspace || this.restoredFor?.key !== key;
    const started = performance.now();
    // The quota (the browser may size the origin's storage to answer), the records and the
    // resolutions are asked for side by side; with a small quota what was read goes unused.
    const asking = this.host.quota?.().catch(() => undefined);
    const reading = Promise.all([this.store.load(), this.store.loadResolutions()]);
    const quota = await asking;
    const small = quota !== undefined && quota > 0 && quota < QUOTA_FLOOR;
    if (small) this.host.log?.('[index] 存储配额偏小，跳过索引缓存');
    const [loaded, stored] = small ? [undefined, []] : await reading;
    // The resolutions count only with records.
    const resolutions = loaded ? stored : [];
    if (superseded()) return false;
    const records = loaded?.records ?? [];
    // Three steps of tens of milliseconds each on a large workspace: a task each, not one long one.
    // The search index first: a search typed while the workspace opens answers from it at once.
    this.termSink?.restore(records);
    await sleep(0);
    if (superseded()) return false;
    this.metadata.restore(records);
    await sleep(0);
    if (superseded()) return false;
    const reused = this.metadata.restoreResolutions(resolutions);
    this.host.log?.(`[index] 链接解析结果：复用 ${reused}/${resolutions.length}`);
    this.metadata.finishRestore();
    this.lastRestore = { at: started, ms: performance.now() - started, records: records.length, reused };
    // The readers of the index (panels, counters) answer the event in a task of their own.
    await sleep(0);
    this.host.events.dispatchEvent(new Event('velk:index-ready'));
    return true;
  }

  // ---- refreshing ----

  /** Brings the catalogue, the cache and the link tables up to date with the workspace. */
  async refresh(mode: RefreshMode): Promise<void> {
    const workspace = this.workspace;
    if (!workspace) return;
    if (mode === 'switch') {
      // A second switch request to the same workspace while one runs (the registry and a save both ask) joins it.
      if (this.switching?.workspace === workspace) return this.switching.done;
      const done: Promise<void> = this.switchTo(workspace).finally(() => {
        if (this.switching?.done === done) this.switching = null;
      });
      this.switching = { workspace, done };
      return done;
    }
    if (mode === 'poll' && (this.task || this.metadata.indexProgress.active)) return;
    modes(workspace).markStale?.();
    // A poll over the whole tree tells the sidebar only when the listing changed; a root-only
    // listing does not cover the folders the sidebar has open.
    const afterListing = mode === 'poll' && !this.rootOnly;
    if (!afterListing) this.host.markTreeStale?.();
    await this.load(workspace, mode, afterListing);
  }

  private async switchTo(workspace: Workspace): Promise<void> {
    if (this.task && this.task.workspace !== workspace) await this.endTask();
    if (!await this.restoreFor(workspace)) return;
    if (workspace !== this.workspace) return;
    this.resumeNotice?.dismiss();
    this.resumeNotice = null;
    // A task of this workspace already runs: it lists the tree and resolves links itself.
    if (this.task?.workspace === workspace) return;
    await this.load(workspace, 'switch');
  }

  private async load(workspace: Workspace, mode: RefreshMode, sidebarAfterListing = false): Promise<void> {
    if (mode !== 'poll' && canLoadLazily(workspace)) {
      const state = readIndexState(this.host.storage, workspace.id);
      if (startsRootOnly(state)) {
        this.setRootOnly(workspace, true);
        writeIndexState(this.host.storage, workspace.id, 'degraded');
        await this.refreshCatalogue();
        this.host.refreshSidebar?.();
        void this.resume();
      } else if (state?.state === 'done' && state.boot === BOOT_ID) {
        this.setRootOnly(workspace, false);
        await this.refreshCatalogue();
      } else {
        await this.runTask(workspace);
      }
    } else {
      const changed = await this.refreshCatalogue();
      if (sidebarAfterListing) {
        // Nothing changed since the last listing: no redraw, no tags for the capture window.
        if (!changed) return;
        this.host.markTreeStale?.(true);
      }
      if (mode !== 'poll' && workspace === this.workspace) {
        await this.metadata.rebuildResolutionAsync(this.metadata.pathsNeedingResolution());
        void this.saveResolutions();
      }
    }
    this.scheduleTags();
  }

  private setRootOnly(workspace: Workspace, on: boolean): void {
    this.rootOnly = on;
    // Root-only loading shows the lazy tree; full loading comes back only where the full tree is wanted.
    if (on) modes(workspace).setLazy?.(true);
    else if (modes(workspace).fullTreeWanted) modes(workspace).setLazy?.(false);
  }

  /** Lists the catalogue again; answers whether the listing changed (a failed one counts as changed). */
  private async refreshCatalogue(signal?: AbortSignal): Promise<boolean> {
    try {
      const changed = (await this.vault?.refresh(signal)) ?? false;
      if (!this.rootOnly && !signal?.aborted) this.metadata.pruneMissing();
      return changed;
    } catch (error) {
      this.host.log?.(`[index] tree: ${String(error)}`);
      return true;
    }
  }

  /** An Android storage tree changed: list it again, twice when a listing was already under way. */
  private async refreshSafTree(): Promise<void> {
    const again = !!this.vault?.refreshing;
    await this.refreshCatalogue();
    if (again) await this.refreshCatalogue();
    this.host.refreshSidebar?.();
  }

  private onFsChange(event: CustomEvent<{ root?: string; paths?: unknown }>): void {
    const workspace = this.workspace;
    if (!workspace) return;
    const root = event.detail?.root;
    if (typeof root === 'string' && (!workspace.root || !sameRoot(root, workspace.root))) return;
    const paths = Array.isArray(event.detail?.paths) ? event.detail.paths.filter((p): p is string => typeof p === 'string') : [];
    for (const path of paths) if (this.fsPaths.length < FS_MAX_PATHS) this.fsPaths.push(path);
    this.settleFsChanges(workspace, FS_SETTLE);
  }

  /**
   * One poll 120 ms after the last notice. Notices that come while the first pass or an index
   * pass runs wait for it to end: its listing may have been taken before the change.
   */
  private settleFsChanges(workspace: Workspace, delay: number): void {
    if (this.fsTimer) clearTimeout(this.fsTimer);
    this.fsTimer = setTimeout(() => {
      this.fsTimer = null;
      if (workspace !== this.workspace) {
        this.fsPaths = [];
        return;
      }
      if (!this.booted || this.task || this.metadata.indexProgress.active) {
        this.settleFsChanges(workspace, FS_HELD_RETRY);
        return;
      }
      const changed = this.fsPaths;
      this.fsPaths = [];
      if (this.bulkEditing() || !this.visible()) return;
      this.host.refreshAttachments?.(changed);
      void this.refresh('poll');
    }, delay);
  }

  /** A poll after booting, unless hidden, in a bulk edit, or the library (it has its own timer). */
  private pollIfDue(library = false): void {
    const workspace = this.workspace;
    if (!this.booted || !workspace || !this.visible() || this.bulkEditing()) return;
    if ((workspace.kind === 'library') !== library) return;
    void this.refresh('poll');
  }

  // ---- the index task ----

  private async runTask(workspace: Workspace): Promise<void> {
    await this.endTask();
    if (workspace !== this.workspace) return;
    const abort = new AbortController();
    const tree = wantsFullTree(workspace);
    const task: IndexTask = { workspace, abort, degraded: false, phase: tree ? 'tree' : 'index', phaseAt: Date.now(), done: Promise.resolve() };
    this.task = task;
    this.rootOnly = false;
    writeIndexState(this.host.storage, workspace.id, 'running');
    this.metadata.setIndexAbort(abort.signal);
    const watchdog = this.watch(task);
    task.done = (async () => {
      try {
        if (task.phase === 'tree') {
          try {
            modes(workspace).setLazy?.(false);
            modes(workspace).markStale?.();
            await untilAborted(workspace.tree(), abort.signal);
          } catch {
            this.degrade(task, TREE_FAILED());
            return;
          }
          if (abort.signal.aborted) return;
          task.phase = 'index';
          task.phaseAt = Date.now();
        }
        await this.refreshCatalogue(abort.signal);
        // The listing, the catalogue's change notices and the sidebar's redraw: a task each.
        await sleep(0);
        if (abort.signal.aborted) return;
        this.host.retryImages?.();
        this.host.refreshSidebar?.();
        await this.whenParsingIdle(abort.signal);
        if (abort.signal.aborted) return;
        await this.metadata.rebuildResolutionAsync(this.metadata.pathsNeedingResolution());
        void this.saveResolutions();
        writeIndexState(this.host.storage, workspace.id, 'done');
      } finally {
        clearInterval(watchdog);
        if (this.task === task) this.task = null;
        this.metadata.clearIndexAbort();
        if (task.degraded && workspace === this.workspace) {
          this.rootOnly = true;
          await this.refreshCatalogue();
          this.host.refreshSidebar?.();
        }
        this.scheduleTags();
      }
    })();
    await task.done;
  }

  /** Degrades the task when parsing stalls or the tree phase takes too long. */
  private watch(task: IndexTask): ReturnType<typeof setInterval> {
    let last = '';
    let since = Date.now();
    return setInterval(() => {
      const p = this.metadata.indexProgress;
      const mark = `${p.active}:${p.done}/${p.total}`;
      if (mark !== last) { last = mark; since = Date.now(); return; }
      const now = Date.now();
      const stalled = (p.active || !!this.vault?.refreshing) && now - since >= STALL_AFTER;
      const stuckInTree = task.phase === 'tree' && !p.active && now - task.phaseAt >= STALL_AFTER;
      if (stalled || stuckInTree) this.degrade(task, STALLED());
    }, WATCHDOG_EVERY);
  }

  /** Waits until parsing was inactive for three checks 150 ms apart, at most 60 s. */
  private async whenParsingIdle(signal: AbortSignal): Promise<void> {
    const until = Date.now() + 60_000;
    let quiet = 0;
    while (quiet < 3 && Date.now() < until && !signal.aborted) {
      await sleep(150);
      quiet = this.metadata.indexProgress.active || this.metadata.dirty.size ? 0 : quiet + 1;
    }
  }

  private degrade(task: IndexTask, message: string): void {
    if (task.degraded) return;
    task.degraded = true;
    task.abort.abort();
    this.setRootOnly(task.workspace, true);
    writeIndexState(this.host.storage, task.workspace.id, 'degraded');
    this.resumeNotice?.dismiss();
    this.resumeNotice = this.host.notice(message, { label: pairText('继续索引', 'Resume indexing'), run: () => void this.resume() });
  }

  /** A stop request: degrade the running task, or end the current parsing when none runs. */
  stop(): void {
    if (this.task) {
      this.degrade(this.task, STOPPED());
      return;
    }
    const abort = new AbortController();
    abort.abort();
    this.metadata.setIndexAbort(abort.signal);
    this.metadata.clearIndexAbort();
  }

  /** Loads the whole tree again and indexes it (the notice's "Resume indexing"). */
  async resume(): Promise<void> {
    const workspace = this.workspace;
    if (!workspace) return;
    if (this.task?.phase === 'index') await this.task.done.catch(() => undefined);
    if (workspace !== this.workspace) return;
    this.resumeNotice?.dismiss();
    this.resumeNotice = null;
    this.setRootOnly(workspace, false);
    writeIndexState(this.host.storage, workspace.id, 'done');
    await this.runTask(workspace);
  }

  /** Ends the running task: aborts it, and waits for it when it is past the tree phase. */
  private async endTask(): Promise<void> {
    const task = this.task;
    if (!task) return;
    task.abort.abort();
    if (task.phase === 'index') await task.done.catch(() => undefined);
    if (this.task === task) this.task = null;
  }

  /** Whether an index task runs (and in which phase). */
  get taskPhase(): 'tree' | 'index' | null { return this.task?.phase ?? null; }
  get degraded(): boolean { return this.rootOnly; }

  /** A poll: lists the tree again when nothing runs; changes reach the cache as events. */
  poll(): Promise<void> {
    return this.refresh('poll');
  }

  private startTimers(): void {
    if (this.timers.length) return;
    this.timers.push(
      setInterval(() => {
        this.pollTicks++;
        // Large workspaces are listed every 60 s instead of every 15 s.
        const large = (this.vault?.getFiles().length ?? 0) > LARGE_CATALOGUE;
        if (!large || this.pollTicks % (POLL_EVERY_LARGE / POLL_EVERY) === 0) this.pollIfDue();
      }, POLL_EVERY),
      setInterval(() => this.pollIfDue(true), POLL_EVERY),
      setInterval(() => void this.saveResolutions(), RESOLUTION_SAVE_EVERY),
      setInterval(() => { const path = this.host.activePath?.(); if (path !== undefined) this.metadata.prioritize(path); }, PRIORITY_EVERY),
    );
  }

  /** Rewrites the buckets of the changed resolutions; the promise settles once they are stored. */
  saveResolutions(): Promise<void> {
    if (this.resolutionTimer) { clearTimeout(this.resolutionTimer); this.resolutionTimer = null; }
    const changed = this.metadata.drainResolutionDirty();
    const buckets = new Set(changed.map(resolutionBucket));
    const records = buckets.size ? this.metadata.storedResolutions((path) => buckets.has(resolutionBucket(path))) : [];
    return this.store.putResolutions(records, buckets);
  }

  private saveResolutionsSoon(): void {
    if (this.resolutionTimer) clearTimeout(this.resolutionTimer);
    this.resolutionTimer = setTimeout(() => void this.saveResolutions(), RESOLUTION_SAVE_AFTER_PASS);
  }

  /** Writes what waits (on hide and before unload), records and resolutions both. */
  async persist(): Promise<void> {
    await this.queue.flush();
    await this.saveResolutions();
  }

  private scheduleTags(): void {
    if (this.tagsTimer) clearTimeout(this.tagsTimer);
    this.tagsTimer = setTimeout(() => { this.tagsTimer = null; this.host.publishCaptureTags?.(); }, TAGS_AFTER);
  }

  // ---- status bar ----

  private showProgress(p: { active: boolean; done: number; total: number }): void {
    if (!p.active) void this.queue.flush();
    this.lastProgress = p;
    const el = this.host.indicator;
    if (!el) return;
    if (p.active) {
      this.indicatorTimer ??= setTimeout(() => { el.hidden = false; }, INDICATOR_DELAY);
    } else if (this.indicatorTimer) {
      clearTimeout(this.indicatorTimer);
      this.indicatorTimer = null;
    }
    if (this.indicatorFrame) return;
    this.indicatorFrame = true;
    // One update per animation frame; a hidden page (no frames) updates after 100 ms.
    const paint = () => {
      if (!this.indicatorFrame) return;
      this.indicatorFrame = false;
      this.paintIndicator(el, this.lastProgress);
    };
    setTimeout(paint, 100);
    (globalThis as { requestAnimationFrame?: (cb: () => void) => number }).requestAnimationFrame?.(paint);
  }

  private paintIndicator(el: HTMLElement, p: { active: boolean; done: number; total: number }): void {
    el.textContent = p.total ? `${p.done}/${p.total}` : '';
    el.title = p.total
      ? pairText(`正在后台建立索引 ${p.done}/${p.total}`, `Building index ${p.done}/${p.total}`)
      : pairText('正在后台建立索引', 'Building the index in the background');
    el.style.setProperty('--index-progress', String(p.total ? p.done / p.total : 0.08));
    if (!p.active) setTimeout(() => { if (!this.lastProgress.active) el.hidden = true; }, 400);
  }

  /** Notes of the catalogue (the other file kinds are attachments). */
  noteCount(): number { return this.vault?.getFiles().filter(isNoteFile).length ?? 0; }

  dispose(): void {
    this.task?.abort.abort();
    for (const t of this.timers) clearInterval(t);
    this.timers = [];
    for (const t of [this.tagsTimer, this.resolutionTimer, this.fsTimer, this.indicatorTimer]) if (t) clearTimeout(t);
    for (const [target, type, handler] of this.listeners) target.removeEventListener(type, handler);
    for (const off of this.unbindVault) off();
    this.worker.destroy();
  }
}

const isNotePath = (path: string) => /\.(?:md|markdown|mdown|mkd)$/i.test(path);
