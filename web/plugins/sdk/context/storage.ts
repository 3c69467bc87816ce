// A plugin's private storage: keys under its own prefix, with named and per-document scopes.
import type { SdkHost } from '../types';

/** `context.storage` and its scopes: keys under the plugin's own prefix. */
export function storageAt(host: SdkHost, prefix: string): Record<string, unknown> {
  const full = (key: string) => `${prefix}${String(key)}`;
  return {
    get: (key: string) => host.kv.get(full(key)),
    set: (key: string, value: unknown) => host.kv.set(full(key), value),
    remove: (key: string) => host.kv.delete(full(key)),
    keys: async (filter = '') => (await host.kv.keys(prefix)).map((key) => key.slice(prefix.length)).filter((key) => key.startsWith(filter)),
    clear: async () => {
      for (const key of await host.kv.keys(prefix)) await host.kv.delete(key);
    },
    scope: (name: string, opts: { sync?: boolean } = {}) => storageAt(host, `${prefix}${opts.sync ? 'sync:' : ''}${encodeURIComponent(String(name))}:`),
    document: (path?: string | null) => storageAt(host, `${prefix}doc:${path ? encodeURIComponent(path) : 'untitled'}:`),
  };
}
