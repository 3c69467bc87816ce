// The key notation and the `keymap` preference: a key event or a typed key as
// key text, a command's effective keys under the user's overrides, and writing
// a command's keys back into the preference. Routing keys to commands belongs
// to the command registry.

import { asPlainObject } from '../platform/decode';
import { isApplePlatform, splitKeyParts } from '../i18n/texts';

const MODIFIERS: Record<string, string> = { mod: 'Mod', ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift' };

/** A key text brought to key notation ("MOD-SHIFT-K" → "Mod-Shift-k"). */
export function normalizeKey(key: string): string {
  const trimmed = key.trim();
  if (!trimmed) return '';
  return splitKeyParts(trimmed)
    .map((part) => {
      const lower = part.toLowerCase();
      if (Object.hasOwn(MODIFIERS, lower)) return MODIFIERS[lower]!;
      if (/^f\d{1,2}$/.test(lower)) return lower.toUpperCase();
      if ([...part].length === 1) return lower;
      return part;
    })
    .join('-');
}

const CODE_KEYS: Record<string, string> = {
  Slash: '/',
  Backslash: '\\',
  BracketLeft: '[',
  BracketRight: ']',
  Backquote: '`',
  Minus: '-',
  Equal: '=',
  Comma: ',',
  Period: '.',
  Semicolon: ';',
  Quote: "'",
};

type KeyEventLike = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>;

/** Key text of a key event; printable keys come from the physical key. */
export function keyFromEvent(event: KeyEventLike, apple: boolean = isApplePlatform()): string {
  if (!event.key) return '';
  const parts: string[] = [];
  if (apple ? event.metaKey : event.ctrlKey) parts.push('Mod');
  if (apple && event.ctrlKey) parts.push('Ctrl');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  parts.push(keyName(event));
  return parts.join('-');
}

function keyName(event: KeyEventLike): string {
  if ([...event.key].length !== 1) return event.key;
  const code = event.code ?? '';
  if (/^Key[A-Z]$/.test(code)) return code.slice(3).toLowerCase();
  if (/^Digit\d$/.test(code)) return code.slice(5);
  if (Object.hasOwn(CODE_KEYS, code)) return CODE_KEYS[code]!;
  if (code === 'Space' || event.key === ' ') return 'Space';
  return event.key.toLowerCase();
}

type KeymapRecord = Record<string, unknown>;

function asKeymap(keymap: unknown): KeymapRecord {
  return asPlainObject(keymap) ?? {};
}

/** The user's keys for a command, or undefined when the keymap has no usable entry. */
export function keymapKeys(keymap: unknown, id: string): string[] | undefined {
  const map = asKeymap(keymap);
  if (!Object.hasOwn(map, id)) return undefined;
  const value = map[id];
  if (value === null) return [];
  if (typeof value === 'string') {
    const key = normalizeKey(value);
    return key ? [key] : [];
  }
  if (Array.isArray(value)) {
    return value.filter((k): k is string => typeof k === 'string').map(normalizeKey).filter(Boolean);
  }
  return undefined;
}

/** All effective keys of a command: the keymap entry when present, else its default key. */
export function effectiveKeys(keymap: unknown, id: string, defaultKey: string): string[] {
  const custom = keymapKeys(keymap, id);
  if (custom) return custom;
  const key = normalizeKey(defaultKey ?? '');
  return key ? [key] : [];
}

/** The first effective key, or an empty string. */
export function effectiveKey(keymap: unknown, id: string, defaultKey: string): string {
  return effectiveKeys(keymap, id, defaultKey)[0] ?? '';
}

/**
 * Writes a command's keys into the keymap: duplicates and empty keys dropped;
 * none → null (unbound); the default key alone → entry removed; one → a text;
 * several → a list.
 */
export function writeCommandKeys(
  keymap: Record<string, string | string[] | null>,
  id: string,
  defaultKey: string,
  keys: readonly string[],
): void {
  const unique: string[] = [];
  for (const key of keys.map(normalizeKey)) if (key && !unique.includes(key)) unique.push(key);
  const normalizedDefault = normalizeKey(defaultKey ?? '');
  if (unique.length === 0) keymap[id] = null;
  else if (unique.length === 1 && unique[0] === normalizedDefault) delete keymap[id];
  else keymap[id] = unique.length === 1 ? unique[0]! : unique;
}
