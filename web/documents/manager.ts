// The documents open in the window: their texts as edited and as last read or written, where
// they live, and their view state. Reads and writes go through the workspace interface or,
// for files outside every workspace, through the desktop file access. The open tabs and
// their unsaved drafts are kept in the session record (session.ts) and read back at start-up.
import { ensureHandlePermission, loadFolderHandles, FolderHandleWorkspace, type DirectoryHandleLike, type FileHandleLike } from '../workspace';
import { pairText } from '../i18n/texts';
import { kv } from '../workspace';
import { LibraryWorkspace } from '../workspace';
import { platformFlags } from '../platform/flags';
import type { Workspace } from '../workspace';
import { DocumentHistory, historyKey } from './history';
import type { DesktopFS, DocumentStore, ScrollAnchor } from './host';
import { restoreLineEndings, splitLineEndings } from './line-endings';
import { locationKey, locationName, sameLocation, type DocLocation, type PathRules } from './location';
import { DocumentSession, sessionEntry, type SceneRecord, type SessionEntry, type SessionRecord } from './session';
import { LIBRARY_ID } from '../workspace';

export const REFRESH_INDEXES_EVENT = 'velk:refresh-indexes';
const POSITION_LIMIT = 200;
const UNTITLED_NAME_LIMIT = 80;

export const DOC_ERRORS = {
  folderNotOpen: 'The folder for this document is not open.',
  noDesktopAccess: 'Desktop file access is unavailable.',
  writeDenied: 'Permission to write the file was denied.',
  untitled: 'Choose where to save this document first.',
  attachment: 'Attachments are not saved as text.',
  notText: 'This file is not a text file; it is never written.',
} as const;

/** Notes larger than this are not opened in the editor: it would hold the page for minutes. */
export const EDITOR_MAX_BYTES = 16 * 1024 * 1024;

/** A note too large for the editor; `absolutePath` is set where the system can open it instead. */
export class NoteTooLargeError extends Error {
  constructor(
    readonly noteName: string,
    readonly size: number,
    readonly absolutePath: string | null,
  ) {
    const mb = Math.round(size / (1024 * 1024));
    super(`“${noteName}” is too large to open in the editor (${mb} MB; the limit is 16 MB). Open it with another program instead.`);
  }

  /** The message in the interface language. */
  get text(): string {
    const mb = Math.round(this.size / (1024 * 1024));
    return pairText(`「${this.noteName}」太大（${mb} MB，上限 16 MB），无法在编辑器中打开，请用其他程序打开。`, this.message);
  }
}

export interface OpenDocument {
  id: string;
  name: string;
  location: DocLocation;
  /** The text as last read from or written to disk (LF endings, no byte-order mark). */
  savedText: string;
  /** The current text, same normalisation. */
  text: string;
  bom: boolean;
  crlf: boolean;
  /** The encoding the reader reported ("UTF-8", "UTF-16LE", "UTF-16BE", "GBK"). */
  encoding?: string;
  /** The file's time last seen: a different time on disk means another program changed it. */
  diskMtime?: number;
  /**
   * The file's time when `savedText` was read or written. Keeping one's version after an
   * outside change moves `diskMtime` on but not this: a save to a shared file is checked
   * against it, so it never replaces text the user has not seen.
   */
  baseMtime?: number;
  loaded: boolean;
  /** Restored from the session, not read yet. */
  lazy?: boolean;
  /** A browser file or folder handle whose permission must be granted again. */
  pendingPermission?: boolean;
  /** Never persisted, never dirty. */
  transient?: boolean;
  cursorPos?: number;
  scrollTop?: number;
  scrollAnchor?: ScrollAnchor;
  touchedAt?: number;
  /** Bit mask of the split panes that show the document; absent means 1. */
  panes?: number;
  /** Editor state shown, and one per pane index (built by the editor; never persisted). */
  state?: unknown;
  states?: Record<number, unknown>;
  readonlyMarked?: boolean;
  /**
   * Another program deleted (or moved away) the file while the document was open; the text
   * stays in the editor. Cleared when the file is read, written or found again, and when
   * the document follows a rename. Never persisted.
   */
  deletedOnDisk?: boolean;
  /** The file is not text: shown read-only, never written (set by every read). */
  binary?: boolean;
}

