// Plugin secrets (API keys, passwords): in the desktop program their values live in the
// system keyring (service "velk", account "<pluginId>/<field>"), never in stored settings.
// A registry keeps which secrets exist (names and labels only) for the privacy page. When
// the keyring fails once, one warning is logged and values set from then on are kept in
// memory only until the page reloads. The browser edition keeps them under `secret:<id>`.
import { callNative, invoke, isNativeShell } from '../../platform';
import { isPlainObject } from '../../platform/decode';
import { kv } from '../../workspace';

export const SECRET_SERVICE = 'velk';
export const SECRET_REGISTRY_KEY = 'secret-registry';
export const SECRETS_READY_EVENT = 'velk:plugin-secrets-ready';
export const secretStoreKey = (pluginId: string): string => `secret:${pluginId}`;
export const settingsKey = (pluginId: string): string => `sdk-settings:${pluginId}`;
export const secretAccount = (pluginId: string, field: string): string => `${pluginId}/${field}`;

/** The keyring commands of the native side. */
export interface KeyringCommands {
  get(service: string, account: string): Promise<string | null>;
  set(service: string, account: string, value: string): Promise<void>;
  delete(service: string, account: string): Promise<void>;
}

/** The part of the key-value store this module uses. */
export interface SecretsKv {
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<void>;
  entries<T = unknown>(prefix: string): Promise<Array<[string, T]>>;
}

export interface SecretsOptions {
  kv: SecretsKv;
  /** Null outside the desktop program. */
  keyring: KeyringCommands | null;
  warn?: (...parts: unknown[]) => void;
  dispatch?: (event: Event) => void;
  now?: () => number;
}

export interface SecretMeta {
  pluginName?: string;
  label?: string;
}

export interface SecretListing {
  pluginId: string;
  pluginName: string;
  field: string;
  label: string;
  updatedAt: number;
}

/** A settings field of a plugin's schema, as far as secrets are concerned. */
export interface SecretSchemaField {
  key: string;
  label?: string;
  type?: string;
  secret?: boolean;
}

export interface SecretSchema {
  pluginId: string;
  pluginName?: string;
  fields: readonly SecretSchemaField[];
}

interface RegistryField {
  label: string;
  updatedAt: number;
}
interface RegistryPlugin {
  name?: string;
  fields: Record<string, RegistryField>;
}
type Registry = Record<string, RegistryPlugin>;

/** The stored registry with every malformed part left out. */
function readRegistry(value: unknown): Registry {
  const registry: Registry = {};
  if (!isPlainObject(value)) return registry;
  for (const [pluginId, entry] of Object.entries(value)) {
    if (!isPlainObject(entry) || !isPlainObject(entry.fields)) continue;
    const fields: Record<string, RegistryField> = {};
    for (const [field, meta] of Object.entries(entry.fields)) {
      if (!isPlainObject(meta)) continue;
      fields[field] = {
        label: typeof meta.label === 'string' ? meta.label : field,
        updatedAt: typeof meta.updatedAt === 'number' && Number.isFinite(meta.updatedAt) ? meta.updatedAt : 0,
      };
    }
    if (Object.keys(fields).length === 0) continue;
    registry[pluginId] = typeof entry.name === 'string' ? { name: entry.name, fields } : { fields };
  }
  return registry;
}

/** A `secret:<id>` object: only its text values count. */
function readStoredValues(value: unknown): Record<string, string> {
  const values: Record<string, string> = {};
  if (!isPlainObject(value)) return values;
  for (const [field, text] of Object.entries(value)) if (typeof text === 'string') values[field] = text;
  return values;
}

/** null, undefined and "" mean no value; anything else is taken as text. */
export function normaliseSecret(value: unknown): string | null {
  if (value === null || value === undefined) return null;
  const text = String(value);
  return text === '' ? null : text;
}

export const isSecretField = (field: SecretSchemaField): boolean => field.type === 'password' && field.secret === true;

