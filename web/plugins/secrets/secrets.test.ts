import { describe, expect, it, vi } from 'vitest';

import {
  PluginSecrets,
  SECRETS_READY_EVENT,
  SECRET_REGISTRY_KEY,
  type KeyringCommands,
  type SecretsKv,
} from './index';
import { MemoryKv as MemoryStore } from '../sdk/testing';

class MemoryKv extends MemoryStore implements SecretsKv {
  async entries<T>(prefix: string): Promise<Array<[string, T]>> {
    return [...this.data].filter(([key]) => key.startsWith(prefix)).map(([k, v]) => [k, structuredClone(v) as T]);
  }
}

class FakeKeyring implements KeyringCommands {
  readonly entries = new Map<string, string>();
  failing = false;
  calls = 0;
  private check(): void {
    this.calls += 1;
    if (this.failing) throw 'keyring: no access to the Secret Service';
  }
  async get(service: string, account: string): Promise<string | null> {
    this.check();
    return this.entries.get(`${service}|${account}`) ?? null;
  }
  async set(service: string, account: string, value: string): Promise<void> {
    this.check();
    this.entries.set(`${service}|${account}`, value);
  }
  async delete(service: string, account: string): Promise<void> {
    this.check();
    this.entries.delete(`${service}|${account}`);
  }
}

function setup(keyring: FakeKeyring | null = new FakeKeyring(), kv = new MemoryKv()) {
  const warn = vi.fn();
  const events: string[] = [];
  const secrets = new PluginSecrets({ kv, keyring, warn, dispatch: (e) => events.push(e.type), now: () => 1000 });
  return { secrets, kv, keyring, warn, events };
}

describe('plugin secrets in the keyring', () => {
  it('stores under service velk and account <plugin>/<field>, registers names only, and "" deletes', async () => {
    const { secrets, kv, keyring } = setup();
    await secrets.set('ai', 'apiKey', 'sk-1', { pluginName: 'AI helper', label: 'API key' });
    expect(keyring!.entries.get('velk|ai/apiKey')).toBe('sk-1');
    expect(await secrets.get('ai', 'apiKey')).toBe('sk-1');
    expect(kv.data.get(SECRET_REGISTRY_KEY)).toEqual({
      ai: { name: 'AI helper', fields: { apiKey: { label: 'API key', updatedAt: 1000 } } },
    });
    expect(JSON.stringify([...kv.data])).not.toContain('sk-1');

    await secrets.set('ai', 'apiKey', '');
    expect(keyring!.entries.size).toBe(0);
    expect(await secrets.get('ai', 'apiKey')).toBeNull();
    expect(kv.data.get(SECRET_REGISTRY_KEY)).toEqual({});
    await expect(secrets.delete('ai', 'never')).resolves.toBeUndefined();
  });

  it('reads values an older version left in the store, and moves them out of it on the next set', async () => {
    const { secrets, kv } = setup();
    kv.data.set('secret:ai', { apiKey: 'old', bad: 5 });
    expect(await secrets.get('ai', 'apiKey')).toBe('old');
    expect(await secrets.get('ai', 'bad')).toBeNull();
    await secrets.set('ai', 'apiKey', 'new');
    expect(kv.data.has('secret:ai')).toBe(false);
    expect(await secrets.get('ai', 'apiKey')).toBe('new');
  });

  it('after a keyring failure warns once and keeps values in memory only until reload', async () => {
    const { secrets, kv, keyring, warn } = setup();
    keyring!.failing = true;
    await secrets.set('ai', 'apiKey', 'S3CR3T-a', { label: 'API key' });
    await secrets.set('ai', 'token', 'S3CR3T-b');
    expect(await secrets.get('ai', 'apiKey')).toBe('S3CR3T-a');
    expect(keyring!.calls).toBe(1);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(String(warn.mock.calls[0][0])).toMatch(/^\[secrets\]/);
    expect(JSON.stringify(warn.mock.calls)).not.toContain('S3CR3T');
    expect(JSON.stringify([...kv.data])).not.toContain('S3CR3T');
    expect((await secrets.listSecrets()).map((s) => s.field)).toEqual(['apiKey', 'token']);

    await secrets.delete('ai', 'token');
    expect(await secrets.get('ai', 'token')).toBeNull();

    keyring!.failing = false;
    const reloaded = setup(keyring, kv).secrets;
    expect(await reloaded.get('ai', 'apiKey')).toBeNull();
  });

  it('lists registered fields and unregistered stored ones, sorted by plugin then field', async () => {
    const { secrets, kv } = setup(null);
    await secrets.set('zed', 'b', 'x', { pluginName: 'Zed', label: 'B' });
    await secrets.set('zed', 'a', 'y');
    kv.data.set('secret:alpha', { key: 'v' });
    expect(kv.data.get('secret:zed')).toEqual({ b: 'x', a: 'y' });
    expect(await secrets.listSecrets()).toEqual([
      { pluginId: 'alpha', pluginName: 'alpha', field: 'key', label: 'key', updatedAt: 0 },
      { pluginId: 'zed', pluginName: 'Zed', field: 'a', label: 'a', updatedAt: 1000 },
      { pluginId: 'zed', pluginName: 'Zed', field: 'b', label: 'B', updatedAt: 1000 },
    ]);
    expect(await secrets.touchSecret('zed', 'a', { label: 'A' })).toBe(true);
    expect(await secrets.touchSecret('zed', 'missing')).toBe(false);
    expect((await secrets.listSecrets())[1].label).toBe('A');
  });

  it('ignores a malformed registry', async () => {
    for (const stored of [null, [1, 2], 'text', { p: [] }, { p: { fields: null } }]) {
      const { secrets, kv } = setup();
      kv.data.set(SECRET_REGISTRY_KEY, stored);
      expect(await secrets.listSecrets()).toEqual([]);
      await secrets.set('p', 'f', 'v');
      expect(Object.keys(kv.data.get(SECRET_REGISTRY_KEY) as object)).toEqual(['p']);
    }
  });
});

