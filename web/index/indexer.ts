// Runs the indexing of the open workspace: restores the stored index, lists the tree into the
// file catalogue, parses changed notes, saves records and resolutions, watches for stalls and
// falls back to root-only loading with a resume action.

import { pairText } from '../i18n/texts';
import type { TreeNode, Workspace } from '../workspace/types';
import { type NoteParse, parseNote } from './extract';
import { IndexStore, type IndexRecord, WriteBehindQueue } from './index-store';
import type { MetadataCache } from './metadata-cache';
import { Vault, type VaultSource, isNoteFile } from './vault';
import { MetadataWorkerClient } from './worker-client';

export type IndexState = 'running' | 'done' | 'degraded';
export interface StoredIndexState { state: IndexState; boot: string; at: number }

export const BOOT_ID = Math.random().toString(36).slice(2);
const STATE_PREFIX = 'velk.index.state.';
const WATCHDOG_EVERY = 2000;
const STALL_AFTER = 12_000;
const POLL_EVERY = 15_000;
const POLL_EVERY_LARGE = 60_000;
const RESOLUTION_SAVE_EVERY = 8000;
const TAGS_AFTER = 1500;
const FS_SETTLE = 120;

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
    read: (path) => workspace.readText(path),
    readMany: workspace.readTextMany
      ? async (paths) => { const m = await workspace.readTextMany!([...paths]); return paths.map((p) => m.get(p) ?? null); }
      : undefined,
  };
}

export interface IndexerHost {
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  events: EventTarget;
  notice(message: string, action: { label: string; run(): void }): { dismiss(): void };
  /** The workspace's vault identity, waiting at most `ms`. */
  vaultKey(ms: number): Promise<string | null>;
  /** Publishes the workspace's tags to the capture window. */
  publishCaptureTags?(): void;
  /** The status bar's index indicator; absent in tests. */
  indicator?: HTMLElement | null;
  log?(message: string): void;
  /** The storage quota in bytes, when the browser tells it. */
  quota?(): Promise<number | undefined>;
  worker?: MetadataWorkerClient;
  store?: IndexStore;
  /** The full-text index: takes every parsed note's terms and the stored records at restore. */
  fullText?: FullTextSink;
  /** A workspace-wide edit runs: refreshes wait for the one it sends when done. */
  bulkEditing?(): boolean;
}

export interface FullTextSink {
  addPrepared(path: string, terms: readonly string[], title: string, size: number): void;
  remove(path: string): void;
  restore(records: readonly { path: string; title?: string; terms?: readonly string[] }[]): void;
}

const QUOTA_FLOOR = 104_857_600;

export class WorkspaceIndexer {
  vault: Vault | null = null;
  workspace: Workspace | null = null;
  degraded = false;
  private rootOnly = false;
  private abort: AbortController | null = null;
  private running: Promise<void> | null = null;
  private watchdog: ReturnType<typeof setInterval> | null = null;
  private poller: ReturnType<typeof setInterval> | null = null;
  private saver: ReturnType<typeof setInterval> | null = null;
  private tagsTimer: ReturnType<typeof setTimeout> | null = null;
  private resumeNotice: { dismiss(): void } | null = null;
  private indicatorTimer: ReturnType<typeof setTimeout> | null = null;
  private generation = 0;
  private fsTimer: ReturnType<typeof setTimeout> | null = null;
  readonly store: IndexStore;
  readonly worker: MetadataWorkerClient;
  readonly queue: WriteBehindQueue<IndexRecord>;

  constructor(readonly metadata: MetadataCache, private readonly host: IndexerHost) {
    this.store = host.store ?? new IndexStore();
    this.worker = host.worker ?? new MetadataWorkerClient();
    this.queue = new WriteBehindQueue((records) => this.store.putMany(records), (path) => !!this.vault?.getFile(path));
    metadata.parseFile = (path, text) => this.worker.parse(path, text);
    metadata.onParsed = (path, _text, cache, result?: NoteParse) => {
      const stat = this.vault?.getFile(path)?.stat;
      this.queue.push({ path, mtime: stat?.mtime ?? 0, size: stat?.size ?? 0, cache, terms: result?.terms ?? [], title: result?.title ?? '' });
      const parsed = result ?? parseNote(path, _text);
      host.fullText?.addPrepared(path, parsed.terms, parsed.title, parsed.size);
    };
    metadata.on('index-progress', (p) => this.showProgress(p as { active: boolean; done: number; total: number }));
    metadata.on('resolved', () => host.events.dispatchEvent(new Event('velk:index-ready')));
    host.events.addEventListener('velk:stop-index', () => this.stop());
    host.events.addEventListener('velk:refresh-indexes', () => {
      if (this.workspace && !host.bulkEditing?.()) void this.open(this.workspace);
    });
    host.events.addEventListener('velk:workspace-fs-change', (event) => {
      const root = (event as CustomEvent<{ root?: string }>).detail?.root;
      if (!this.workspace || (root && root !== this.workspace.root) || host.bulkEditing?.()) return;
      if (this.fsTimer) clearTimeout(this.fsTimer);
      this.fsTimer = setTimeout(() => { this.fsTimer = null; void this.poll(); }, FS_SETTLE);
    });
  }

