// Whether the browser database came back as it was left. WebKit resets a database whose file
// it cannot read (a truncated or corrupt file) and hands the page an empty one: without a
// check, the history, the session and the workspace list would just be gone without a word.
// A stamp kept both in the database and in local storage tells such a reset apart from a
// first start; a database that cannot be opened at all is told apart from a full one.
import { pairText } from '../i18n/texts';
import type { KeyValueStore } from './host';
import { isStorageUnavailable } from './idb';

/** Kept under this key in the database's `kv` store and in local storage. */
export const DB_STAMP_KEY = 'velk.db-stamp';

export type DatabaseState = { kind: 'fresh' | 'ok' | 'reset' } | { kind: 'unreadable'; reason: string };

const reasonOf = (error: unknown): string => {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
};

/** Compares the two stamps and writes a new one where the database has none. */
export async function checkDatabase(
  store: Pick<KeyValueStore, 'get' | 'set'>,
  local: Pick<Storage, 'getItem' | 'setItem'> | null,
  newStamp: () => string = () => crypto.randomUUID(),
): Promise<DatabaseState> {
  let stored: unknown;
  try {
    stored = await store.get(DB_STAMP_KEY);
  } catch (error) {
    return { kind: 'unreadable', reason: reasonOf(error) };
  }
  let remembered: string | null = null;
  try {
    remembered = local?.getItem(DB_STAMP_KEY) ?? null;
  } catch {
    remembered = null;
  }
  const keep = (stamp: string) => {
    try {
      local?.setItem(DB_STAMP_KEY, stamp);
    } catch {
      // Local storage full or off: the next start cannot tell a reset, nothing worse.
    }
  };
  if (typeof stored === 'string' && stored) {
    if (remembered !== stored) keep(stored);
    // Another stamp in local storage: the database was replaced by one of another run.
    return { kind: remembered && remembered !== stored ? 'reset' : 'ok' };
  }
  const stamp = newStamp();
  try {
    await store.set(DB_STAMP_KEY, stamp);
  } catch (error) {
    return { kind: 'unreadable', reason: reasonOf(error) };
  }
  keep(stamp);
  return { kind: remembered ? 'reset' : 'fresh' };
}

/** What the user is told about a database that was reset or cannot be read; null when all is well. */
export function databaseNotice(state: DatabaseState): string | null {
  if (state.kind === 'reset') {
    return pairText(
      '浏览器数据库无法读取，已被重置：本机的文件历史、会话和应用内存储的内容已丢失；磁盘上的文件夹不受影响。',
      'The browser database could not be read; it was reset. File history, the session and app-storage content on this computer are gone; folders on disk are not affected.',
    );
  }
  if (state.kind === 'unreadable') {
    return pairText(
      `浏览器数据库无法读取（${state.reason}）：本次运行不会保存文件历史和会话。`,
      `The browser database could not be read (${state.reason}); file history and the session are not kept in this run.`,
    );
  }
  return null;
}

/** The notice for a failed write to the database: "may be full" only when it is. */
export function storageWriteNotice(error: unknown, fullText: string): string {
  const name = typeof error === 'object' && error !== null ? (error as { name?: unknown }).name : undefined;
  if (name === 'QuotaExceededError') return fullText;
  const reason = isStorageUnavailable(error) ? pairText('数据库无法打开', 'the database could not be opened') : reasonOf(error);
  return pairText(`无法写入浏览器数据库（${reason}）。请导出备份或改用文件夹。`, `Could not write to the browser database (${reason}). Export a backup or switch to a folder.`);
}
