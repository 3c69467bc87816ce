import { describe, expect, it } from 'vitest';
import { checkDatabase, databaseNotice, DB_STAMP_KEY, storageWriteNotice } from './storage-check';
import { StorageUnavailableError } from './idb';

const memoryKv = (initial: Record<string, unknown> = {}, failing = false) => {
  const values = new Map(Object.entries(initial));
  return {
    values,
    get: async <T>(key: string): Promise<T | undefined> => {
      if (failing) throw new StorageUnavailableError('error');
      return values.get(key) as T | undefined;
    },
    set: async (key: string, value: unknown) => {
      if (failing) throw new StorageUnavailableError('error');
      values.set(key, value);
    },
  };
};
const memoryLocal = (initial: Record<string, string> = {}) => {
  const values = new Map(Object.entries(initial));
  return { values, getItem: (key: string) => values.get(key) ?? null, setItem: (key: string, value: string) => void values.set(key, value) };
};

describe('checkDatabase', () => {
  it.each([
    ['a first start', {}, {}, 'fresh'],
    ['a database that kept its stamp', { [DB_STAMP_KEY]: 's1' }, { [DB_STAMP_KEY]: 's1' }, 'ok'],
    ['a start after local storage was cleared', { [DB_STAMP_KEY]: 's1' }, {}, 'ok'],
    ['a database emptied behind the page', {}, { [DB_STAMP_KEY]: 's1' }, 'reset'],
    ['a database of another run', { [DB_STAMP_KEY]: 's2' }, { [DB_STAMP_KEY]: 's1' }, 'reset'],
  ] as const)('%s', async (_name, stored, remembered, kind) => {
    const store = memoryKv(stored);
    const local = memoryLocal(remembered);
    expect((await checkDatabase(store, local, () => 'new')).kind).toBe(kind);
    // Afterwards both copies agree, so the next start is "ok".
    expect(local.values.get(DB_STAMP_KEY)).toBe(store.values.get(DB_STAMP_KEY));
    expect((await checkDatabase(store, local)).kind).toBe('ok');
  });

  it('a database that cannot be opened is unreadable, with the reason', async () => {
    const state = await checkDatabase(memoryKv({}, true), memoryLocal());
    expect(state).toEqual({ kind: 'unreadable', reason: 'indexeddb-error' });
    expect(databaseNotice(state)).toContain('could not be read (indexeddb-error)');
  });

  it('says what happened, and "full" only for a full store', () => {
    expect(databaseNotice({ kind: 'reset' })).toContain('could not be read; it was reset');
    expect(databaseNotice({ kind: 'ok' })).toBeNull();
    const full = 'it may be full';
    expect(storageWriteNotice(new DOMException('quota', 'QuotaExceededError'), full)).toBe(full);
    expect(storageWriteNotice(new StorageUnavailableError('error'), full)).toBe(
      'Could not write to the browser database (the database could not be opened). Export a backup or switch to a folder.',
    );
    expect(storageWriteNotice(new Error('disk I/O error'), full)).toContain('(disk I/O error)');
  });
});
