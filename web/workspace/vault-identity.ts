// A stable id per desktop folder. The id follows the folder's canonical path; when a folder
// turns up at a new path while its old path is gone and the device and inode are the same,
// it is the same folder moved, and keeps its id.
import { callNative } from '../platform/commands';
import type { VaultIdentityHost } from './host';
import { VAULT_IDENTITIES_KEY } from './kv-keys';
import { desktopWorkspaceId, normalizeAbsPath } from './paths';

export const VAULT_IDENTITY_EVENT = 'velk:vault-identity';
const MAX_RECORDS = 200;

export interface VaultIdentityRecord {
  vaultId: string;
  /** Absolute path with links resolved. */
  canonicalRoot: string;
  /** "dev:{device}:{inode}" as `file_identity` answers it. */
  fileIdentity?: string;
  lastSeenAt: number;
}

export interface VaultIdentityResult {
  vaultId: string;
  canonicalRoot: string;
  /** The desktop workspace id of the root as given. */
  legacyKey: string;
  created: boolean;
  /** The previous canonical root of a folder that moved. */
  migratedFrom?: string;
  /** More than one vanished folder had this identity: the id is new for this run only. */
  ambiguous?: boolean;
  candidates?: string[];
}

type Presence = 'exists' | 'missing' | 'unknown';

export function newVaultId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const fragment = () => Math.random().toString(36).slice(2, 10);
  return `${Date.now().toString(36)}-${fragment()}${fragment()}`;
}

function readRecords(value: unknown): VaultIdentityRecord[] {
  if (!Array.isArray(value)) return [];
  const records: VaultIdentityRecord[] = [];
  for (const item of value) {
    if (typeof item !== 'object' || item === null) continue;
    const raw = item as Record<string, unknown>;
    if (typeof raw.vaultId !== 'string' || typeof raw.canonicalRoot !== 'string') continue;
    const record: VaultIdentityRecord = {
      vaultId: raw.vaultId,
      canonicalRoot: raw.canonicalRoot,
      lastSeenAt: typeof raw.lastSeenAt === 'number' ? raw.lastSeenAt : 0,
    };
    if (typeof raw.fileIdentity === 'string') record.fileIdentity = raw.fileIdentity;
    records.push(record);
  }
  return records;
}

// Keeps at most 200 records: beyond that the most recently seen, newest first.
export function trimVaultRecords(records: VaultIdentityRecord[]): VaultIdentityRecord[] {
  if (records.length <= MAX_RECORDS) return records;
  return [...records].sort((a, b) => b.lastSeenAt - a.lastSeenAt).slice(0, MAX_RECORDS);
}

/** Resolves the vault id of a desktop folder; never throws (failed probes count as unknown). */
export async function resolveVaultIdentity(root: string, host: VaultIdentityHost): Promise<VaultIdentityResult> {
  const now = host.now ?? Date.now;
  const newId = host.newId ?? newVaultId;
  const legacyKey = desktopWorkspaceId(root);

  let canonicalRoot = normalizeAbsPath(root);
  let canonical = false;
  try {
    const answer = await callNative(host.invoke, 'canonicalize_path', { path: root });
    if (answer) {
      canonicalRoot = answer;
      canonical = true;
    }
  } catch {
    // The folder cannot be resolved: keyed by its path as given, without an identity.
  }
  const probeIdentity = async (): Promise<string | null> => {
    try {
      return (await callNative(host.invoke, 'file_identity', { path: canonicalRoot })) || null;
    } catch {
      return null;
    }
  };
  const presence = async (path: string): Promise<Presence> => {
    try {
      return await callNative(host.invoke, 'path_presence', { path });
    } catch {
      return 'unknown';
    }
  };

  let records: VaultIdentityRecord[] = [];
  try {
    records = readRecords(await host.store.get(VAULT_IDENTITIES_KEY));
  } catch {
    // Unreadable records count as none.
  }
  const save = async () => {
    try {
      await host.store.set(VAULT_IDENTITIES_KEY, trimVaultRecords(records));
    } catch {
      // Not saved: the id still holds for this run.
    }
  };

  const known = records.find((record) => record.canonicalRoot === canonicalRoot);
  if (known) {
    known.lastSeenAt = now();
    if (!known.fileIdentity && canonical) {
      const identity = await probeIdentity();
      if (identity) known.fileIdentity = identity;
    }
    await save();
    return { vaultId: known.vaultId, canonicalRoot, legacyKey, created: false };
  }

  const identity = canonical ? await probeIdentity() : null;
  if (identity) {
    const sameFolder = records.filter((r) => r.fileIdentity === identity && r.canonicalRoot !== canonicalRoot);
    const presences = await Promise.all(sameFolder.map((r) => presence(r.canonicalRoot)));
    const vanished = sameFolder.filter((_, i) => presences[i] === 'missing');
    if (vanished.length === 1) {
      const moved = vanished[0]!;
      const migratedFrom = moved.canonicalRoot;
      moved.canonicalRoot = canonicalRoot;
      moved.fileIdentity = identity;
      moved.lastSeenAt = now();
      await save();
      return { vaultId: moved.vaultId, canonicalRoot, legacyKey, created: false, migratedFrom };
    }
    if (vanished.length > 1) {
      return {
        vaultId: newId(),
        canonicalRoot,
        legacyKey,
        created: true,
        ambiguous: true,
        candidates: vanished.map((r) => r.vaultId),
      };
    }
  }

  const record: VaultIdentityRecord = { vaultId: newId(), canonicalRoot, lastSeenAt: now() };
  if (identity) record.fileIdentity = identity;
  records.push(record);
  await save();
  return { vaultId: record.vaultId, canonicalRoot, legacyKey, created: true };
}
