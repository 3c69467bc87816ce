// Experimental flags: a small record of boolean flags kept on the device under
// `velk.experimental`, read once per page load. The active value of a flag is
// decided by the page global `__VELK_EXPERIMENTAL__`, else the stored object,
// else the built-in default.
// The composition root reads them and hands them to each editor it builds (its
// configuration); the editor itself reads no page state.

import { isPlainObject } from '../../platform/decode';
import type { KeyValueStorage } from '../../prefs';

export const EXPERIMENTAL_STORAGE_KEY = 'velk.experimental';

export interface ExperimentalFlags {
  wysiwyg: boolean;
}

export const defaultExperimentalFlags: Readonly<ExperimentalFlags> = Object.freeze({ wysiwyg: false });
const legacyWysiwygKeys = ['explicitEditOnly', 'alwaysHideMarks'] as const;

declare global {
  interface Window {
    __VELK_EXPERIMENTAL__?: unknown;
    __VELK_EXPERIMENTAL_ACTIVE__?: Readonly<ExperimentalFlags>;
    __VELK_EXPERIMENTAL_SET__?: (flags: Partial<ExperimentalFlags>) => void;
  }
}

function storedFlags(storage: KeyValueStorage | undefined): Record<string, unknown> {
  try {
    const raw = storage?.getItem(EXPERIMENTAL_STORAGE_KEY);
    const parsed: unknown = raw ? JSON.parse(raw) : null;
    return isPlainObject(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

function wysiwygOf(record: Record<string, unknown>): boolean | null {
  if (typeof record.wysiwyg === 'boolean') return record.wysiwyg;
  if (legacyWysiwygKeys.some((key) => record[key] === true)) return true;
  return null;
}

/** The flags in force for a page global and a storage. */
export function readExperimentalFlags(pageGlobal: unknown, storage: KeyValueStorage | undefined): ExperimentalFlags {
  const fromGlobal = isPlainObject(pageGlobal) ? wysiwygOf(pageGlobal) : null;
  const wysiwyg = fromGlobal ?? wysiwygOf(storedFlags(storage)) ?? defaultExperimentalFlags.wysiwyg;
  return { wysiwyg };
}

/** Merges flags into the stored object; storing `wysiwyg` drops the legacy keys. A failing storage is ignored. */
export function storeExperimentalFlags(flags: Partial<ExperimentalFlags>, storage: KeyValueStorage | undefined): void {
  const record = storedFlags(storage);
  for (const [key, value] of Object.entries(flags)) if (typeof value === 'boolean') record[key] = value;
  if (typeof flags.wysiwyg === 'boolean') for (const key of legacyWysiwygKeys) delete record[key];
  try {
    storage?.setItem(EXPERIMENTAL_STORAGE_KEY, JSON.stringify(record));
  } catch {
    // A full or refused storage keeps the old flags.
  }
}

function pageStorage(): KeyValueStorage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

let active: ExperimentalFlags | null = null;

/** The flags fixed for this page load (read, exposed and logged on first use). */
export function experimentalFlags(): Readonly<ExperimentalFlags> {
  if (active) return active;
  const win = typeof window === 'undefined' ? undefined : window;
  active = Object.freeze(readExperimentalFlags(win?.__VELK_EXPERIMENTAL__, pageStorage()));
  if (win) {
    win.__VELK_EXPERIMENTAL_ACTIVE__ = active;
    win.__VELK_EXPERIMENTAL_SET__ = (flags) => {
      storeExperimentalFlags(flags, pageStorage());
      console.info('[velk] experimental flags updated, reload to apply');
    };
  }
  const enabled = Object.entries(active).filter(([, on]) => on).map(([name]) => name);
  if (enabled.length) console.info(`[velk] experimental: ${enabled.join(', ')}`);
  return active;
}
