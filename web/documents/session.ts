// The session record: the open tabs with their unsaved drafts, cursors and scroll, and the
// scene of each workspace (active tab, right panel, sidebar tab). It lives under `session`
// in the browser database, is written 400 ms after the last change and read back once at
// start-up; a record that cannot be used is ignored field by field.
import { asPlainObject } from '../platform/decode';
import { LIBRARY_ID } from '../workspace';
import type { DocumentStore, ScrollAnchor } from './host';
import { locationName, parseLocation, type DocLocation } from './location';
import type { OpenDocument } from './manager';

export const SESSION_KEY = 'session';
const PERSIST_DELAY_MS = 400;

export interface SceneRecord {
  activeId: string | null;
  rightPanel?: { open?: boolean; tab?: string; regions?: unknown; ratio?: number; width?: number };
  sidebarTab?: string;
  sidebarWidth?: number;
}

/** What `collectScene` answers: the right panel and the sidebar tab shown now. */
export interface CollectedScene {
  rightPanel?: { open?: boolean; tab?: string };
  sidebarTab?: string;
}

export interface SessionEntry {
  id: string;
  name: string;
  location: DocLocation;
  bom: boolean;
  crlf: boolean;
  draft?: string;
  savedText?: string;
  cursor?: number;
  scrollTop?: number;
  scrollAnchor?: ScrollAnchor;
  touchedAt?: number;
  panes: number;
}

export interface SessionRecord {
  activeId: string | null;
  workspaceId: string;
  scenes: Record<string, SceneRecord>;
  docs: SessionEntry[];
}

const finite = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);

function parseAnchor(value: unknown): ScrollAnchor | undefined {
  const anchor = asPlainObject(value);
  if (!anchor) return undefined;
  const pos = finite(anchor.pos);
  const offset = finite(anchor.offset);
  return pos === undefined || offset === undefined ? undefined : { pos, offset, x: finite(anchor.x) ?? 0 };
}

/** A stored session entry checked field by field; null when it cannot be used. */
function parseEntry(value: unknown): SessionEntry | null {
  const entry = asPlainObject(value);
  if (!entry || typeof entry.id !== 'string' || !entry.id) return null;
  const location = parseLocation(entry.location);
  if (!location) return null;
  const anchor = parseAnchor(entry.scrollAnchor);
  const panes = finite(entry.panes);
  return {
    id: entry.id,
    name: typeof entry.name === 'string' && entry.name ? entry.name : locationName(location),
    location,
    bom: entry.bom === true,
    crlf: entry.crlf === true,
    ...(typeof entry.draft === 'string' ? { draft: entry.draft } : {}),
    ...(typeof entry.savedText === 'string' ? { savedText: entry.savedText } : {}),
    ...(finite(entry.cursor) !== undefined ? { cursor: finite(entry.cursor) } : {}),
    ...(finite(entry.scrollTop) !== undefined ? { scrollTop: finite(entry.scrollTop) } : {}),
    ...(anchor ? { scrollAnchor: anchor } : {}),
    ...(finite(entry.touchedAt) !== undefined ? { touchedAt: finite(entry.touchedAt) } : {}),
    panes: panes !== undefined && panes > 0 ? panes : 1,
  };
}

/** A stored session record checked field by field; null when it is not one. */
function parseSession(value: unknown): SessionRecord | null {
  const record = asPlainObject(value);
  if (!record || !Array.isArray(record.docs)) return null;
  const scenes: Record<string, SceneRecord> = {};
  for (const [id, scene] of Object.entries(asPlainObject(record.scenes) ?? {})) {
    const parsed = asPlainObject(scene);
    if (parsed) scenes[id] = { ...(parsed as unknown as SceneRecord), activeId: typeof parsed.activeId === 'string' ? parsed.activeId : null };
  }
  return {
    activeId: typeof record.activeId === 'string' ? record.activeId : null,
    workspaceId: typeof record.workspaceId === 'string' && record.workspaceId ? record.workspaceId : LIBRARY_ID,
    scenes,
    docs: record.docs.map(parseEntry).filter((entry): entry is SessionEntry => entry !== null),
  };
}

