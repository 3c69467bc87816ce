// Every note's metadata record, kept current as files change, with links resolved to files and
// the derived tables: resolved and unresolved links, backlinks, aliases and block backlinks.

import { EMPTY_CACHE, type LinkEntry, type LinkTarget, type NoteMetadata, type NoteParse, extractMetadata, linkPathOf, parseNote, recordLinks } from './extract';
import { KNOWN_EXTENSIONS } from '../workspace';
import { ActivityGate, TimeSlicer } from './time-slicer';
import { type BlockCandidate, blockCandidates } from './block-candidates';
import { RecordMap, type RecordSummary, type StoredRecordForm, storedSummary } from './record-map';
import { type FileStat, type Vault, type VaultFile, isNoteFile, normalizeVaultPath } from './vault';

export type LinkCounts = Record<string, Record<string, number>>;
export interface IndexProgress { active: boolean; done: number; total: number }
export interface StoredRecord { path: string; mtime: number; size: number; cache: StoredRecordForm; summary?: RecordSummary }
export interface StoredResolution { path: string; mtime: number; size: number; resolved: Record<string, number>; unresolved: Record<string, number> }
type CacheEvent = 'index-progress' | 'resolved' | 'changed';

const FLUSH_DELAY = 150;
const RETRY_DELAY = 80;
const READ_GROUP = 64;
const READ_AHEAD = 3;
const PARSE_SLICE_ITEMS = 500;
const LINK_SLICE_ITEMS = 2000;
/** The longest piece of main-thread work between two yields while indexing. */
const SLICE_MS = 24;
const PROGRESS_INTERVAL = 250;
/**
 * Notes larger than this are left out of the index (and so out of links and search): reading
 * and parsing one would hold the page and the worker for minutes.
 */
export const INDEX_MAX_NOTE_BYTES = 8 * 1024 * 1024;

const hiddenPath = (path: string) => path.split('/').slice(0, -1).some((s) => s.startsWith('.'));
const isNotePath = (path: string) => /\.(?:md|markdown|mdown|mkd)$/i.test(path);
const emptyRecord = (): NoteMetadata => ({ ...EMPTY_CACHE, links: [], embeds: [], frontmatterLinks: [], headings: [], tags: [], blocks: [], tasks: [], lists: [], inlineFields: {} });

/** A stored record made by an older extraction lacks fields the current one writes. */
export function isCompleteRecord(record: NoteMetadata): boolean {
  return Array.isArray(record.lists) && (record.tags ?? []).every((t) => Array.isArray(t.sources));
}

export class MetadataCache {
  cache = this.records();
  stamps = new Map<string, FileStat>();
  revisions = new Map<string, number>();
  dirty = new Set<string>();
  private readonly skippedLarge = new Set<string>();
  resolvedLinks: LinkCounts = {};
  unresolvedLinks: LinkCounts = {};
  unresolvedSources = 0;
  /**
   * Each note → the notes whose links lead to it, in the order they were resolved. Plain lists:
   * a map per note cost about 60 MB over 10,000 notes; the counts are in `resolvedLinks`.
   */
  backlinks = new Map<string, string[]>();
  resolvedPaths = new Set<string>();
  resolutionDirty = new Set<string>();
  resolutionStamps = new Map<string, FileStat>();
  priorityPath: string | null = null;
  indexProgress: IndexProgress = { active: false, done: 0, total: 0 };
  parsedSinceRestore = 0;
  parseFile?: (path: string, text: string) => Promise<NoteParse> | NoteParse;
  /** Whether `parseFile` runs off the main thread, so a group's parses may be asked for at once. */
  parseAhead?: () => boolean;
  /** Each parse kept: its record (read lazily when the worker sent it packed), terms and stored form. */
  onParsed?: (path: string, text: string, parse: NoteParse) => void;
  lightMode = false;

  private vault: Vault | null = null;
  private unbind: (() => void)[] = [];
  private aliasIndex: Map<string, string[]> | null = null;
  private blockMemo = new Map<string, { src: string; line: number }[]>();
  /** Per note asked about: each linking note's first link to it (found when first asked). */
  private backlinkMemo = new Map<string, Map<string, LinkEntry | null>>();
  private listeners = new Map<CacheEvent, Set<(data?: unknown) => void>>();
  private flushTimer: ReturnType<typeof setTimeout> | null = null;
  private flushing = false;
  private awaitingRestore = true;
  private suspended = false;
  private epoch = 0;
  private abort: AbortSignal | null = null;
  private retryPaths = new Set<string>();
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private lastProgressAt = 0;
  private last = { path: '', size: 0, at: 0 };

