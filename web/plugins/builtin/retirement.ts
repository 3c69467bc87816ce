// The image host ships inside the program: an installed plugin with its id is removed from the
// installed list before installed plugins load, once per page.
import { INSTALLED_KEY } from '../manager/manager';

export const RETIRED_ID = 'image-host';
export const RETIRED_MARKER = 'velk.image-host.builtin-migrated';
export const RETIRED_EVENT = 'velk:image-host-retired';

export interface RetirementDeps {
  kv: { get(key: string): Promise<unknown>; set(key: string, value: unknown): Promise<void> };
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  window: Pick<Window, 'dispatchEvent'>;
}

/** A function that runs the check the first time it is called and does nothing afterwards. */
export function imageHostRetirement(deps: RetirementDeps): () => Promise<void> {
  let done: Promise<void> | null = null;
  const run = async () => {
    const list = await deps.kv.get(INSTALLED_KEY);
    if (!Array.isArray(list)) return;
    const kept = list.filter((record) => !(record && typeof record === 'object' && (record as { id?: unknown }).id === RETIRED_ID));
    if (kept.length === list.length) return;
    await deps.kv.set(INSTALLED_KEY, kept);
    if (deps.storage?.getItem(RETIRED_MARKER) === '1') return;
    try {
      deps.storage?.setItem(RETIRED_MARKER, '1');
    } catch {
      // a full storage only means the event may come again next time
    }
    deps.window.dispatchEvent(new CustomEvent(RETIRED_EVENT));
  };
  return () => (done ??= run());
}
