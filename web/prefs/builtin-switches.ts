// The built-in plugins' on/off state, copied as JSON into local storage for the readers that run
// before the plugin host exists (the editing toolbar, the slash menu).
import { asPlainObject } from '../platform/decode';

export const EARLY_STATE_KEY = 'velk.builtin-plugins';

/** The stored switch of a built-in plugin; `defaultOn` when absent, not a boolean or unreadable. */
export function earlyBuiltinEnabled(id: string, defaultOn: boolean, storage: Pick<Storage, 'getItem'> | null | undefined): boolean {
  try {
    const map: unknown = JSON.parse(storage?.getItem(EARLY_STATE_KEY) ?? 'null');
    const value = asPlainObject(map)?.[id];
    return typeof value === 'boolean' ? value : defaultOn;
  } catch {
    return defaultOn;
  }
}