  constructor(readonly activity = new ActivityGate()) {}

  /** A record table whose packed records that do not read back are parsed again. */
  private records(): RecordMap {
    const map = new RecordMap();
    map.onBroken = (path) => {
      if (this.cache !== map) return;
      this.stamps.delete(path);
      this.dirty.add(path);
      this.scheduleFlush();
    };
    return map;
  }

  // ---- events ----

  on(event: CacheEvent, listener: (data?: unknown) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, set = new Set());
    set.add(listener);
    return () => set.delete(listener);
  }

  trigger(event: CacheEvent, data?: unknown): void {
    for (const listener of this.listeners.get(event) ?? []) listener(data);
  }

  /**
   * Tells `resolved`, then `changed`, with each listener in a task of its own: on a large
   * index the panels' readers would otherwise add up to one long task.
   */
  async announceResolved(): Promise<void> {
    for (const event of ['resolved', 'changed'] as const) {
      for (const listener of [...this.listeners.get(event) ?? []]) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        if (this.listeners.get(event)?.has(listener)) listener();
      }
    }
  }

  // ---- binding and change notices ----

  bindVault(vault: Vault): void {
    for (const off of this.unbind) off();
    this.vault = vault;
    this.unbind = [
      vault.on('create', (f) => this.onCreate(f)),
      vault.on('modify', (f) => this.onModify(f)),
      vault.on('delete', (f) => this.onDelete(f.path)),
      vault.on('rename', (f, old) => this.onRename(f, old!)),
    ];
  }

  private bump(path: string): void {
    this.revisions.set(path, (this.revisions.get(path) ?? 0) + 1);
  }

  private onCreate(file: VaultFile): void {
    if (this.suspended) return;
    if (isNoteFile(file)) {
      this.bump(file.path);
      this.dirty.add(file.path);
      this.scheduleFlush();
    }
    this.queueRetry(file.path);
  }

  private onModify(file: VaultFile): void {
    if (this.suspended || !isNoteFile(file)) return;
    this.bump(file.path);
    this.stamps.delete(file.path);
    this.dirty.add(file.path);
    this.scheduleFlush();
  }

  private onDelete(path: string): void {
    if (this.suspended) return;
    this.forget(path);
    this.scheduleFlush();
  }

  private onRename(file: VaultFile, oldPath: string): void {
    if (this.suspended) return;
    this.forget(oldPath);
    if (isNoteFile(file)) {
      this.bump(file.path);
      this.dirty.add(file.path);
    }
    this.queueRetry(file.path);
    this.scheduleFlush();
  }

  /** Whether a note is over INDEX_MAX_NOTE_BYTES; said once per note and size in the log. */
  private tooLargeToIndex(file: VaultFile): boolean {
    if (file.stat.size <= INDEX_MAX_NOTE_BYTES) return false;
    const said = `${file.path}\n${file.stat.size}`;
    if (!this.skippedLarge.has(said)) {
      this.skippedLarge.add(said);
      console.info(`[index] skipped ${file.path}: ${file.stat.size} bytes, over the ${INDEX_MAX_NOTE_BYTES}-byte limit for indexed notes`);
    }
    return true;
  }

  /** Drops a note gone from the workspace and points its incoming links elsewhere. */
  private forget(path: string): void {
    const sources = [...(this.backlinks.get(path) ?? [])];
    this.cache.delete(path);
    this.stamps.delete(path);
    this.applyLinks(path);
    this.dirty.delete(path);
    this.revisions.delete(path);
    this.aliasIndex = null;
    for (const src of sources) if (src !== path) this.applyLinks(src);
  }

  /** Forgets restored notes the catalogue no longer lists (deleted while the program was closed). */
  pruneMissing(): void {
    const vault = this.vault;
    if (!vault) return;
    const gone = this.paths.filter((path) => !vault.getFile(path));
    for (const path of gone) this.forget(path);
    if (gone.length) { this.trigger('resolved'); this.trigger('changed'); }
  }

  private queueRetry(path: string): void {
    if (this.unresolvedSources === 0) return;
    this.retryPaths.add(path);
    if (this.retryTimer) return;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      const paths = [...this.retryPaths];
      this.retryPaths.clear();
      this.retryUnresolved(paths);
    }, RETRY_DELAY);
  }

  private retryUnresolved(paths: readonly string[]): void {
    const stem = (p: string) => p.slice(p.lastIndexOf('/') + 1).replace(/\.md$/i, '').toLowerCase();
    const names = new Set(paths.map(stem));
    const exact = new Set(paths);
    let changed = false;
    for (const [src, targets] of Object.entries(this.unresolvedLinks)) {
      if (Object.keys(targets).some((t) => exact.has(t) || names.has(stem(t)))) {
        this.applyLinks(src);
        changed = true;
      }
    }
    if (changed) { this.trigger('resolved'); this.trigger('changed'); }
  }

  // ---- queries ----

  getFileCache(file: string | VaultFile | null | undefined): NoteMetadata {
    const path = typeof file === 'string' ? normalizeVaultPath(file) : file?.path;
    return (path && this.cache.get(path)) || emptyRecord();
  }

  get paths(): string[] { return [...this.cache.keys()]; }

  /** The note's tags, without reading a record restored packed. */
  tagsOf(path: string): readonly string[] { return this.cache.summary(normalizeVaultPath(path))?.tags ?? []; }
  get hasUnresolvedLinks(): boolean { return this.unresolvedSources > 0; }
  get indexing() {
    return { ...this.indexProgress, lastPath: this.last.path, lastSize: this.last.size, lastAt: this.last.at };
  }

  /** Every file of the bound catalogue in tree order; null before one is bound. */
  filePaths(): string[] | null {
    return this.vault ? this.vault.getFiles().map((file) => file.path) : null;
  }

  /** The file a link from `sourcePath` leads to: path with folder walk, stem, alias. */
  getFirstLinkpathDest(linkPath: string, sourcePath: string): VaultFile | null {
    const vault = this.vault;
    if (!vault) return null;
    const path = linkPathOf(linkPath);
    if (!path) return null;
    const folder = sourcePath.includes('/') ? sourcePath.slice(0, sourcePath.lastIndexOf('/')) : '';
    for (const candidate of [path, `${path}.md`]) {
      if (candidate.startsWith('/')) {
        const hit = vault.getFile(candidate.slice(1));
        if (hit) return hit;
        continue;
      }
      for (let dir: string | null = folder; dir !== null; dir = dir ? (dir.includes('/') ? dir.slice(0, dir.lastIndexOf('/')) : '') : null) {
        const hit = vault.getFile(collapseDots(dir ? `${dir}/${candidate}` : candidate));
        if (hit) return hit;
      }
    }
    const segment = path.slice(path.lastIndexOf('/') + 1);
    const dot = segment.lastIndexOf('.');
    if (dot > 0 && knownExtension(segment.slice(dot + 1))) {
      return vault.getFileByStem(segment.slice(0, dot), segment.slice(dot + 1));
    }
    const byStem = vault.getFileByStem(segment);
    if (byStem) return byStem;
    for (const notePath of this.aliases_().get(path.trim().toLowerCase()) ?? []) {
      const file = vault.getFile(notePath);
      if (file) return file;
    }
    return null;
  }

  private aliases_(): Map<string, string[]> {
    if (this.aliasIndex) return this.aliasIndex;
    const index = new Map<string, string[]>();
    for (const path of this.cache.keys()) {
      for (const alias of this.cache.summary(path)?.aliases ?? []) {
        const list = index.get(alias.toLowerCase());
        if (!list) index.set(alias.toLowerCase(), [path]);
        else if (!list.includes(path)) list.push(path);
      }
    }
    return this.aliasIndex = index;
  }

  get aliases(): { alias: string; path: string }[] {
    return [...this.aliases_()].flatMap(([alias, paths]) => paths.map((path) => ({ alias, path })));
  }

  /** The notes linking to `path`, each with its first link there and how many it holds. */
  getBacklinks(path: string): { source: string; link: LinkEntry | null; count: number }[] {
    const target = normalizeVaultPath(path);
    const out: { source: string; link: LinkEntry | null; count: number }[] = [];
    let memo = this.backlinkMemo.get(target);
    for (const source of this.backlinks.get(target) ?? []) {
      if (hiddenPath(source)) continue;
      if (!memo) this.backlinkMemo.set(target, memo = new Map());
      let link = memo.get(source);
      if (link === undefined) {
        link = this.linksOf(source).find((l) => this.getFirstLinkpathDest(l.link, source)?.path === target) ?? null;
        memo.set(source, link);
      }
      out.push({ source, link, count: this.resolvedLinks[source]?.[target] ?? 1 });
    }
    return out;
  }

  getOutgoing(path: string): { path: string; count: number }[] {
    return Object.entries(this.resolvedLinks[normalizeVaultPath(path)] ?? {}).map(([p, count]) => ({ path: p, count }));
  }

  blockBacklinks(notePath: string, id: string): { src: string; line: number }[] {
    const key = `${notePath}\0${id}`;
    const memo = this.blockMemo.get(key);
    if (memo) return memo;
    const found: { src: string; line: number }[] = [];
    for (const src of this.backlinks.get(notePath) ?? []) {
      for (const link of this.linksOf(src)) {
        const hash = link.link.indexOf('#');
        if (hash < 0 || link.link.slice(hash) !== `#^${id}`) continue;
        if (this.getFirstLinkpathDest(link.link, src)?.path === notePath) found.push({ src, line: link.line });
      }
    }
    this.blockMemo.set(key, found);
    return found;
  }

  /**
   * The blocks a "[[note#^" completion offers: the note a link path leads to from `sourcePath`,
   * read now, filtered by `query`. Empty when the link leads nowhere or not to a note.
   */
  async blockCandidates(linkPath: string, sourcePath: string, query = '', max?: number): Promise<BlockCandidate[]> {
    const target = this.getFirstLinkpathDest(linkPath, sourcePath);
    if (!target || !isNoteFile(target) || !this.vault) return [];
    try {
      return blockCandidates(await this.vault.read(target), query, max);
    } catch {
      return [];
    }
  }

  private linksOf(path: string): LinkEntry[] {
    const r = this.cache.get(path);
    return r ? recordLinks(r) : [];
  }

  /**
   * What the link tables read of a note: the targets a fresh packed record came with, else its
   * links; nothing when the note has no record (or its packed record does not read back).
   */
  private targetsOf(path: string): readonly LinkTarget[] | null {
    const fresh = this.cache.linkTargets(path);
    if (fresh) return fresh;
    const record = this.cache.get(path);
    return record ? recordLinks(record) : null;
  }

  // ---- link tables ----

  /** Replaces a note's contribution to the link tables with what its current record says. */
  applyLinks(path: string): void {
    for (const target of Object.keys(this.resolvedLinks[path] ?? {})) {
      const back = this.backlinks.get(target);
      const at = back ? back.indexOf(path) : -1;
      if (at >= 0) back!.splice(at, 1);
      if (back && !back.length) this.backlinks.delete(target);
    }
    delete this.resolvedLinks[path];
    if (this.unresolvedLinks[path]) { delete this.unresolvedLinks[path]; this.unresolvedSources--; }
    this.blockMemo.clear();
    this.backlinkMemo.clear();
    this.resolvedPaths.delete(path);
    // Dropped or replaced, the note's stored resolution is rewritten either way.
    this.resolutionDirty.add(path);
    const targets = this.targetsOf(path);
    if (!targets) { this.resolutionStamps.delete(path); return; }
    const resolved: Record<string, number> = {};
    const unresolved: Record<string, number> = {};
    for (const link of targets) {
      const target = this.getFirstLinkpathDest(link.link, path);
      if (target) {
        const count = resolved[target.path] = (resolved[target.path] ?? 0) + 1;
        if (count > 1) continue;
        const back = this.backlinks.get(target.path);
        if (back) back.push(path); else this.backlinks.set(target.path, [path]);
      } else if (link.linkPath) {
        unresolved[link.linkPath] = (unresolved[link.linkPath] ?? 0) + 1;
      }
    }
    if (Object.keys(resolved).length) this.resolvedLinks[path] = resolved;
    if (Object.keys(unresolved).length) { this.unresolvedLinks[path] = unresolved; this.unresolvedSources++; }
    this.resolvedPaths.add(path);
    const stamp = this.stamps.get(path);
    if (stamp) this.resolutionStamps.set(path, { ...stamp }); else this.resolutionStamps.delete(path);
  }

  private resetResolution(): void {
    this.resolvedLinks = {};
    this.unresolvedLinks = {};
    this.unresolvedSources = 0;
    this.backlinks.clear();
    this.resolvedPaths.clear();
    this.blockMemo.clear();
    this.backlinkMemo.clear();
  }

  // ---- flushing ----

  scheduleFlush(): void {
    if (this.flushTimer) return;
    this.flushTimer = setTimeout(() => { this.flushTimer = null; void this.flush(); }, FLUSH_DELAY);
  }

  private emitProgress(force = false): void {
    const now = performance.now();
    if (!force && now - this.lastProgressAt < PROGRESS_INTERVAL) return;
    this.lastProgressAt = now;
    this.trigger('index-progress', { ...this.indexProgress });
  }

  /** Parses the dirty notes in slices, then resolves their links. */
  async flush(): Promise<void> {
    const vault = this.vault;
    if (!vault || this.awaitingRestore || vault.refreshing || this.flushing) { this.scheduleFlush(); return; }
    this.flushing = true;
    const epoch = this.epoch;
    const aborted = () => this.epoch !== epoch || !!this.abort?.aborted;
    try {
      const queue: { file: VaultFile; revision: number }[] = [];
      let processed = false;
      const paths = [...this.dirty];
      this.dirty.clear();
      for (const path of paths) {
        if (!isNotePath(path)) continue;
        const file = vault.getFile(path);
        if (!file) { this.forget(path); processed = true; continue; }
        if (this.tooLargeToIndex(file)) { this.forget(path); processed = true; continue; }
        const stamp = this.stamps.get(path);
        if (stamp && stamp.mtime === file.stat.mtime && stamp.size === file.stat.size && this.hasCompleteRecord(path)) continue;
        queue.push({ file, revision: this.revisions.get(path) ?? 0 });
      }
      const first = queue.findIndex((q) => q.file.path === this.priorityPath);
      if (first > 0) queue.unshift(...queue.splice(first, 1));
      const report = queue.length >= 10;
      this.indexProgress = { active: true, done: 0, total: queue.length };
      if (report) this.emitProgress(true);
      // Slices of main-thread work end by time: the parses themselves run in the workers, so a
      // slice holds only the hand-over of their results (light mode: small frame-bound slices).
      const slicer = this.lightMode ? new TimeSlicer(8, 6) : new TimeSlicer(PARSE_SLICE_ITEMS, SLICE_MS, undefined, 'task');
      // Off the main thread, a group's parses are all asked for as soon as its texts are read,
      // so the worker never waits for the loop below; here they are asked for one by one.
      const parseFile = this.parseFile;
      const ahead = queue.length > 0 && !!parseFile && !!this.parseAhead?.();
      const readGroup = (g: number) => {
        const group = queue.slice(g, g + READ_GROUP);
        return vault.readMany(group.map((q) => q.file.path)).then((texts) => ({
          texts,
          parses: ahead ? texts.map((text, k) => (text == null ? null : settle(parseFile!(group[k].file.path, text)))) : null,
        }));
      };
      // A few groups are read ahead, each through one native call, so reads, parses and this
      // loop overlap.
      const reads: ReturnType<typeof readGroup>[] = [];
      let nextRead = 0;
      const fill = () => {
        while (reads.length < READ_AHEAD && nextRead < queue.length) { reads.push(readGroup(nextRead)); nextRead += READ_GROUP; }
      };
      fill();
      for (let g = 0; g < queue.length && !aborted(); g += READ_GROUP) {
        const { texts, parses } = await reads.shift()!;
        fill();
        for (let k = 0; k < READ_GROUP && g + k < queue.length; k++) {
          if (aborted()) break;
          const { file, revision } = queue[g + k];
          const text = texts[k];
          processed = true;
          await this.activity.waitForIdle();
          if (slicer.shouldPause()) await slicer.pause();
          if (text === null || text === undefined) { this.indexProgress.done++; continue; }
          if ((this.revisions.get(file.path) ?? 0) !== revision) { this.dirty.add(file.path); continue; }
          try {
            const early = parses?.[k];
            const result = early ? unsettle(await early) : parseFile ? await parseFile(file.path, text) : parseNote(file.path, text);
            if ((this.revisions.get(file.path) ?? 0) !== revision) { this.dirty.add(file.path); continue; }
            // A record the workers also deflated stays packed (as a restore keeps it), with its
            // summary and link targets beside it; the active note's is kept as objects.
            if (result.packed && result.summary && result.targets && file.path !== this.priorityPath) {
              this.cache.put(file.path, result.packed, result.summary, result.targets);
            } else {
              this.cache.set(file.path, result.cache);
            }
            this.stamps.set(file.path, { ...file.stat });
            this.parsedSinceRestore++;
            this.last = { path: file.path, size: text.length, at: Date.now() };
            this.onParsed?.(file.path, text, result);
          } catch {
            // One note that fails to parse keeps its old record.
          }
          this.indexProgress.done++;
          if (report) this.emitProgress();
        }
      }
      if (aborted()) return;
      if (processed) {
        this.aliasIndex = null;
        const linkSlicer = this.lightMode ? new TimeSlicer(15, 4, undefined, 'task') : new TimeSlicer(LINK_SLICE_ITEMS, SLICE_MS, undefined, 'task');
        for (const { file } of queue) {
          this.applyLinks(file.path);
          this.cache.dropLinkTargets(file.path);
          if (linkSlicer.shouldPause()) await linkSlicer.pause();
        }
        await this.announceResolved();
      }
    } finally {
      // Targets of a pass cut short go too: a later pass reads their records.
      this.cache.dropLinkTargets();
      this.flushing = false;
      this.indexProgress = { ...this.indexProgress, active: false };
      if (this.epoch === epoch) this.emitProgress(true);
      if (this.dirty.size && !this.abort?.aborted) this.scheduleFlush();
    }
  }

  /** A packed record comes from the current extraction (the store's version says so). */
  private hasCompleteRecord(path: string): boolean {
    if (this.cache.isPacked(path)) return true;
    const record = this.cache.get(path);
    return !!record && isCompleteRecord(record);
  }

  // ---- restore and lifecycle ----

  restore(records: readonly StoredRecord[]): void {
    this.cache.clear();
    this.stamps.clear();
    this.resetResolution();
    this.resolutionStamps.clear();
    this.resolutionDirty.clear();
    this.aliasIndex = null;
    this.parsedSinceRestore = 0;
    for (const r of records) {
      if (!isNotePath(r.path) || hiddenPath(r.path)) continue;
      this.cache.put(r.path, r.cache, storedSummary(r.summary));
      this.stamps.set(r.path, { mtime: r.mtime, size: r.size });
      if (typeof r.cache === 'object' && !(r.cache instanceof Uint8Array) && !isCompleteRecord(r.cache)) this.dirty.add(r.path);
    }
  }

  restoreResolutions(records: readonly StoredResolution[]): number {
    let reused = 0;
    for (const r of records) {
      const stamp = this.stamps.get(r.path);
      if (!this.cache.has(r.path) || !stamp || stamp.mtime !== r.mtime || stamp.size !== r.size) continue;
      // The stored tables are fresh objects of this restore: kept as they are, not copied.
      let targets = 0;
      for (const target in r.resolved) {
        targets++;
        const back = this.backlinks.get(target);
        if (back) back.push(r.path); else this.backlinks.set(target, [r.path]);
      }
      if (targets) this.resolvedLinks[r.path] = r.resolved;
      for (const _ in r.unresolved) { this.unresolvedLinks[r.path] = r.unresolved; this.unresolvedSources++; break; }
      this.resolvedPaths.add(r.path);
      this.resolutionStamps.set(r.path, stamp);
      reused++;
    }
    return reused;
  }

  pathsNeedingResolution(paths: readonly string[] = this.paths): string[] {
    return paths.filter((p) => this.cache.has(p) && !this.resolvedPaths.has(p));
  }

  /** The notes whose resolution changed or went since the last call. */
  drainResolutionDirty(): string[] {
    const out = [...this.resolutionDirty];
    this.resolutionDirty.clear();
    return out;
  }

  /** The resolutions worth storing (resolved from the note as it is now) of the paths `keep` accepts. */
  storedResolutions(keep: (path: string) => boolean = () => true): StoredResolution[] {
    const out: StoredResolution[] = [];
    for (const path of this.resolvedPaths) {
      if (!keep(path)) continue;
      const stamp = this.stamps.get(path);
      const at = this.resolutionStamps.get(path);
      if (!stamp || !at || stamp.mtime !== at.mtime || stamp.size !== at.size) continue;
      out.push({ path, ...stamp, resolved: this.resolvedLinks[path] ?? {}, unresolved: this.unresolvedLinks[path] ?? {} });
    }
    return out;
  }

  async rebuildResolutionAsync(paths?: readonly string[]): Promise<void> {
    if (!paths) this.resetResolution();
    const slicer = this.lightMode ? new TimeSlicer(20, 4, undefined, 'task') : new TimeSlicer(LINK_SLICE_ITEMS, SLICE_MS, undefined, 'task');
    for (const path of paths ?? this.paths) {
      await this.activity.waitForIdle();
      this.applyLinks(path);
      if (slicer.shouldPause()) await slicer.pause();
    }
    // The tables' readers run in tasks of their own, not after the last slice.
    await this.announceResolved();
  }

  finishRestore(): void {
    this.awaitingRestore = false;
    if (this.dirty.size) this.scheduleFlush();
  }

  resetForWorkspaceSwitch(): void {
    this.dirty.clear();
    this.revisions.clear();
    this.epoch++;
    if (this.flushTimer) { clearTimeout(this.flushTimer); this.flushTimer = null; }
  }

  suspendParse(): void { this.suspended = true; this.dirty.clear(); }

  resumeParse(): void {
    this.suspended = false;
    for (const file of this.vault?.getMarkdownFiles() ?? []) { this.bump(file.path); this.dirty.add(file.path); }
    this.scheduleFlush();
  }

  prioritize(path: string | null): void { this.priorityPath = path; }

  setIndexAbort(signal: AbortSignal): void { this.abort = signal; this.epoch++; }

  /** Ends the abort signal's reign once its task is over, so later flushes run again. */
  clearIndexAbort(): void { this.abort = null; }

  /** Reads and parses every note again, then replaces the cache and resolves all links. */
  async reindex(): Promise<void> {
    const vault = this.vault;
    if (!vault) return;
    const epoch = this.epoch;
    const files = vault.getMarkdownFiles();
    const records = this.records();
    const stamps = new Map<string, FileStat>();
    const slicer = this.lightMode ? new TimeSlicer(8, 6) : new TimeSlicer(60, 40);
    this.indexProgress = { active: true, done: 0, total: files.length };
    this.emitProgress(true);
    for (const file of files) {
      if (this.epoch !== epoch || this.abort?.aborted) return;
      await this.activity.waitForIdle();
      if (slicer.shouldPause()) await slicer.pause();
      const revision = this.revisions.get(file.path) ?? 0;
      if (this.tooLargeToIndex(file)) { this.indexProgress.done++; continue; }
      try {
        const text = await vault.read(file);
        const result = this.parseFile ? await this.parseFile(file.path, text) : undefined;
        if ((this.revisions.get(file.path) ?? 0) !== revision) { this.dirty.add(file.path); continue; }
        records.set(file.path, result?.cache ?? extractMetadata(text));
        stamps.set(file.path, { ...file.stat });
      } catch { /* the note is left out */ }
      this.indexProgress.done++;
      this.emitProgress();
    }
    this.cache = records;
    this.stamps = stamps;
    this.aliasIndex = null;
    await this.rebuildResolutionAsync();
    this.indexProgress = { ...this.indexProgress, active: false };
    this.emitProgress(true);
  }
}

type Settled<T> = { ok: true; value: T } | { ok: false; error: unknown };

/** A promise that never rejects (started early, it may be awaited late or never). */
function settle<T>(work: Promise<T> | T): Promise<Settled<T>> {
  return Promise.resolve(work).then((value) => ({ ok: true as const, value }), (error: unknown) => ({ ok: false as const, error }));
}

function unsettle<T>(settled: Settled<T>): T {
  if (!settled.ok) throw settled.error;
  return settled.value;
}

function knownExtension(ext: string): boolean { return KNOWN_EXTENSIONS.has(`.${ext.toLowerCase()}`); }

/** A relative path with its ".." segments applied ("a/../b" is "b"); one that climbs above the root stays as written. */
export function collapseDots(path: string): string {
  if (!path.includes('..')) return path;
  const out: string[] = [];
  for (const segment of path.split('/')) {
    if (segment === '..') {
      if (!out.length) return path;
      out.pop();
    } else if (segment && segment !== '.') out.push(segment);
  }
  return out.join('/');
}