/** The entry of one open document; a dirty one keeps its draft and the text it was read with. */
export function sessionEntry(doc: OpenDocument, dirty: boolean, cursor: number | undefined): SessionEntry {
  return {
    id: doc.id,
    name: doc.name,
    location: doc.location,
    bom: doc.bom,
    crlf: doc.crlf,
    ...(dirty ? { draft: doc.text, savedText: doc.savedText } : {}),
    ...(cursor !== undefined ? { cursor } : {}),
    ...(doc.scrollTop !== undefined ? { scrollTop: doc.scrollTop } : {}),
    ...(doc.scrollAnchor ? { scrollAnchor: doc.scrollAnchor } : {}),
    ...(doc.touchedAt !== undefined ? { touchedAt: doc.touchedAt } : {}),
    panes: doc.panes ?? 1,
  };
}

/** The open documents as the session sees them at one moment. */
export interface SessionSnapshot {
  activeId: string | null;
  /** The workspace shown now; null before one was chosen. */
  workspaceId: string | null;
  docs: SessionEntry[];
}

export interface DocumentSessionOptions {
  store: Pick<DocumentStore, 'get' | 'set'>;
  snapshot: () => SessionSnapshot;
  delayMs?: number;
}

export class DocumentSession {
  /** The scene of every workspace seen in this run and the restored ones. */
  scenes = new Map<string, SceneRecord>();
  /** Set when start-up skipped the stored session: the stored record is left alone. */
  preserve = false;
  onPersistError: ((error: unknown) => void) | null = null;
  collectScene: (() => CollectedScene) | null = null;

  readonly #store: Pick<DocumentStore, 'get' | 'set'>;
  readonly #snapshot: () => SessionSnapshot;
  readonly #delayMs: number;
  #timer: ReturnType<typeof setTimeout> | null = null;
  #prefetch: Promise<unknown> | null = null;

  constructor(options: DocumentSessionOptions) {
    this.#store = options.store;
    this.#snapshot = options.snapshot;
    this.#delayMs = options.delayMs ?? PERSIST_DELAY_MS;
  }

  /** True while a write is scheduled. */
  get scheduled(): boolean {
    return this.#timer !== null;
  }

  /** (Re)starts the delay after which the record is written. */
  schedule(): void {
    this.cancel();
    this.#timer = setTimeout(() => {
      this.#timer = null;
      this.write().catch(() => undefined);
    }, this.#delayMs);
  }

  /** Drops a scheduled write. */
  cancel(): void {
    if (this.#timer === null) return;
    clearTimeout(this.#timer);
    this.#timer = null;
  }

  /** The record as it would be written now, for the given workspace. */
  record(workspaceId: string): SessionRecord {
    const { activeId, docs } = this.#snapshot();
    return { activeId, workspaceId, scenes: Object.fromEntries(this.scenes), docs };
  }

  /** Writes the record now; a failed write is reported to `onPersistError` and rethrown. */
  async write(fallbackWorkspaceId = LIBRARY_ID): Promise<void> {
    this.cancel();
    if (this.preserve) return;
    const { activeId, workspaceId: current } = this.#snapshot();
    const workspaceId = current ?? fallbackWorkspaceId;
    const collected = this.collectScene?.() ?? {};
    const previous = this.scenes.get(workspaceId);
    this.scenes.set(workspaceId, {
      ...previous,
      activeId,
      ...(collected.rightPanel ? { rightPanel: { ...previous?.rightPanel, ...collected.rightPanel } } : {}),
      ...(collected.sidebarTab !== undefined ? { sidebarTab: collected.sidebarTab } : {}),
    });
    try {
      await this.#store.set(SESSION_KEY, this.record(workspaceId));
    } catch (error) {
      this.onPersistError?.(error);
      throw error;
    }
  }

  /** Starts reading the stored record early; `take` uses this read. */
  prefetch(): Promise<unknown> {
    this.#prefetch ??= this.#store.get(SESSION_KEY).catch((error) => {
      console.warn('[session] read failed', error);
      return undefined;
    });
    return this.#prefetch;
  }

  /** The stored record (the prefetched read when there is one); null when none is usable. */
  async take(): Promise<SessionRecord | null> {
    const stored = await this.prefetch();
    this.#prefetch = null;
    return parseSession(stored);
  }
}