  /** Makes `workspace` the indexed one: restores its stored index, then indexes it in the background. */
  async open(workspace: Workspace): Promise<void> {
    const generation = ++this.generation;
    // The old workspace's tables go at once, so nothing reads them as the new one's.
    const previous = this.workspace;
    this.workspace = workspace;
    if (previous && previous !== workspace) void this.persist();
    this.queue.clear();
    this.metadata.resetForWorkspaceSwitch();
    this.metadata.restore([]);
    await this.endTask();
    if (generation !== this.generation) return;
    this.resumeNotice?.dismiss();
    const key = await this.host.vaultKey(1500);
    if (generation !== this.generation) return;
    // Without a vault identity the records are kept under the workspace's own id: an unscoped
    // store would hand one folder's records to another.
    this.store.vault = key ?? workspace.id;
    const vault = new Vault(workspaceSource(workspace, () => this.rootOnly));
    this.vault = vault;
    this.metadata.bindVault(vault);
    vault.on('delete', (f) => this.host.fullText?.remove(f.path));
    vault.on('rename', (_f, old) => { if (old) this.host.fullText?.remove(old); });
    await this.restore();
    if (generation !== this.generation) return;
    this.startTimers();
    const state = readIndexState(this.host.storage, workspace.id);
    if (workspace.lazy && startsRootOnly(state)) {
      this.rootOnly = true;
      writeIndexState(this.host.storage, workspace.id, 'degraded');
      await this.refreshCatalogue();
      void this.resume();
      return;
    }
    this.running = this.runTask(workspace);
    await this.running;
  }

  private async restore(): Promise<void> {
    const quota = await this.host.quota?.().catch(() => undefined);
    const loaded = quota !== undefined && quota > 0 && quota < QUOTA_FLOOR ? undefined : await this.store.load();
    if (quota !== undefined && quota > 0 && quota < QUOTA_FLOOR) this.host.log?.('[index] 存储配额偏小，跳过索引缓存');
    this.metadata.restore(loaded?.records ?? []);
    this.host.fullText?.restore(loaded?.records ?? []);
    const resolutions = loaded ? await this.store.loadResolutions() : [];
    const reused = this.metadata.restoreResolutions(resolutions);
    this.host.log?.(`[index] 链接解析结果：复用 ${reused}/${resolutions.length}`);
    this.metadata.finishRestore();
    this.host.events.dispatchEvent(new Event('velk:index-ready'));
  }

  private async refreshCatalogue(signal?: AbortSignal): Promise<void> {
    try {
      await this.vault?.refresh(signal);
      if (!this.rootOnly && !signal?.aborted) this.metadata.pruneMissing();
    } catch (error) {
      this.host.log?.(`[index] tree: ${String(error)}`);
    }
  }

  private async runTask(workspace: Workspace): Promise<void> {
    const abort = new AbortController();
    this.abort = abort;
    this.degraded = false;
    this.rootOnly = false;
    writeIndexState(this.host.storage, workspace.id, 'running');
    this.metadata.setIndexAbort(abort.signal);
    let last = '';
    let since = Date.now();
    this.watchdog = setInterval(() => {
      const p = this.metadata.indexProgress;
      const mark = `${p.active}:${p.done}/${p.total}`;
      if (mark !== last) { last = mark; since = Date.now(); return; }
      if ((p.active || this.vault?.refreshing) && Date.now() - since >= STALL_AFTER) {
        this.degrade(pairText('索引长时间没有进展，已自动停止并只加载根目录；可点“继续索引”重试。',
          'Indexing made no progress for a while; it was stopped and only the root folder is loaded. Choose “Resume indexing” to retry.'));
      }
    }, WATCHDOG_EVERY);
    try {
      await this.refreshCatalogue(abort.signal);
      await this.whenParsingIdle(abort.signal);
      if (abort.signal.aborted) return;
      await this.metadata.rebuildResolutionAsync(this.metadata.pathsNeedingResolution());
      void this.store.putResolutions(this.metadata.drainResolutionDirty());
      writeIndexState(this.host.storage, workspace.id, 'done');
    } finally {
      if (this.watchdog) clearInterval(this.watchdog);
      this.watchdog = null;
      if (this.abort === abort) this.abort = null;
      if (this.degraded) {
        this.rootOnly = true;
        await this.refreshCatalogue();
      }
      this.scheduleTags();
    }
  }

