// The remembered workspace list: how `velk.desktop-workspaces` is read and written, the last
// current workspace and the first-run mark. A list that could not be read is never written
// again in the same run, so that one failed read cannot erase it.
import { asPlainObject } from '../platform/decode';
import type { KeyValueStore } from './host';

export const DESKTOP_WORKSPACES_KEY = 'velk.desktop-workspaces';
export const SAF_WORKSPACES_KEY = 'velk.saf-workspaces';
export const LAST_WORKSPACE_KEY = 'velk.last-workspace';
export const WELCOMED_KEY = 'welcomed';

/** One remembered desktop folder as it is registered. */
export interface DesktopEntry {
  root: string;
  /** Lists folders on demand instead of scanning the whole tree. */
  lazy: boolean;
  /** A temporary folder view: not remembered as last, not indexed, not listed. */
  ephemeral: boolean;
  vaultId?: string;
}

/** What a desktop workspace offers to be written into the list. */
export interface DesktopEntrySource {
  root: string;
  ephemeral: boolean;
  fullTreeWanted: boolean;
  vaultId?: string | undefined;
}

export interface SafEntry {
  uri: string;
  name: string;
}

/**
 * Reads one stored entry: a bare string is a formal folder; an object is lazy when marked
 * lazy and not marked formal (`ephemeral: false`), and ephemeral when marked so or when
 * marked lazy without any `ephemeral` field. Null for an entry that is no folder.
 */
export function readDesktopEntry(value: unknown, android = false): DesktopEntry | null {
  const fixRoot = (root: string) => (android && root.startsWith('storage/') ? `/${root}` : root);
  if (typeof value === 'string') return value.trim() ? { root: fixRoot(value), lazy: false, ephemeral: false } : null;
  const raw = asPlainObject(value);
  if (!raw || typeof raw.root !== 'string' || !raw.root.trim()) return null;
  const markedLazy = raw.lazy === true;
  const entry: DesktopEntry = {
    root: fixRoot(raw.root),
    lazy: markedLazy && raw.ephemeral !== false,
    ephemeral: raw.ephemeral === true || (markedLazy && !Object.hasOwn(raw, 'ephemeral')),
  };
  if (typeof raw.vaultId === 'string' && raw.vaultId) entry.vaultId = raw.vaultId;
  return entry;
}

/** The entry written for a workspace. */
export function desktopEntryOf(workspace: DesktopEntrySource): DesktopEntry {
  const entry: DesktopEntry = { root: workspace.root, lazy: !workspace.fullTreeWanted, ephemeral: workspace.ephemeral };
  if (workspace.vaultId) entry.vaultId = workspace.vaultId;
  return entry;
}

function readSafEntry(value: unknown): SafEntry | null {
  const raw = asPlainObject(value);
  if (!raw || typeof raw.uri !== 'string' || !raw.uri) return null;
  return { uri: raw.uri, name: typeof raw.name === 'string' && raw.name ? raw.name : raw.uri };
}

type Log = (message: string, detail?: unknown) => void;

/** The stored lists of this run, read once and written unless that read failed. */
export class RegistryStore {
  /** Set when a list could not be read: no list is written in this run. */
  readFailed = false;

  constructor(
    private readonly store: KeyValueStore,
    private readonly android = false,
    private readonly log: Log = (message, detail) => console.warn(message, detail ?? ''),
  ) {}

  private async readList(key: string): Promise<unknown[]> {
    let value: unknown;
    try {
      value = await this.store.get(key);
    } catch (error) {
      this.readFailed = true;
      this.log(`[workspace] could not read ${key}; the list is left as it is for this run`, error);
      return [];
    }
    if (value === undefined || value === null) return [];
    if (!Array.isArray(value)) {
      this.log(`[workspace] ${key} is not a list; ignored`);
      return [];
    }
    return value;
  }

  /** The remembered desktop folders; entries of the wrong type are skipped with a log line. */
  async readDesktop(): Promise<DesktopEntry[]> {
    const entries: DesktopEntry[] = [];
    for (const item of await this.readList(DESKTOP_WORKSPACES_KEY)) {
      const entry = readDesktopEntry(item, this.android);
      if (entry) entries.push(entry);
      else this.log('[workspace] skipped a stored workspace entry that is not a folder', item);
    }
    return entries;
  }

  async readSaf(): Promise<SafEntry[]> {
    return (await this.readList(SAF_WORKSPACES_KEY)).map(readSafEntry).filter((entry): entry is SafEntry => entry !== null);
  }

  /** Writes both lists; false when skipped after a failed read. */
  async write(desktop: DesktopEntry[], saf: SafEntry[]): Promise<boolean> {
    if (this.readFailed) return false;
    await this.store.set(DESKTOP_WORKSPACES_KEY, desktop);
    await this.store.set(SAF_WORKSPACES_KEY, saf);
    return true;
  }

  async lastWorkspace(): Promise<string | null> {
    try {
      const value = await this.store.get(LAST_WORKSPACE_KEY);
      return typeof value === 'string' && value ? value : null;
    } catch {
      return null;
    }
  }

  async setLastWorkspace(id: string): Promise<void> {
    await this.store.set(LAST_WORKSPACE_KEY, id);
  }

  async welcomed(): Promise<boolean> {
    try {
      return (await this.store.get(WELCOMED_KEY)) === true;
    } catch {
      return false;
    }
  }

  async markWelcomed(): Promise<void> {
    await this.store.set(WELCOMED_KEY, true);
  }
}
