import { describe, expect, it } from 'vitest';

import type { KeyValueStore } from './host';
import { resolveVaultIdentity, type VaultIdentityRecord } from './vault-identity';

// A disk of folders (path → inode) seen through the three native probes.
function fakeDisk(folders: Record<string, string>) {
  const calls: string[] = [];
  const invoke = async (cmd: string, args: Record<string, unknown> = {}) => {
    const path = String(args.path);
    calls.push(`${cmd} ${path}`);
    if (cmd === 'canonicalize_path') {
      if (!(path in folders)) throw `${path}: No such file or directory (os error 2)`;
      return path;
    }
    if (cmd === 'file_identity') return path in folders ? `dev:2049:${folders[path]}` : null;
    if (cmd === 'path_presence') return path in folders ? 'exists' : 'missing';
    throw new Error(`unexpected ${cmd}`);
  };
  return { folders, invoke, calls };
}

function memoryStore(initial?: unknown): KeyValueStore & { data: Map<string, unknown> } {
  const data = new Map<string, unknown>();
  if (initial !== undefined) data.set('velk.vault.identities', initial);
  return {
    data,
    get: async <T,>(key: string) => data.get(key) as T | undefined,
    set: async (key, value) => void data.set(key, structuredClone(value)),
    delete: async (key) => void data.delete(key),
  };
}

let ids = 0;
const host = (disk: ReturnType<typeof fakeDisk>, store: KeyValueStore) => ({
  invoke: disk.invoke,
  store,
  now: () => 1000,
  newId: () => `v${++ids}`,
});

describe('vault identity', () => {
  it('creates an id once and finds it again by canonical path', async () => {
    const disk = fakeDisk({ '/home/u/Notes': '11' });
    const store = memoryStore();
    const first = await resolveVaultIdentity('/home/u/Notes', host(disk, store));
    expect(first).toMatchObject({ created: true, canonicalRoot: '/home/u/Notes', legacyKey: 'desktop:home/u/Notes' });
    const again = await resolveVaultIdentity('/home/u/Notes', host(disk, store));
    expect(again).toMatchObject({ vaultId: first.vaultId, created: false });
    expect(store.data.get('velk.vault.identities')).toEqual([
      { vaultId: first.vaultId, canonicalRoot: '/home/u/Notes', fileIdentity: 'dev:2049:11', lastSeenAt: 1000 },
    ]);
  });

  it('keeps the id of a folder moved outside the program, but not of a copy', async () => {
    const disk = fakeDisk({ '/home/u/Notes': '11' });
    const store = memoryStore();
    const { vaultId } = await resolveVaultIdentity('/home/u/Notes', host(disk, store));

    // A copy has its own inode while the original still exists.
    disk.folders['/home/u/Copy'] = '12';
    expect((await resolveVaultIdentity('/home/u/Copy', host(disk, store))).vaultId).not.toBe(vaultId);

    // A move keeps the inode and leaves the old path missing.
    delete disk.folders['/home/u/Notes'];
    disk.folders['/data/Notes'] = '11';
    const moved = await resolveVaultIdentity('/data/Notes', host(disk, store));
    expect(moved).toMatchObject({ vaultId, created: false, migratedFrom: '/home/u/Notes' });
    const records = store.data.get('velk.vault.identities') as VaultIdentityRecord[];
    expect(records.find((r) => r.vaultId === vaultId)?.canonicalRoot).toBe('/data/Notes');
  });

  it('gives a fresh unsaved id when two vanished folders share the identity', async () => {
    const disk = fakeDisk({ '/new': '7' });
    const store = memoryStore([
      { vaultId: 'a', canonicalRoot: '/gone1', fileIdentity: 'dev:2049:7', lastSeenAt: 1 },
      { vaultId: 'b', canonicalRoot: '/gone2', fileIdentity: 'dev:2049:7', lastSeenAt: 2 },
    ]);
    const result = await resolveVaultIdentity('/new', host(disk, store));
    expect(result).toMatchObject({ created: true, ambiguous: true, candidates: ['a', 'b'] });
    expect((store.data.get('velk.vault.identities') as unknown[]).length).toBe(2);
  });

  it('keys an unresolvable folder by its normalised path and probes no identity', async () => {
    const disk = fakeDisk({});
    const store = memoryStore('not a list');
    const result = await resolveVaultIdentity('/gone/x/', host(disk, store));
    expect(result).toMatchObject({ created: true, canonicalRoot: '/gone/x' });
    expect(disk.calls).toEqual(['canonicalize_path /gone/x/']);
  });

  it('ignores malformed records and keeps the 200 most recently seen', async () => {
    const old = Array.from({ length: 200 }, (_, i) => ({ vaultId: `o${i}`, canonicalRoot: `/o${i}`, lastSeenAt: i }));
    const store = memoryStore([...old, { vaultId: 5 }, null, { canonicalRoot: '/x' }]);
    const disk = fakeDisk({ '/fresh': '99' });
    await resolveVaultIdentity('/fresh', host(disk, store));
    const saved = store.data.get('velk.vault.identities') as VaultIdentityRecord[];
    expect(saved).toHaveLength(200);
    expect(saved[0]?.canonicalRoot).toBe('/fresh');
    expect(saved.some((r) => r.vaultId === 'o0')).toBe(false);
  });

  it('never throws when the store fails', async () => {
    const disk = fakeDisk({ '/n': '1' });
    const failing: KeyValueStore = {
      get: async () => { throw new Error('indexeddb-error'); },
      set: async () => { throw new Error('indexeddb-error'); },
      delete: async () => {},
    };
    await expect(resolveVaultIdentity('/n', host(disk, failing))).resolves.toMatchObject({ created: true });
  });
});
