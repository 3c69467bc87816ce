import { describe, expect, it, vi } from 'vitest';
import { DESKTOP_WORKSPACES_KEY, readDesktopEntry, RegistryStore } from './registry';
import type { KeyValueStore } from './host';

describe('reading a stored workspace entry', () => {
  it.each([
    ['a bare root is a formal folder', '/n/a', { root: '/n/a', lazy: false, ephemeral: false }],
    ['lazy without an ephemeral field is a temporary view', { root: '/n/a', lazy: true }, { root: '/n/a', lazy: true, ephemeral: true }],
    ['lazy and marked formal is formal and scanned', { root: '/n/a', lazy: true, ephemeral: false }, { root: '/n/a', lazy: false, ephemeral: false }],
    ['lazy and ephemeral', { root: '/n/a', lazy: true, ephemeral: true }, { root: '/n/a', lazy: true, ephemeral: true }],
    ['ephemeral without lazy', { root: '/n/a', ephemeral: true }, { root: '/n/a', lazy: false, ephemeral: true }],
    ['the vault id is taken over', { root: '/n/a', lazy: false, ephemeral: false, vaultId: 'v1' }, { root: '/n/a', lazy: false, ephemeral: false, vaultId: 'v1' }],
    ['a non-string vault id is dropped', { root: '/n/a', vaultId: 7 }, { root: '/n/a', lazy: false, ephemeral: false }],
    ['an object without a root', { lazy: true }, null],
    ['a number', 5, null],
    ['an array', ['/n/a'], null],
    ['an empty root', '  ', null],
  ])('%s', (_name, stored, expected) => {
    expect(readDesktopEntry(stored)).toEqual(expected);
  });

  it('gives Android storage roots their leading slash', () => {
    expect(readDesktopEntry('storage/emulated/0/Notes', true)?.root).toBe('/storage/emulated/0/Notes');
    expect(readDesktopEntry('storage/emulated/0/Notes', false)?.root).toBe('storage/emulated/0/Notes');
  });
});

function memoryStore(initial: Record<string, unknown> = {}): KeyValueStore & { data: Map<string, unknown> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    get: async <T>(key: string) => data.get(key) as T | undefined,
    set: async (key, value) => void data.set(key, value),
    delete: async (key) => void data.delete(key),
  };
}

describe('the stored list', () => {
  it('skips entries of the wrong type with a log line and keeps the rest', async () => {
    const log = vi.fn();
    const store = new RegistryStore(memoryStore({ [DESKTOP_WORKSPACES_KEY]: ['/a', 42, { root: '/b', lazy: true }] }), false, log);
    expect((await store.readDesktop()).map((e) => e.root)).toEqual(['/a', '/b']);
    expect(log).toHaveBeenCalledTimes(1);
  });

  it('never writes a list that failed to read in the same run', async () => {
    const backing = memoryStore({ [DESKTOP_WORKSPACES_KEY]: ['/kept'] });
    const failing: KeyValueStore = { ...backing, get: async () => Promise.reject(new Error('blocked')) };
    const store = new RegistryStore(failing, false, () => {});
    expect(await store.readDesktop()).toEqual([]);
    expect(await store.write([{ root: '/new', lazy: false, ephemeral: false }], [])).toBe(false);
    expect(backing.data.get(DESKTOP_WORKSPACES_KEY)).toEqual(['/kept']);
  });

  it('writes after a good read', async () => {
    const backing = memoryStore();
    const store = new RegistryStore(backing);
    await store.readDesktop();
    expect(await store.write([{ root: '/new', lazy: false, ephemeral: false }], [])).toBe(true);
    expect(backing.data.get(DESKTOP_WORKSPACES_KEY)).toEqual([{ root: '/new', lazy: false, ephemeral: false }]);
  });
});
