// Every key of the `kv` store, by the subsystem that owns it. A key is either exact or a
// prefix followed by an id; new keys are added here first so that no two owners collide.

export type KvOwner = 'workspace' | 'shell' | 'editor' | 'index' | 'themes' | 'plugins';

interface KvKeyRule {
  owner: KvOwner;
  key: string;
  /** The key is a prefix followed by an id or path. */
  prefix?: true;
}

const rule = (owner: KvOwner, key: string): KvKeyRule => ({ owner, key });
const prefixed = (owner: KvOwner, key: string): KvKeyRule => ({ owner, key, prefix: true });

export const KV_KEYS: readonly KvKeyRule[] = [
  rule('workspace', 'session'),
  rule('workspace', 'welcomed'),
  rule('workspace', 'velk.desktop-workspaces'),
  rule('workspace', 'velk.saf-workspaces'),
  rule('workspace', 'velk.last-workspace'),
  rule('workspace', 'velk.db-stamp'),
  rule('workspace', 'folders'),
  prefixed('workspace', 'workspace-tree:v1:'),
  prefixed('workspace', 'saf.tree:'),
  rule('workspace', 'velk.vault.identities'),
  prefixed('workspace', 'history:'),
  prefixed('workspace', 'history-batch:'),
  rule('workspace', 'recent'),
  rule('workspace', 'velk.favorites'),
  rule('workspace', 'velk.tree-order'),
  prefixed('workspace', 'preview:'),
  rule('shell', 'velk.manual-version'),
  rule('shell', 'velk.guide-assets-version'),
  rule('shell', 'update-notes-pending'),
  rule('shell', 'velk.last-run-version'),
  rule('shell', 'diagnostics:last'),
  rule('shell', 'telemetry:v1'),
  rule('shell', 'telemetry:usage-baseline:v1'),
  rule('shell', 'telemetry:usage-day:v1'),
  prefixed('editor', 'velk.property-types:'),
  prefixed('index', 'index:'),
  prefixed('index', 'idxres:'),
  prefixed('index', 'idxrb:'),
  rule('index', 'velk.unresolved-ignored'),
  rule('themes', 'themes'),
  rule('themes', 'theme-folder-handle'),
  rule('themes', 'theme-installed'),
  prefixed('themes', 'theme-backup:'),
  rule('plugins', 'plugin-installed'),
  rule('plugins', 'plugin-dirs'),
  prefixed('plugins', 'plugin-backup:'),
  prefixed('plugins', 'plugin-data:'),
  prefixed('plugins', 'plugin-autodisabled:'),
  prefixed('plugins', 'plugin-state:'),
  rule('plugins', 'builtin-plugins'),
  prefixed('plugins', 'sdk-settings:'),
  prefixed('plugins', 'secret:'),
  rule('plugins', 'secret-registry'),
  prefixed('plugins', 'plugin-net-allow:'),
  prefixed('plugins', 'plugin-tool-grant:'),
  prefixed('plugins', 'plugin-tool-choice:'),
  rule('plugins', 'plugin-index-cache'),
  prefixed('plugins', 'plugin-readme:'),
  prefixed('plugins', 'theme-jank:'),
];

// The keys the workspace subsystem builds from ids.
export const VAULT_IDENTITIES_KEY = 'velk.vault.identities';
export const FOLDERS_KEY = 'folders';
export const workspaceTreeKey = (workspaceId: string): string => `workspace-tree:v1:${workspaceId}`;

/** The owner of a key: an exact key, else the longest matching prefix; null when unregistered. */
export function kvKeyOwner(key: string): KvOwner | null {
  let best: KvKeyRule | null = null;
  for (const entry of KV_KEYS) {
    const matches = entry.prefix ? key.startsWith(entry.key) : key === entry.key;
    if (!matches) continue;
    if (!entry.prefix) return entry.owner;
    if (!best || entry.key.length > best.key.length) best = entry;
  }
  return best?.owner ?? null;
}
