// The eight built-in themes, in list order; the first is the default.
import broadsheetDark from './builtin/broadsheet-dark.css?raw';
import broadsheet from './builtin/broadsheet.css?raw';
import fjordDark from './builtin/fjord-dark.css?raw';
import fjord from './builtin/fjord.css?raw';
import graphiteLight from './builtin/graphite-light.css?raw';
import graphite from './builtin/graphite.css?raw';
import indexDark from './builtin/index-dark.css?raw';
import index from './builtin/index.css?raw';
import { defaultPreferences } from '../prefs';
import mistleafDark from './builtin/mistleaf-dark.css?raw';
import mistleaf from './builtin/mistleaf.css?raw';
import nightLight from './builtin/night-light.css?raw';
import night from './builtin/night.css?raw';
import plainDark from './builtin/plain-dark.css?raw';
import plain from './builtin/plain.css?raw';
import terminalLight from './builtin/terminal-light.css?raw';
import terminal from './builtin/terminal.css?raw';
import type { ThemeRecord } from './theme-record';

export const DEFAULT_THEME_ID = defaultPreferences.theme;
/** Shown instead of a theme that lacks the mode in use. */
export const FALLBACK_THEME: Readonly<Record<'light' | 'dark', string>> = { light: 'mistleaf', dark: 'night' };

export const BUILTIN_THEMES: readonly ThemeRecord[] = [
  { id: 'mistleaf', name: '岚笺', nameEn: 'Mist & Leaf', css: mistleaf, darkCss: mistleafDark, modes: ['light', 'dark'], builtin: true, default: true },
  { id: 'fjord', name: '峡湾', nameEn: 'Fjord', css: fjord, darkCss: fjordDark, modes: ['light', 'dark'], builtin: true },
  { id: 'index', name: '索引卡', nameEn: 'Index Card', css: index, darkCss: indexDark, modes: ['light', 'dark'], builtin: true },
  { id: 'broadsheet', name: '报刊', nameEn: 'Broadsheet', css: broadsheet, darkCss: broadsheetDark, modes: ['light', 'dark'], builtin: true },
  { id: 'plain', name: '素读', nameEn: 'Plain', css: plain, darkCss: plainDark, modes: ['light', 'dark'], builtin: true },
  { id: 'night', name: '夜色', nameEn: 'Night', css: night, lightCss: nightLight, modes: ['dark', 'light'], builtin: true },
  { id: 'graphite', name: '石墨', nameEn: 'Graphite', css: graphite, lightCss: graphiteLight, modes: ['dark', 'light'], builtin: true },
  { id: 'terminal', name: '终端', nameEn: 'Terminal', css: terminal, lightCss: terminalLight, modes: ['dark', 'light'], builtin: true },
];