describe('migrating secrets out of stored settings', () => {
  const schemas = [
    {
      pluginId: 'ai',
      pluginName: 'AI helper',
      fields: [
        { key: 'apiKey', label: 'API key', type: 'password', secret: true },
        { key: 'empty', type: 'password', secret: true },
        { key: 'visible', type: 'password' },
        { key: 'model', type: 'text' },
      ],
    },
  ];

  it('moves secret fields and legacy stored values into the keyring, then says it is ready', async () => {
    const { secrets, kv, keyring, events } = setup();
    kv.data.set('sdk-settings:ai', { apiKey: 'sk-1', empty: '', visible: 'pw', model: 'm' });
    kv.data.set('secret:other', { token: 't-1' });
    await secrets.migrateSecretSettings(schemas);
    expect(kv.data.get('sdk-settings:ai')).toEqual({ visible: 'pw', model: 'm' });
    expect(keyring!.entries.get('velk|ai/apiKey')).toBe('sk-1');
    expect(keyring!.entries.has('velk|ai/empty')).toBe(false);
    expect(keyring!.entries.get('velk|other/token')).toBe('t-1');
    expect(kv.data.has('secret:other')).toBe(false);
    expect(await secrets.listSecrets()).toEqual([
      { pluginId: 'ai', pluginName: 'AI helper', field: 'apiKey', label: 'API key', updatedAt: 1000 },
      { pluginId: 'other', pluginName: 'other', field: 'token', label: 'token', updatedAt: 1000 },
    ]);
    expect(events).toEqual([SECRETS_READY_EVENT]);
  });

  it('leaves every value where it was when the keyring cannot take it', async () => {
    const { secrets, kv, keyring, events, warn } = setup();
    keyring!.failing = true;
    kv.data.set('sdk-settings:ai', { apiKey: 'sk-1', model: 'm' });
    kv.data.set('secret:other', { token: 't-1' });
    await secrets.migrateSecretSettings(schemas);
    expect(kv.data.get('sdk-settings:ai')).toEqual({ apiKey: 'sk-1', model: 'm' });
    expect(kv.data.get('secret:other')).toEqual({ token: 't-1' });
    expect(warn).toHaveBeenCalledTimes(1);
    expect(events).toEqual([SECRETS_READY_EVENT]);
  });

  it('in the browser edition moves secret fields into its own store', async () => {
    const { secrets, kv, events } = setup(null);
    kv.data.set('sdk-settings:ai', { apiKey: 'sk-1', model: 'm' });
    await secrets.migrateSecretSettings(schemas);
    expect(kv.data.get('sdk-settings:ai')).toEqual({ model: 'm' });
    expect(kv.data.get('secret:ai')).toEqual({ apiKey: 'sk-1' });
    expect(events).toEqual([SECRETS_READY_EVENT]);
  });

  it('still says it is ready when the store fails', async () => {
    const kv = new MemoryKv();
    kv.get = () => Promise.reject(new Error('database closed'));
    const { secrets, events, warn } = setup(new FakeKeyring(), kv);
    await secrets.migrateSecretSettings(schemas);
    expect(warn).toHaveBeenCalledWith('[secrets] 迁移失败', 'database closed');
    expect(events).toEqual([SECRETS_READY_EVENT]);
  });
});
