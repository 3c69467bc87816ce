// A theme as the engine sees it, and the two modes.
export type ThemeMode = 'light' | 'dark';

export interface ThemeRecord {
  id: string;
  /** Chinese display name. */
  name: string;
  nameEn?: string;
  /** The main sheet. */
  css: string;
  /** Appended in dark mode. */
  darkCss?: string;
  /** Appended in light mode. */
  lightCss?: string;
  modes?: ThemeMode[];
  builtin?: boolean;
  default?: boolean;
  /** Read from the theme folder. */
  external?: boolean;
  source?: string;
  /** For editable copies: the built-in theme they came from. */
  base?: string;
  /** Added only to exports. */
  exportExtra?: string;
}

/** `nameEn` in an English interface when there is one, else `name`. */
export function themeDisplayName(theme: Pick<ThemeRecord, 'name' | 'nameEn'>, english: boolean): string {
  return english && theme.nameEn ? theme.nameEn : theme.name;
}

/** The main sheet plus the variant of the mode, when there is one. */
export function modeCss(theme: ThemeRecord, mode: ThemeMode): string {
  const variant = mode === 'dark' ? theme.darkCss : theme.lightCss;
  return variant ? `${theme.css}\n${variant}` : theme.css;
}
