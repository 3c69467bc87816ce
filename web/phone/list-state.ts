// Where the phone notes list is: its source, folder, tag and query, the states to go back to,
// and the last listed folder of each workspace (kept in local storage).

export type ListSource = 'folder' | 'tag' | 'recent' | 'favorites' | 'search';

export interface ListState {
  source: ListSource;
  dir: string;
  tag: string;
  query: string;
  scrollTop: number;
}

export const HISTORY_LIMIT = 50;
export const mobileDirKey = (workspaceId: string): string => `velk.mobile.dir.${workspaceId}`;

interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export class MobileListHistory {
  current: ListState = { source: 'folder', dir: '', tag: '', query: '', scrollTop: 0 };
  readonly history: ListState[] = [];
  lastFolder = '';

  constructor(private readonly storage: StorageLike | null) {}

  /** Moves to a new state; the old one is remembered when the list changes (unless `history` is "none"). */
  show(workspaceId: string, next: Partial<Omit<ListState, 'scrollTop'>>, options: { history?: 'none' } = {}): ListState {
    const state: ListState = { ...this.current, ...next, scrollTop: 0 };
    if (state.source === 'tag') state.dir = '';
    const changed = (['source', 'dir', 'tag', 'query'] as const).some((key) => state[key] !== this.current[key]);
    if (changed && options.history !== 'none') {
      this.history.push({ ...this.current });
      if (this.history.length > HISTORY_LIMIT) this.history.shift();
    }
    this.current = state;
    if (state.source === 'folder') this.rememberFolder(workspaceId, state.dir);
    return state;
  }

  /** Goes back one list; null when there is nothing to go back to. */
  back(): ListState | null {
    const previous = this.history.pop();
    if (!previous) return null;
    this.current = previous;
    return previous;
  }

  rememberFolder(workspaceId: string, dir: string): void {
    this.lastFolder = dir;
    try {
      this.storage?.setItem(mobileDirKey(workspaceId), dir);
    } catch {
      // The folder is only remembered for the next start.
    }
  }

  storedFolder(workspaceId: string): string {
    try {
      const value = this.storage?.getItem(mobileDirKey(workspaceId));
      return typeof value === 'string' ? value : '';
    } catch {
      return '';
    }
  }
}
