// A plugin's settings: stored under `sdk-settings:<id>`, secret fields in the secret store,
// a schema the settings form draws, and the application preferences the plugin owns.
import { isPlainObject } from '../../../platform/decode';
import type { SdkHost, SettingField } from '../types';
import type { SdkPage } from './page';
import { unsupported, type ContextScope } from './scope';

const isSecret = (field: SettingField) => field.type === 'password' && field.secret === true;

function mergeFields(current: SettingField[], added: unknown): SettingField[] {
  const merged = [...current];
  for (const field of Array.isArray(added) ? added : []) {
    if (!isPlainObject(field) || typeof field.key !== 'string' || !field.key) continue;
    const entry = { ...field, label: typeof field.label === 'string' ? field.label : field.key } as SettingField;
    const at = merged.findIndex((f) => f.key === entry.key);
    if (at >= 0) merged[at] = entry;
    else merged.push(entry);
  }
  return merged;
}

async function storedSettings(host: SdkHost, pluginId: string): Promise<Record<string, unknown>> {
  const value = await host.kv.get(`sdk-settings:${pluginId}`);
  return isPlainObject(value) ? { ...value } : {};
}

/** A plugin's settings with every secret field filled in from the secret store (when set). */
export async function readSettings(host: SdkHost, page: SdkPage, pluginId: string): Promise<Record<string, unknown>> {
  const values = await storedSettings(host, pluginId);
  for (const field of (page.schemas.get(pluginId) ?? []).filter(isSecret)) {
    delete values[field.key];
    const secret = host.secrets ? await host.secrets.get(pluginId, field.key) : page.memorySecrets.get(pluginId)?.get(field.key) ?? null;
    if (secret !== null && secret !== undefined) values[field.key] = secret;
  }
  return values;
}

/**
 * Writes a settings patch: secret fields go to the secret store (an empty value deletes
 * them; without a store they are kept in memory only), the rest is merged into
 * `sdk-settings:<id>`; then every settings listener hears of the plugin.
 */
export function writeSettings(host: SdkHost, page: SdkPage, pluginId: string, patch: Record<string, unknown>, migrate = false): Promise<void> {
  // Each write reads the stored object and stores it merged: two at once would lose one.
  const previous = page.settingsWrites.get(pluginId) ?? Promise.resolve();
  const write = previous.catch(() => {}).then(() => writeSettingsNow(host, page, pluginId, patch, migrate));
  page.settingsWrites.set(pluginId, write);
  void write.finally(() => {
    if (page.settingsWrites.get(pluginId) === write) page.settingsWrites.delete(pluginId);
  }).catch(() => {});
  return write;
}

async function writeSettingsNow(host: SdkHost, page: SdkPage, pluginId: string, patch: Record<string, unknown>, migrate: boolean): Promise<void> {
  const secretFields = (page.schemas.get(pluginId) ?? []).filter(isSecret);
  const stored = await storedSettings(host, pluginId);
  const pluginName = page.names.get(pluginId) ?? pluginId;
  const putSecret = async (field: SettingField, value: unknown) => {
    const text = value === null || value === undefined || String(value) === '' ? null : String(value);
    if (host.secrets) {
      if (text === null) await host.secrets.delete(pluginId, field.key);
      else await host.secrets.set(pluginId, field.key, text, { pluginName, label: field.label });
      return;
    }
    let memory = page.memorySecrets.get(pluginId);
    if (!memory) page.memorySecrets.set(pluginId, (memory = new Map()));
    if (text === null) memory.delete(field.key);
    else memory.set(field.key, text);
  };
  if (migrate) {
    for (const field of secretFields) if (field.key in stored && !(field.key in patch)) await putSecret(field, stored[field.key]);
  }
  const plain: Record<string, unknown> = { ...stored };
  for (const [key, value] of Object.entries(patch)) {
    const field = secretFields.find((f) => f.key === key);
    if (field) await putSecret(field, value);
    else plain[key] = value;
  }
  for (const field of secretFields) delete plain[field.key];
  await host.kv.set(`sdk-settings:${pluginId}`, plain);
  host.settingsWritten?.(pluginId, plain);
  for (const listener of [...page.settingsListeners]) {
    try {
      listener(pluginId);
    } catch (error) {
      (host.log ?? console).error('[sdk] settings listener', error);
    }
  }
}

/** `context.settings`. */
export function settingsMembers({ host, page, pluginId, doc, need, own, isolated, callable, displayName }: ContextScope) {
  const settings = {
    get: () => readSettings(host, page, pluginId),
    set: async (patch: Record<string, unknown>) => {
      need('settings');
      if (!isPlainObject(patch)) throw new TypeError('settings.set 需要一个对象');
      await writeSettings(host, page, pluginId, patch);
    },
    onChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      const handler = isolated('settingsChange', fn);
      const listener = (id: string) => id === pluginId && handler(id);
      page.settingsListeners.add(listener);
      return own(() => page.settingsListeners.delete(listener));
    },
    defineSchema: (fields: SettingField[]) => {
      need('settings');
      page.schemas.set(pluginId, mergeFields(page.schemas.get(pluginId) ?? [], fields));
      doc?.defaultView?.dispatchEvent(new CustomEvent('velk:sdk-settings-schema', { detail: { pluginId } }));
    },
    openForm: async (fields?: SettingField[]) => {
      if (fields) page.schemas.set(pluginId, mergeFields(page.schemas.get(pluginId) ?? [], fields));
      if (!host.settingsDialog) throw unsupported('设置表单');
      const values = await host.settingsDialog(displayName(), page.schemas.get(pluginId) ?? [], await readSettings(host, page, pluginId));
      if (!values) return false;
      await settings.set(values);
      host.ui?.notice('已保存插件设置', { kind: 'success', timeout: 4000 });
      return true;
    },
    /** An application preference the plugin owns (undefined for any other key). */
    preference: (key: string) => host.preferences?.get(pluginId, String(key)),
    /** Writes an application preference the plugin owns; other keys are refused. */
    setPreference: (key: string, value: unknown) => {
      if (!host.preferences) throw unsupported('偏好设置');
      host.preferences.set(pluginId, String(key), value);
    },
  };
  return settings;
}