  /** Waits until parsing was inactive for three checks 150 ms apart, at most 60 s. */
  private async whenParsingIdle(signal: AbortSignal): Promise<void> {
    const until = Date.now() + 60_000;
    let quiet = 0;
    while (quiet < 3 && Date.now() < until && !signal.aborted) {
      await new Promise((r) => setTimeout(r, 150));
      quiet = this.metadata.indexProgress.active || this.metadata.dirty.size ? 0 : quiet + 1;
    }
  }

  private degrade(message: string): void {
    if (!this.workspace) return;
    this.degraded = true;
    this.abort?.abort();
    this.rootOnly = true;
    writeIndexState(this.host.storage, this.workspace.id, 'degraded');
    this.resumeNotice?.dismiss();
    this.resumeNotice = this.host.notice(message, { label: pairText('继续索引', 'Resume indexing'), run: () => void this.resume() });
  }

  /** A stop request: degrade the running task, or abort the current parsing when none runs. */
  stop(): void {
    if (this.running && this.abort) {
      this.degrade(pairText('已停止全库索引，只加载根目录；搜索/反链只覆盖已加载内容。',
        'Indexing stopped; only the root folder is loaded. Search/backlinks cover loaded content only.'));
      return;
    }
    const abort = new AbortController();
    abort.abort();
    this.metadata.setIndexAbort(abort.signal);
  }

  async resume(): Promise<void> {
    const workspace = this.workspace;
    if (!workspace) return;
    await this.endTask(false);
    if (workspace !== this.workspace) return;
    this.resumeNotice?.dismiss();
    this.resumeNotice = null;
    this.rootOnly = false;
    writeIndexState(this.host.storage, workspace.id, 'done');
    this.running = this.runTask(workspace);
    await this.running;
  }

  private async endTask(abort = true): Promise<void> {
    if (abort) this.abort?.abort();
    const running = this.running;
    this.running = null;
    await running?.catch(() => undefined);
  }

  /** A poll: lists the tree again when nothing runs; changes reach the cache as events. */
  async poll(): Promise<void> {
    if (this.running && this.abort) return;
    if (this.metadata.indexProgress.active) return;
    await this.refreshCatalogue();
    this.scheduleTags();
  }

  private startTimers(): void {
    let ticks = 0;
    this.poller ??= setInterval(() => {
      ticks++;
      if ((globalThis as { document?: Document }).document?.hidden) return;
      // Large workspaces are listed every 60 s instead of every 15 s.
      const large = (this.vault?.getFiles().length ?? 0) > 3000;
      if (!large || ticks % (POLL_EVERY_LARGE / POLL_EVERY) === 0) void this.poll();
    }, POLL_EVERY);
    this.saver ??= setInterval(() => this.saveResolutions(), RESOLUTION_SAVE_EVERY);
  }

  saveResolutions(): void {
    const records = this.metadata.drainResolutionDirty();
    if (records.length) void this.store.putResolutions(records);
  }

  /** Writes what waits: on hide and before unload. */
  async persist(): Promise<void> {
    await this.queue.flush();
    this.saveResolutions();
  }

  private scheduleTags(): void {
    if (this.tagsTimer) clearTimeout(this.tagsTimer);
    this.tagsTimer = setTimeout(() => { this.tagsTimer = null; this.host.publishCaptureTags?.(); }, TAGS_AFTER);
  }

  private showProgress(p: { active: boolean; done: number; total: number }): void {
    const el = this.host.indicator;
    if (!p.active) void this.queue.flush();
    if (!el) return;
    const title = p.total
      ? pairText(`正在后台建立索引 ${p.done}/${p.total}`, `Building index ${p.done}/${p.total}`)
      : pairText('正在后台建立索引', 'Building the index in the background');
    el.textContent = p.total ? `${p.done}/${p.total}` : '';
    el.title = title;
    el.style.setProperty('--index-progress', String(p.total ? p.done / p.total : 0.08));
    if (p.active) {
      this.indicatorTimer ??= setTimeout(() => { el.hidden = false; }, 300);
    } else {
      if (this.indicatorTimer) clearTimeout(this.indicatorTimer);
      this.indicatorTimer = null;
      setTimeout(() => { el.hidden = true; }, 400);
    }
  }

  /** Notes of the catalogue (the other file kinds are attachments). */
  noteCount(): number { return this.vault?.getFiles().filter(isNoteFile).length ?? 0; }

  dispose(): void {
    this.abort?.abort();
    for (const t of [this.watchdog, this.poller, this.saver]) if (t) clearInterval(t);
    if (this.tagsTimer) clearTimeout(this.tagsTimer);
    this.worker.destroy();
  }
}
