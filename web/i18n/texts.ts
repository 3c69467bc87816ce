// Interface language and text look-up. The language is decided once, when
// this module is first loaded, and stays for the life of the page: switching
// stores the new choice and the caller reloads the page.

import type { KeyValueStorage } from '../prefs/host';
import { PREF_LABELS, UI_STRINGS } from './strings';

export type UiLanguage = 'zh' | 'en';

export const LANGUAGE_STORAGE_KEY = 'velk.language';

function defaultStorage(): KeyValueStorage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

/** The stored choice, or null when absent or not "zh"/"en". */
export function storedLanguage(storage: KeyValueStorage | undefined = defaultStorage()): UiLanguage | null {
  let value: string | null = null;
  try {
    value = storage?.getItem(LANGUAGE_STORAGE_KEY) ?? null;
  } catch {
    value = null;
  }
  return value === 'zh' || value === 'en' ? value : null;
}

/** The browser's language list, else its single language. */
export function browserLanguages(nav: Pick<Navigator, 'language' | 'languages'> | undefined = globalThis.navigator): string[] {
  if (!nav) return [];
  const list = Array.isArray(nav.languages) ? nav.languages.filter((l) => typeof l === 'string') : [];
  if (list.length) return [...list];
  return typeof nav.language === 'string' && nav.language ? [nav.language] : [];
}

const startsWith = (langs: readonly string[], prefix: string) =>
  langs.some((l) => l.toLowerCase().startsWith(prefix));

/** A stored choice wins; else Chinese when any browser language is Chinese; else English. */
export function chooseLanguage(stored: UiLanguage | null, langs: readonly string[]): UiLanguage {
  if (stored) return stored;
  return startsWith(langs, 'zh') ? 'zh' : 'en';
}

/** True when nothing is stored and no browser language is Chinese or English. */
export function languageChoiceNeeded(stored: UiLanguage | null, langs: readonly string[]): boolean {
  return stored === null && !startsWith(langs, 'zh') && !startsWith(langs, 'en');
}

const currentLanguage: UiLanguage = chooseLanguage(storedLanguage(), browserLanguages());

/** The interface language of this page load. */
export function uiLanguage(): UiLanguage {
  return currentLanguage;
}

export function needsLanguageChoice(): boolean {
  return languageChoiceNeeded(storedLanguage(), browserLanguages());
}

/** Stores the choice; the caller reloads the page. */
export function setUiLanguage(language: UiLanguage, storage: KeyValueStorage | undefined = defaultStorage()): void {
  try {
    storage?.setItem(LANGUAGE_STORAGE_KEY, language);
  } catch {
    // Storage refused: the page keeps asking on the next start.
  }
}

/** The Chinese table entry for `key`, or the English fallback. */
/**
 * The text table's entry in every interface language: for the few texts the program shows
 * as they stand, whatever the language (the read-only notice of built-in documents).
 */
export function sameTextInBothLanguages(key: string, fallback: string): string {
  return UI_STRINGS[key] ?? fallback;
}

export function uiText(key: string, fallback: string): string {
  if (currentLanguage !== 'zh') return fallback;
  return Object.hasOwn(UI_STRINGS, key) ? UI_STRINGS[key]! : fallback;
}

/** A text written in both languages, kept as data (a table row) until it is shown. */
export interface TextPair {
  readonly zh: string;
  readonly en: string;
}

/** The text of the current language, from its two texts or from a `TextPair`. */
export function pairText(zh: string, en: string): string;
export function pairText(pair: TextPair): string;
export function pairText(zh: string | TextPair, en?: string): string {
  const pair = typeof zh === 'string' ? { zh, en: en ?? '' } : zh;
  return currentLanguage === 'zh' ? pair.zh : pair.en;
}

function chineseFor(text: string): string | undefined {
  if (Object.hasOwn(PREF_LABELS, text)) return PREF_LABELS[text];
  if (Object.hasOwn(UI_STRINGS, text)) return UI_STRINGS[text];
  return undefined;
}

/** An English label of the Preferences dialog in the current language. */
export function labelText(label: string): string {
  if (currentLanguage !== 'zh') return label;
  return chineseFor(label) ?? label;
}

const TRANSLATED_ATTRIBUTES = ['title', 'placeholder', 'aria-label'] as const;

function translateText(text: string): string | undefined {
  const trimmed = text.trim();
  if (!trimmed) return undefined;
  const zh = chineseFor(trimmed);
  if (zh === undefined) return undefined;
  const start = text.indexOf(trimmed);
  return text.slice(0, start) + zh + text.slice(start + trimmed.length);
}

function translateAttributes(el: Element): void {
  for (const name of TRANSLATED_ATTRIBUTES) {
    const value = el.getAttribute(name);
    if (value === null) continue;
    const translated = translateText(value);
    if (translated !== undefined) el.setAttribute(name, translated);
  }
}

/** In Chinese, replaces table texts in the node's text nodes and attributes. */
export function translateElement(node: Node): void {
  if (currentLanguage !== 'zh') return;
  const visit = (n: Node) => {
    if (n.nodeType === 3) {
      const translated = translateText(n.nodeValue ?? '');
      if (translated !== undefined) n.nodeValue = translated;
      return;
    }
    if (n.nodeType === 1) translateAttributes(n as Element);
    for (const child of Array.from(n.childNodes)) visit(child);
  };
  visit(node);
}

/** True on macOS, iPhone and iPad. */
export function isApplePlatform(nav: Pick<Navigator, 'platform' | 'userAgent'> | undefined = globalThis.navigator): boolean {
  if (!nav) return false;
  return /Mac|iPhone|iPad|iPod/i.test(nav.platform || '') || /iPhone|iPad|iPod|Macintosh/i.test(nav.userAgent || '');
}

/** Splits a key text into its parts; a final empty part is the minus key. */
export function splitKeyParts(key: string): string[] {
  if (key === '-') return ['-'];
  if (key.endsWith('--')) {
    const mods = key.slice(0, -2);
    return [...(mods ? mods.split('-') : []), '-'];
  }
  return key.split('-');
}

const APPLE_SYMBOLS: Record<string, string> = {
  Mod: '⌘',
  Ctrl: '⌃',
  Alt: '⌥',
  Shift: '⇧',
  Enter: '↩',
  Backspace: '⌫',
  Delete: '⌦',
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
  Escape: '⎋',
};

const OTHER_NAMES: Record<string, string> = {
  Mod: 'Ctrl',
  Ctrl: 'Ctrl',
  Alt: 'Alt',
  Shift: 'Shift',
  Enter: 'Enter',
  ArrowUp: '↑',
  ArrowDown: '↓',
  Escape: 'Esc',
};

/** Display text of a key in key notation ("Mod-Shift-k" → "Ctrl+Shift+K"). */
export function shortcutLabel(key: string, apple: boolean = isApplePlatform()): string {
  if (!key) return '';
  const table = apple ? APPLE_SYMBOLS : OTHER_NAMES;
  const parts = splitKeyParts(key).map((part) => {
    if (Object.hasOwn(table, part)) return table[part]!;
    return [...part].length === 1 ? part.toUpperCase() : part;
  });
  return parts.join(apple ? '' : '+');
}