const describe = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export class PluginSecrets {
  private readonly kv: SecretsKv;
  private readonly keyring: KeyringCommands | null;
  private readonly warn: (...parts: unknown[]) => void;
  private readonly dispatch: (event: Event) => void;
  private readonly now: () => number;
  /** Set at the first keyring failure; the keyring is not called again until reload. */
  private keyringFailed = false;
  /** Values set while the keyring is unusable, for as long as the page lives. */
  private readonly memory = new Map<string, Map<string, string>>();
  private registryQueue: Promise<unknown> = Promise.resolve();

  constructor(options: SecretsOptions) {
    this.kv = options.kv;
    this.keyring = options.keyring;
    this.warn = options.warn ?? ((...parts) => console.warn(...parts));
    this.dispatch = options.dispatch ?? ((event) => window.dispatchEvent(event));
    this.now = options.now ?? Date.now;
  }

  async get(pluginId: string, field: string): Promise<string | null> {
    const stored = await this.callKeyring((k) => k.get(SECRET_SERVICE, secretAccount(pluginId, field)));
    if (stored.ok && typeof stored.value === 'string') return stored.value;
    const remembered = this.memory.get(pluginId)?.get(field);
    if (remembered !== undefined) return remembered;
    return (await this.storedValues(pluginId))[field] ?? null;
  }

  async set(pluginId: string, field: string, value: unknown, meta: SecretMeta = {}): Promise<void> {
    const text = normaliseSecret(value);
    if (text === null) return this.delete(pluginId, field);
    if (!this.keyring) {
      await this.kv.set(secretStoreKey(pluginId), { ...(await this.storedValues(pluginId)), [field]: text });
    } else {
      const stored = await this.callKeyring((k) => k.set(SECRET_SERVICE, secretAccount(pluginId, field), text));
      if (stored.ok) await this.dropStoredValue(pluginId, field);  // an older value kept in the clear
      else this.remember(pluginId, field, text);
    }
    await this.register(pluginId, field, meta, true);
  }

  async delete(pluginId: string, field: string): Promise<void> {
    await this.callKeyring((k) => k.delete(SECRET_SERVICE, secretAccount(pluginId, field)));
    this.memory.get(pluginId)?.delete(field);
    await this.dropStoredValue(pluginId, field);
    await this.updateRegistry((registry) => {
      const entry = registry[pluginId];
      if (!entry) return;
      delete entry.fields[field];
      if (Object.keys(entry.fields).length === 0) delete registry[pluginId];
    });
  }

  /** True when the field has a value; its registry entry is then refreshed. */
  async touchSecret(pluginId: string, field: string, meta: SecretMeta = {}): Promise<boolean> {
    if ((await this.get(pluginId, field)) === null) return false;
    await this.register(pluginId, field, meta, false);
    return true;
  }

  async listSecrets(): Promise<SecretListing[]> {
    const registry = readRegistry(await this.kv.get(SECRET_REGISTRY_KEY));
    const list: SecretListing[] = [];
    for (const [pluginId, entry] of Object.entries(registry))
      for (const [field, meta] of Object.entries(entry.fields))
        list.push({ pluginId, pluginName: entry.name ?? pluginId, field, label: meta.label, updatedAt: meta.updatedAt });
    for (const [key, value] of await this.kv.entries(secretStoreKey(''))) {
      const pluginId = key.slice(secretStoreKey('').length);
      for (const field of Object.keys(readStoredValues(value))) {
        if (registry[pluginId]?.fields[field]) continue;
        list.push({ pluginId, pluginName: registry[pluginId]?.name ?? pluginId, field, label: field, updatedAt: 0 });
      }
    }
    const order = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);
    return list.sort((a, b) => order(a.pluginId, b.pluginId) || order(a.field, b.field));
  }

  /**
   * Moves secret values that stored settings still hold into the keyring (in the browser
   * edition into its own store), and in the desktop program the values older versions kept
   * under `secret:<id>` too. A value leaves its old place only once it is stored.
   */
  async migrateSecretSettings(schemas: readonly SecretSchema[]): Promise<void> {
    try {
      for (const schema of schemas) await this.migrateSettings(schema);
      if (this.keyring) await this.migrateStoredValues(schemas);
    } catch (error) {
      this.warn('[secrets] 迁移失败', describe(error));
    } finally {
      this.dispatch(new Event(SECRETS_READY_EVENT));
    }
  }

  private async migrateSettings(schema: SecretSchema): Promise<void> {
    const secretFields = schema.fields.filter(isSecretField);
    if (secretFields.length === 0) return;
    const settings = await this.kv.get(settingsKey(schema.pluginId));
    if (!isPlainObject(settings)) return;
    const kept = { ...settings };
    let changed = false;
    for (const field of secretFields) {
      if (!(field.key in kept)) continue;
      const text = normaliseSecret(kept[field.key]);
      if (text !== null && !(await this.storeForMigration(schema.pluginId, field.key, text, schema.pluginName, field.label))) {
        continue;
      }
      delete kept[field.key];
      changed = true;
    }
    if (changed) await this.kv.set(settingsKey(schema.pluginId), kept);
  }

  private async migrateStoredValues(schemas: readonly SecretSchema[]): Promise<void> {
    const names = new Map(schemas.map((schema) => [schema.pluginId, schema]));
    for (const [key, value] of await this.kv.entries(secretStoreKey(''))) {
      const pluginId = key.slice(secretStoreKey('').length);
      const schema = names.get(pluginId);
      for (const [field, text] of Object.entries(readStoredValues(value))) {
        const label = schema?.fields.find((f) => f.key === field)?.label;
        if (text !== '' && !(await this.storeForMigration(pluginId, field, text, schema?.pluginName, label))) continue;
        await this.dropStoredValue(pluginId, field);
      }
    }
  }

  /** Stores one migrated value where secrets live; false when it could not be kept. */
  private async storeForMigration(
    pluginId: string,
    field: string,
    text: string,
    pluginName: string | undefined,
    label: string | undefined,
  ): Promise<boolean> {
    if (this.keyring) {
      const stored = await this.callKeyring((k) => k.set(SECRET_SERVICE, secretAccount(pluginId, field), text));
      if (!stored.ok) return false;
    } else {
      await this.kv.set(secretStoreKey(pluginId), { ...(await this.storedValues(pluginId)), [field]: text });
    }
    await this.register(pluginId, field, { pluginName, label }, true);
    return true;
  }

  /** One keyring call, unless the keyring failed before or there is none. */
  private async callKeyring<T>(
    call: (keyring: KeyringCommands) => Promise<T>,
  ): Promise<{ ok: true; value: T } | { ok: false }> {
    if (!this.keyring || this.keyringFailed) return { ok: false };
    try {
      return { ok: true, value: await call(this.keyring) };
    } catch (error) {
      this.keyringFailed = true;
      this.warn('[secrets] keyring unavailable, secrets are kept in memory until reload:', describe(error));
      return { ok: false };
    }
  }

  private remember(pluginId: string, field: string, text: string): void {
    let fields = this.memory.get(pluginId);
    if (!fields) this.memory.set(pluginId, (fields = new Map()));
    fields.set(field, text);
  }

  private async storedValues(pluginId: string): Promise<Record<string, string>> {
    return readStoredValues(await this.kv.get(secretStoreKey(pluginId)));
  }

  private async dropStoredValue(pluginId: string, field: string): Promise<void> {
    const values = await this.storedValues(pluginId);
    if (!(field in values)) return;
    delete values[field];
    if (Object.keys(values).length === 0) await this.kv.delete(secretStoreKey(pluginId));
    else await this.kv.set(secretStoreKey(pluginId), values);
  }

  private register(pluginId: string, field: string, meta: SecretMeta, changed: boolean): Promise<void> {
    return this.updateRegistry((registry) => {
      const entry = (registry[pluginId] ??= { fields: {} });
      if (meta.pluginName) entry.name = meta.pluginName;
      const previous = entry.fields[field];
      entry.fields[field] = {
        label: meta.label ?? previous?.label ?? field,
        updatedAt: changed || !previous ? this.now() : previous.updatedAt,
      };
    });
  }

  /** Registry changes run one after another, each over the whole stored object. */
  private updateRegistry(change: (registry: Registry) => void): Promise<void> {
    const next = this.registryQueue.then(async () => {
      const registry = readRegistry(await this.kv.get(SECRET_REGISTRY_KEY));
      change(registry);
      await this.kv.set(SECRET_REGISTRY_KEY, registry);
    });
    this.registryQueue = next.catch(() => undefined);
    return next;
  }
}

const nativeKeyring: KeyringCommands = {
  get: (service, account) => callNative(invoke, 'secret_get', { service, account }),
  set: (service, account, value) => callNative(invoke, 'secret_set', { service, account, value }),
  delete: (service, account) => callNative(invoke, 'secret_delete', { service, account }),
};

let shared: PluginSecrets | null = null;

/** The page's one secrets store, over the keyring in the desktop program. */
export function pluginSecrets(): PluginSecrets {
  shared ??= new PluginSecrets({ kv, keyring: isNativeShell() ? nativeKeyring : null });
  return shared;
}
