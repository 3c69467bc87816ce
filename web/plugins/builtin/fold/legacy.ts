// Folds and settings that earlier versions kept in local storage (`velk.plugin-data.velk.fold`,
// `velk.plugin-settings.velk.fold`) move into the plugin's own storage once, then the old keys go.
import type { DocumentStore } from '../context';
import { asPlainObject } from '../../../platform/decode';

export const LEGACY_DATA_KEY = 'velk.plugin-data.velk.fold';
export const LEGACY_SETTINGS_KEY = 'velk.plugin-settings.velk.fold';

export interface LegacyTarget {
  document(path: string): Pick<DocumentStore, 'get' | 'set'>;
  settings: { get(): Promise<Record<string, unknown>>; set(patch: Record<string, unknown>): Promise<void> };
}

const objectOf = (text: string | null): Record<string, unknown> | null => {
  try {
    const value: unknown = JSON.parse(text ?? 'null');
    return asPlainObject(value);
  } catch {
    return null;
  }
};

/** Copies what the old keys hold (without overwriting newer values) and removes them once copied. */
export async function moveLegacyFolds(storage: Pick<Storage, 'getItem' | 'removeItem'>, target: LegacyTarget, key = 'folded'): Promise<void> {
  const data = objectOf(storage.getItem(LEGACY_DATA_KEY));
  if (data) {
    for (const [path, entry] of Object.entries(data)) {
      const value = entry && typeof entry === 'object' ? (entry as Record<string, unknown>)[key] : undefined;
      if (value === undefined) continue;
      const store = target.document(path);
      if ((await store.get(key)) === undefined) await store.set(key, value);
    }
  }
  const settings = objectOf(storage.getItem(LEGACY_SETTINGS_KEY));
  if (settings) {
    const current = await target.settings.get();
    const missing = Object.fromEntries(Object.entries(settings).filter(([name, value]) => typeof value === 'boolean' && !(name in current)));
    if (Object.keys(missing).length) await target.settings.set(missing);
  }
  if (data) storage.removeItem(LEGACY_DATA_KEY);
  if (settings) storage.removeItem(LEGACY_SETTINGS_KEY);
}
