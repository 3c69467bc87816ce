// Which mode and which theme the page shows.
import { BUILTIN_THEMES, FALLBACK_THEME } from './builtin';
import { supportsMode } from './engine';
import type { ThemeMode, ThemeRecord } from './theme-record';

/** "dark" for the dark preference, or for "auto" on a dark system; else "light". */
export function preferredMode(appearance: string, systemDark: boolean): ThemeMode {
  return appearance === 'dark' || (appearance === 'auto' && systemDark) ? 'dark' : 'light';
}

/** The chosen theme when it has the mode, else the built-in stand-in for the mode. */
export function currentTheme(themes: readonly ThemeRecord[], id: string, mode: ThemeMode): ThemeRecord {
  const builtins = themes.filter((t) => t.builtin);
  const first = builtins[0] ?? BUILTIN_THEMES[0]!;
  const chosen = themes.find((t) => t.id === id) ?? first;
  if (supportsMode(chosen, mode)) return chosen;
  const standIn = FALLBACK_THEME[mode];
  return themes.find((t) => t.id === standIn && t.builtin) ?? BUILTIN_THEMES.find((t) => t.id === standIn)!;
}

/** The appearance to store when the user accepts switching for a theme without the current mode. */
export function appearanceFor(theme: ThemeRecord): ThemeMode {
  return supportsMode(theme, 'light') ? 'light' : 'dark';
}