export interface RememberedPosition {
  cursorPos?: number;
  scrollTop?: number;
  scrollAnchor?: ScrollAnchor;
}

export interface RawRead {
  raw: string;
  encoding?: string;
  mtime?: number;
  /** The reader found bytes that are not text. */
  binary?: boolean;
}

export interface DocumentManagerOptions {
  /** Where the session record lives; the browser database's `kv` by default. */
  store?: Pick<DocumentStore, 'get' | 'set'>;
  /** The built-in library workspace, registered from the start. */
  library?: Workspace;
  /** How desktop paths compare; without case only on Windows by default. */
  pathRules?: PathRules;
  /** Receives `velk:refresh-indexes` after a workspace save; the page's window by default. */
  events?: EventTarget;
  /** Remembered browser folders, registered at restore. */
  folderHandles?: () => Promise<Array<{ id: string; handle: DirectoryHandleLike }>>;
  /** The cursor of an editor state (`state`) when the document has no `cursorPos`. */
  stateCursor?: (state: unknown) => number | undefined;
  newId?: () => string;
  /** The version history of the documents; kept in the browser database by default. */
  history?: DocumentHistory;
}

function randomId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}-${Math.random().toString(36).slice(2)}`;
}

const finite = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);

// A text of unknown time has no base to check a later save against.
function setBase(doc: OpenDocument, mtime: number | undefined): void {
  if (mtime === undefined) delete doc.baseMtime;
  else doc.baseMtime = mtime;
}

/** A display name for a new untitled document given a wished name; null when nothing usable is left. */
export function cleanUntitledName(name: string): string | null {
  const last = name.split(/[\\/]/).pop() ?? '';
  // eslint-disable-next-line no-control-regex
  const cleaned = last.replace(/[\u0000-\u001f\u007f]/g, '').trim().slice(0, UNTITLED_NAME_LIMIT);
  return cleaned || null;
}

async function queryRead(handle: { queryPermission?(d: { mode: 'read' | 'readwrite' }): Promise<PermissionState> }): Promise<boolean> {
  if (typeof handle.queryPermission !== 'function') return true;
  try {
    return (await handle.queryPermission({ mode: 'read' })) === 'granted';
  } catch {
    return false;
  }
}

export class DocumentManager {
  /** Open documents in tab order. */
  docs: OpenDocument[] = [];
  activeId: string | null = null;
  readonly workspaces = new Map<string, Workspace>();
  currentWorkspaceId: string | null = null;
  /** Desktop file access; installed by the desktop start-up, null elsewhere. */
  desktopFS: DesktopFS | null = null;
  readonly positions = new Map<string, RememberedPosition>();
  untitledCounter = 0;
  /** Ids of documents being written, with the number of writes in flight. */
  readonly saving = new Map<string, number>();
  readonly loading = new Map<string, Promise<void>>();
  readonly encodingNotified = new Set<string>();
  restoring = false;
  /** Settles when the background existence checks of the last restore are done. */
  backgroundChecks: Promise<void> = Promise.resolve();

  onLazyPruned: ((doc: OpenDocument) => void) | null = null;
  onDocsListed: (() => void) | null = null;
  onEncodingDetected: ((doc: OpenDocument, encoding: string) => void) | null = null;
  /** A read found a file that is not text; the document is read-only from now on. */
  onNotText: ((doc: OpenDocument) => void) | null = null;
  /** A save failed; the text stays in the document and in the session as a draft. */
  onSaveFailed: ((doc: OpenDocument, error: unknown) => void) | null = null;
  /** The session record: written 400 ms after a change, read back by `restore`. */
  readonly session: DocumentSession;
  readonly history: DocumentHistory;

  private readonly pathRules: PathRules;
  private readonly events: EventTarget | null;
  private readonly folderHandles: () => Promise<Array<{ id: string; handle: DirectoryHandleLike }>>;
  private readonly stateCursor: (state: unknown) => number | undefined;
  private readonly newId: () => string;

  constructor(options: DocumentManagerOptions = {}) {
    this.session = new DocumentSession({
      store: options.store ?? kv,
      snapshot: () => ({ activeId: this.activeId, workspaceId: this.currentWorkspaceId, docs: this.sessionEntries() }),
    });
    this.pathRules = options.pathRules ?? { caseInsensitive: platformFlags().isWindows };
    this.events = options.events ?? (typeof window !== 'undefined' ? window : null);
    this.folderHandles = options.folderHandles ?? (() => loadFolderHandles());
    this.stateCursor = options.stateCursor ?? (() => undefined);
    this.newId = options.newId ?? randomId;
    this.history = options.history ?? new DocumentHistory();
    const library = options.library ?? new LibraryWorkspace();
    this.workspaces.set(library.id, library);
  }

  // ---- queries ----

  get active(): OpenDocument | null {
    return this.docs.find((doc) => doc.id === this.activeId) ?? null;
  }

  isDirty(doc: OpenDocument): boolean {
    if (doc.transient) return false;
    return doc.text !== doc.savedText || (doc.location.kind === 'untitled' && doc.text !== '');
  }

  workspaceOf(doc: OpenDocument): Workspace | null {
    return doc.location.kind === 'workspace' ? (this.workspaces.get(doc.location.workspaceId) ?? null) : null;
  }

  findOpen(location: DocLocation): OpenDocument | null {
    return this.docs.find((doc) => sameLocation(doc.location, location, this.pathRules)) ?? null;
  }

  keyOf(location: DocLocation): string | null {
    return locationKey(location, this.pathRules);
  }

  // ---- making documents ----

  private blank(location: DocLocation, name: string): OpenDocument {
    return { id: this.newId(), name, location, savedText: '', text: '', bom: false, crlf: false, loaded: false };
  }

  createUntitled(text = '', name?: string, options: { transient?: boolean } = {}): OpenDocument {
    this.untitledCounter++;
    const given = name === undefined ? null : cleanUntitledName(name);
    const doc = this.blank({ kind: 'untitled' }, given ?? `Untitled-${this.untitledCounter}`);
    doc.text = text;
    doc.loaded = true;
    if (options.transient) doc.transient = true;
    this.docs.push(doc);
    if (!options.transient) this.schedulePersist();
    return doc;
  }

  /** The open document at the location, else a new one read from it (a failed read adds nothing). */
  async openLocation(location: DocLocation): Promise<OpenDocument> {
    const open = this.findOpen(location);
    if (open) return open;
    const doc = this.blank(location, locationName(location));
    const key = this.keyOf(location);
    const remembered = key ? this.positions.get(key) : undefined;
    if (remembered) Object.assign(doc, remembered);
    if (location.kind === 'attachment') doc.loaded = true;
    else await this.load(doc);
    // Another call may have opened the same location while this one was reading.
    const raced = this.findOpen(location);
    if (raced) return raced;
    this.docs.push(doc);
    this.schedulePersist();
    return doc;
  }

  // ---- reading ----

  async readRaw(location: DocLocation): Promise<RawRead> {
    switch (location.kind) {
      case 'workspace':
      case 'attachment': {
        const workspace = this.workspaces.get(location.workspaceId);
        if (!workspace) throw new Error(DOC_ERRORS.folderNotOpen);
        const size = finite((await workspace.stat(location.path).catch(() => null))?.size);
        if (location.kind === 'workspace' && size !== undefined && size > EDITOR_MAX_BYTES) {
          const root = workspace.root?.replace(/\/+$/, '');
          throw new NoteTooLargeError(locationName(location), size, root ? `${root}/${location.path}` : null);
        }
        const read: { text: string; encoding?: string; mtime?: number; binary?: boolean } = workspace.readDocument
          ? await workspace.readDocument(location.path)
          : { text: await workspace.readText(location.path) };
        // The time of the read itself when the back end answers one: a separate look can
        // see a later version than the text it came with.
        let mtime = finite(read.mtime);
        if (mtime === undefined) {
          try {
            mtime = finite((await workspace.stat(location.path))?.mtime);
          } catch {
            mtime = undefined;
          }
        }
        return { raw: read.text, encoding: read.encoding, mtime, ...(read.binary ? { binary: true } : {}) };
      }
      case 'handle': {
        const file = await location.handle.getFile();
        return { raw: await file.text(), mtime: file.lastModified };
      }
      case 'desktop': {
        const fs = this.desktopFS;
        if (!fs) throw new Error(DOC_ERRORS.noDesktopAccess);
        const size = finite((await fs.stat(location.path).catch(() => null))?.size);
        if (size !== undefined && size > EDITOR_MAX_BYTES) throw new NoteTooLargeError(locationName(location), size, location.path);
        const read = await fs.readDocument(location.path);
        const stat = await fs.stat(location.path).catch(() => null);
        return { raw: read.text, encoding: read.encoding, mtime: finite(stat?.mtime), ...(read.binary ? { binary: true } : {}) };
      }
      case 'untitled':
        return { raw: '' };
    }
  }

  /** Reads the document from its location; concurrent calls share one read. */
  load(doc: OpenDocument): Promise<void> {
    const pending = this.loading.get(doc.id);
    if (pending) return pending;
    const read = (async () => {
      const { raw, encoding, mtime, binary } = await this.readRaw(doc.location);
      const wasBinary = doc.binary === true;
      const split = splitLineEndings(raw);
      doc.savedText = split.text;
      doc.text = split.text;
      doc.bom = split.bom;
      doc.crlf = split.crlf;
      if (encoding) doc.encoding = encoding;
      else delete doc.encoding;
      if (mtime !== undefined) doc.diskMtime = mtime;
      setBase(doc, mtime);
      doc.loaded = true;
      doc.lazy = false;
      doc.pendingPermission = false;
      delete doc.deletedOnDisk;
      delete doc.state;
      delete doc.states;
      if (binary) doc.binary = true;
      else delete doc.binary;
      if (binary && !wasBinary) this.onNotText?.(doc);
      else if (encoding && !this.restoring) this.announceEncoding(doc);
    })().finally(() => this.loading.delete(doc.id));
    this.loading.set(doc.id, read);
    return read;
  }

  /**
   * Reads a document that is not loaded yet; a dirty text it held before (a restored draft)
   * wins over the file's text when the two differ.
   */
  async ensureLoaded(doc: OpenDocument): Promise<void> {
    if (doc.loaded) return;
    const typed = this.isDirty(doc) ? doc.text : null;
    await this.load(doc);
    if (typed !== null && typed !== doc.text) doc.text = typed;
  }

  // A text read in another encoding than UTF-8 is announced once per run: it will be saved
  // as UTF-8.
  private announceEncoding(doc: OpenDocument): void {
    const encoding = doc.encoding;
    if (!encoding || encoding.toLowerCase() === 'utf-8') return;
    const key = this.keyOf(doc.location);
    if (!key || this.encodingNotified.has(key)) return;
    this.encodingNotified.add(key);
    this.onEncodingDetected?.(doc, encoding);
  }

  // ---- writing ----

  async save(doc: OpenDocument): Promise<void> {
    const location = doc.location;
    if (location.kind === 'untitled') throw new Error(DOC_ERRORS.untitled);
    if (location.kind === 'attachment') throw new Error(DOC_ERRORS.attachment);
    // A file that is not text would be replaced by its decoded text: it is never written.
    if (doc.binary) throw new Error(DOC_ERRORS.notText);
    // A restored tab that was never read holds no file text: writing it would empty the file.
    if (!doc.loaded) await this.ensureLoaded(doc);
    const text = doc.text;
    const diskText = restoreLineEndings(doc);
    if (doc.savedText && doc.savedText !== text) await this.history.capture(historyKey(location, doc.id), doc.savedText, 'save');
    if (doc.binary) throw new Error(DOC_ERRORS.notText);
    // A text read in another encoding is never converted without the notice (a tab restored
    // at start-up was read without one).
    this.announceEncoding(doc);
    this.saving.set(doc.id, (this.saving.get(doc.id) ?? 0) + 1);
    let mtime: number | undefined;
    try {
      mtime = await this.writeTo(location, diskText, doc.baseMtime);
    } catch (error) {
      // The text stays in the document; the session keeps it as a draft at once.
      await this.persist().catch(() => undefined);
      this.onSaveFailed?.(doc, error);
      throw error;
    } finally {
      const left = (this.saving.get(doc.id) ?? 1) - 1;
      if (left > 0) this.saving.set(doc.id, left);
      else this.saving.delete(doc.id);
    }
    doc.savedText = text;
    delete doc.deletedOnDisk;
    if (mtime !== undefined) doc.diskMtime = mtime;
    setBase(doc, mtime);
    // The file now holds UTF-8.
    if (doc.encoding) doc.encoding = 'UTF-8';
    this.schedulePersist();
    if (location.kind === 'workspace') this.events?.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
  }

  // Writes the text and answers the file's new modification time when one comes back. A
  // workspace shared with other devices checks the write against `baseMtime`.
  private async writeTo(location: DocLocation, diskText: string, baseMtime: number | undefined): Promise<number | undefined> {
    switch (location.kind) {
      case 'workspace': {
        const workspace = this.workspaces.get(location.workspaceId);
        if (!workspace) throw new Error(DOC_ERRORS.folderNotOpen);
        await workspace.writeText(location.path, diskText, baseMtime === undefined ? undefined : { expectedMtime: baseMtime });
        const stat = await workspace.stat(location.path).catch(() => null);
        return finite(stat?.mtime);
      }
      case 'handle': {
        if (!(await ensureHandlePermission(location.handle, true))) throw new Error(DOC_ERRORS.writeDenied);
        const writable = await location.handle.createWritable();
        await writable.write(new Blob([diskText], { type: 'text/markdown' }));
        await writable.close();
        return (await location.handle.getFile()).lastModified;
      }
      case 'desktop': {
        const fs = this.desktopFS;
        if (!fs) throw new Error(DOC_ERRORS.noDesktopAccess);
        await fs.writeText(location.path, diskText);
        const stat = await fs.stat(location.path).catch(() => null);
        return finite(stat?.mtime);
      }
      default:
        throw new Error(DOC_ERRORS.untitled);
    }
  }

  /** Saves under a new location; when that fails the old location and name come back. */
  async saveTo(doc: OpenDocument, location: DocLocation): Promise<void> {
    if (!doc.loaded) await this.ensureLoaded(doc);
    const previous = { location: doc.location, name: doc.name };
    doc.location = location;
    doc.name = locationName(location);
    try {
      await this.save(doc);
    } catch (error) {
      doc.location = previous.location;
      doc.name = previous.name;
      throw error;
    }
  }

  // ---- the file on disk ----

  private async diskTime(doc: OpenDocument): Promise<number | undefined> {
    const location = doc.location;
    if (location.kind === 'desktop') return finite((await this.desktopFS?.stat(location.path))?.mtime);
    if (location.kind === 'workspace') {
      const workspace = this.workspaces.get(location.workspaceId);
      return finite((await workspace?.stat(location.path))?.mtime);
    }
    if (location.kind === 'handle') return (await location.handle.getFile()).lastModified;
    return undefined;
  }

  /** True when the file on disk has another modification time than the one last seen. */
  async externalChange(doc: OpenDocument): Promise<boolean> {
    const { location } = doc;
    if (doc.diskMtime === undefined || location.kind === 'untitled' || location.kind === 'attachment') return false;
    if (this.saving.has(doc.id)) return false;
    if (location.kind === 'workspace') {
      const workspace = this.workspaces.get(location.workspaceId);
      // The library's times are its own bookkeeping, not a disk's.
      if (!workspace || workspace.id === LIBRARY_ID) return false;
    }
    try {
      const mtime = await this.diskTime(doc);
      if (this.saving.has(doc.id)) return false;
      return mtime !== undefined && mtime !== doc.diskMtime;
    } catch {
      return false;
    }
  }

  /**
   * True when the file of a loaded disk document (desktop, or a workspace other than the
   * built-in library) is gone: its `stat` answers no record. A failed look counts as
   * present; untitled, attachment and browser-handle documents are never "gone" here.
   */
  async fileMissing(doc: OpenDocument): Promise<boolean> {
    const { location } = doc;
    if (!doc.loaded || doc.transient) return false;
    try {
      if (location.kind === 'desktop') return this.desktopFS !== null && (await this.desktopFS.stat(location.path)) === null;
      if (location.kind !== 'workspace') return false;
      const workspace = this.workspaces.get(location.workspaceId);
      if (!workspace || workspace.id === LIBRARY_ID) return false;
      return (await workspace.stat(location.path)) === null;
    } catch {
      return false;
    }
  }

  async syncDiskMtime(doc: OpenDocument): Promise<void> {
    try {
      const mtime = await this.diskTime(doc);
      if (mtime !== undefined) doc.diskMtime = mtime;
    } catch {
      // The old time stays.
    }
  }

  /** Whether the location's file exists (handles always count as present). */
  async locationExists(location: DocLocation): Promise<boolean> {
    switch (location.kind) {
      case 'workspace':
      case 'attachment': {
        const workspace = this.workspaces.get(location.workspaceId);
        return workspace ? workspace.exists(location.path) : false;
      }
      case 'desktop':
        // Without the native file commands nobody can tell: that is not "gone".
        if (!this.desktopFS) throw new Error('desktop files are not reachable from this page');
        return (await this.desktopFS.stat(location.path)) !== null;
      case 'handle':
        return true;
      case 'untitled':
        return false;
    }
  }

  // ---- tabs ----

  /** Told of every document that was closed (transient ones included). */
  readonly closeListeners = new Set<(doc: OpenDocument) => void>();

  /** Removes the document; unsaved text goes into its history first. */
  async close(doc: OpenDocument): Promise<void> {
    const unsaved = doc.loaded && !doc.transient && doc.text !== doc.savedText ? doc.text : null;
    const key = historyKey(doc.location, doc.id);
    this.docs = this.docs.filter((open) => open !== doc);
    if (this.activeId === doc.id) this.activeId = this.docs.length ? this.docs[this.docs.length - 1]!.id : null;
    this.schedulePersist();
    for (const listener of this.closeListeners) listener(doc);
    if (unsaved !== null) await this.history.capture(key, unsaved, 'close');
  }

  deactivate(): void {
    this.activeId = null;
    this.schedulePersist();
  }

  rememberPosition(doc: OpenDocument): void {
    const key = this.keyOf(doc.location);
    if (!key) return;
    this.positions.delete(key);
    this.positions.set(key, { cursorPos: doc.cursorPos, scrollTop: doc.scrollTop, scrollAnchor: doc.scrollAnchor });
    while (this.positions.size > POSITION_LIMIT) this.positions.delete(this.positions.keys().next().value!);
  }

  /** Documents at or below a renamed workspace path follow it. */
  renamed(workspaceId: string, from: string, to: string): void {
    for (const doc of this.docs) {
      const location = doc.location;
      if ((location.kind !== 'workspace' && location.kind !== 'attachment') || location.workspaceId !== workspaceId) continue;
      if (location.path !== from && !location.path.startsWith(`${from}/`)) continue;
      doc.location = { ...location, path: to + location.path.slice(from.length) };
      doc.name = locationName(doc.location);
      delete doc.deletedOnDisk;
    }
    this.schedulePersist();
  }

  /** The first free path among "<stem><ext>", "<stem> 2<ext>", "<stem> 3<ext>", … in the folder. */
  async uniquePath(workspace: Pick<Workspace, 'exists'>, folder: string, fileName: string): Promise<string> {
    const dot = fileName.lastIndexOf('.');
    const hasExt = dot > 0 && dot < fileName.length - 1;
    const stem = (hasExt ? fileName.slice(0, dot) : fileName) || 'Untitled';
    const ext = hasExt ? fileName.slice(dot) : '.md';
    const inFolder = (name: string) => (folder ? `${folder.replace(/\/+$/, '')}/${name}` : name);
    let candidate = inFolder(stem + ext);
    for (let n = 2; await workspace.exists(candidate); n++) candidate = inFolder(`${stem} ${n}${ext}`);
    return candidate;
  }

  // ---- the session record ----

  schedulePersist(): void {
    this.session.schedule();
  }

  /** The session record as it would be written now. */
  sessionRecord(workspaceId: string): SessionRecord {
    return this.session.record(workspaceId);
  }

  /** Writes the session record now; a failed write is reported to `onPersistError` and rethrown. */
  persist(fallbackWorkspaceId = LIBRARY_ID): Promise<void> {
    return this.session.write(fallbackWorkspaceId);
  }

  /** Starts reading the stored session early; `restore` takes this read. */
  prefetchSession(): Promise<unknown> {
    return this.session.prefetch();
  }

  // The open documents as session entries, in tab order.
  private sessionEntries(): SessionEntry[] {
    const entries: SessionEntry[] = [];
    for (const doc of this.docs) {
      if (doc.transient || !(doc.loaded || doc.lazy || doc.pendingPermission)) continue;
      const cursor = doc.cursorPos ?? (doc.state !== undefined ? this.stateCursor(doc.state) : undefined);
      entries.push(sessionEntry(doc, this.isDirty(doc), cursor));
    }
    return entries;
  }

  /**
   * Brings back the stored tabs. Every tab is listed before any file is read; with
   * `deferActiveLoad` (start-up) no file is read at all and existence checks run in the
   * background (`backgroundChecks`).
   */
  async restore(options: { deferActiveLoad?: boolean } = {}): Promise<{ workspaceId: string; scenes: Record<string, SceneRecord> } | null> {
    const record = await this.session.take();
    if (!record) return null;
    this.currentWorkspaceId = record.workspaceId;
    await this.registerFolderHandles();
    this.restoring = true;
    const checks: Array<() => Promise<void>> = [];
    try {
      const restored = this.listRestored(record);
      this.onDocsListed?.();
      for (const { doc, entry } of restored) {
        const isActive = doc.id === this.activeId;
        const check = await this.restoreOne(doc, entry, isActive && !options.deferActiveLoad);
        if (check) checks.push(check);
      }
      if (!this.docs.some((doc) => doc.id === this.activeId)) this.activeId = this.docs.length ? this.docs[this.docs.length - 1]!.id : null;
      this.session.scenes = new Map(Object.entries(record.scenes));
    } finally {
      this.restoring = false;
    }
    this.backgroundChecks = Promise.all(checks.map((check) => check())).then(() => undefined);
    return { workspaceId: record.workspaceId, scenes: record.scenes };
  }

  private async registerFolderHandles(): Promise<void> {
    try {
      for (const { id, handle } of await this.folderHandles()) {
        if (!this.workspaces.has(id)) this.workspaces.set(id, new FolderHandleWorkspace(id, handle));
      }
    } catch (error) {
      console.warn('[session] remembered folders', error);
    }
  }

  // Step one of a restore: a record per usable entry, appended in stored order.
  private listRestored(record: SessionRecord): Array<{ doc: OpenDocument; entry: SessionEntry }> {
    const restored: Array<{ doc: OpenDocument; entry: SessionEntry }> = [];
    // A document opened while the record was read (a note from the command line) stays active.
    const openedMeanwhile = this.docs.some((doc) => doc.id === this.activeId) ? this.activeId : null;
    for (const entry of record.docs) {
      const { location } = entry;
      if ((location.kind === 'workspace' || location.kind === 'attachment') && location.workspaceId !== LIBRARY_ID && !this.workspaces.has(location.workspaceId)) continue;
      if (location.kind === 'untitled' && entry.draft === undefined) continue;
      if (this.docs.some((doc) => doc.id === entry.id)) continue;
      const open = this.findOpen(location);
      if (open) {
        // Never two tabs for one file: a draft the stored tab held goes into the history.
        if (entry.draft !== undefined && entry.draft !== open.text) void this.history.capture(historyKey(location, entry.id), entry.draft, 'close');
        continue;
      }
      const doc: OpenDocument = {
        id: entry.id,
        name: entry.name,
        location,
        savedText: entry.savedText ?? '',
        text: entry.draft ?? '',
        bom: entry.bom,
        crlf: entry.crlf,
        loaded: false,
        ...(entry.cursor !== undefined ? { cursorPos: entry.cursor } : {}),
        ...(entry.scrollTop !== undefined ? { scrollTop: entry.scrollTop } : {}),
        ...(entry.scrollAnchor ? { scrollAnchor: entry.scrollAnchor } : {}),
        ...(entry.touchedAt !== undefined ? { touchedAt: entry.touchedAt } : {}),
        panes: entry.panes,
      };
      this.docs.push(doc);
      restored.push({ doc, entry });
    }
    const activeSurvived = record.activeId !== null && restored.some(({ doc }) => doc.id === record.activeId);
    this.activeId = openedMeanwhile ?? (activeSurvived ? record.activeId : (this.docs[this.docs.length - 1]?.id ?? null));
    return restored;
  }

  // Step two, per entry: answers the background check to run afterwards, if any.
  private async restoreOne(doc: OpenDocument, entry: SessionEntry, readNow: boolean): Promise<(() => Promise<void>) | null> {
    const { location } = doc;
    switch (location.kind) {
      case 'untitled': {
        doc.loaded = true;
        doc.savedText = '';
        const n = /^Untitled-(\d+)$/.exec(doc.name);
        if (n) this.untitledCounter = Math.max(this.untitledCounter, Number(n[1]));
        return null;
      }
      case 'attachment':
        doc.loaded = true;
        return null;
      case 'desktop':
        if (!readNow) return this.markLazy(doc, entry);
        await this.readRestored(doc, entry);
        return null;
      case 'workspace':
      case 'handle': {
        const handle = this.permissionHandle(location);
        if (handle === undefined) {
          this.drop(doc);
          return null;
        }
        if (handle && !(await queryRead(handle))) {
          doc.pendingPermission = true;
          return null;
        }
        if (!readNow) return this.markLazy(doc, entry);
        await this.readRestored(doc, entry);
        return null;
      }
    }
  }

  // The handle whose permission the document needs: null when none is needed, undefined
  // when the document's workspace is gone.
  private permissionHandle(location: DocLocation): FileHandleLike | DirectoryHandleLike | null | undefined {
    if (location.kind === 'handle') return location.handle;
    if (location.kind !== 'workspace') return null;
    const workspace = this.workspaces.get(location.workspaceId);
    if (!workspace) return location.workspaceId === LIBRARY_ID ? null : undefined;
    if (workspace instanceof FolderHandleWorkspace) return workspace.handle ?? undefined;
    return null;
  }

  private async readRestored(doc: OpenDocument, entry: SessionEntry): Promise<void> {
    try {
      await this.load(doc);
      if (entry.draft !== undefined && entry.draft !== doc.text) doc.text = entry.draft;
    } catch {
      if (entry.draft !== undefined) this.keepAsUntitled(doc, entry.draft);
      else this.drop(doc);
    }
  }

  private markLazy(doc: OpenDocument, entry: SessionEntry): () => Promise<void> {
    doc.lazy = true;
    return async () => {
      let present: boolean;
      try {
        present = await this.locationExists(doc.location);
      } catch {
        present = true; // unknown counts as present: nothing is dropped on a failed check
      }
      if (present || !doc.lazy || !this.docs.includes(doc)) return;
      if (entry.draft !== undefined) {
        this.keepAsUntitled(doc, doc.text);
        this.schedulePersist();
        return;
      }
      if (doc.id === this.activeId) return;
      this.drop(doc);
      this.schedulePersist();
      this.onLazyPruned?.(doc);
    };
  }

  // A document whose file is gone but whose draft is not: an untitled document holding it.
  private keepAsUntitled(doc: OpenDocument, draft: string): void {
    doc.location = { kind: 'untitled' };
    doc.text = draft;
    doc.savedText = '';
    doc.loaded = true;
    doc.lazy = false;
    doc.pendingPermission = false;
    delete doc.diskMtime;
    delete doc.baseMtime;
  }

  private drop(doc: OpenDocument): void {
    this.docs = this.docs.filter((open) => open !== doc);
    if (this.activeId === doc.id) this.activeId = this.docs[this.docs.length - 1]?.id ?? null;
  }

  /** Asks again for the permissions restored browser files need; answers how many were read. */
  async grantPending(): Promise<number> {
    let read = 0;
    for (const doc of this.docs.filter((open) => open.pendingPermission)) {
      const handle = this.permissionHandle(doc.location);
      if (!handle) continue;
      try {
        if (!(await ensureHandlePermission(handle, true))) continue;
        const typed = doc.text;
        await this.load(doc);
        if (typed !== '' && typed !== doc.text) doc.text = typed;
        read++;
      } catch (error) {
        console.warn('[session] permission again', error);
      }
    }
    if (read) this.schedulePersist();
    return read;
  }
}
