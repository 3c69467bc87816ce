// Editor settings: the editor's own defaults, how they are read from the
// preference record, and the clamps of the values themes and users may set.

import type { Preferences } from '../../prefs';

export interface EditorSettings {
  spellcheck: boolean;
  autoPairBrackets: boolean;
  autoPairMarkdown: boolean;
  codeBlockLineNumbers: boolean;
  codeBlockWrap: boolean;
  lineNumbers: boolean;
  tabSize: number;
  focusMode: boolean;
  typewriterMode: boolean;
  highlightActiveLine: boolean;
  /** Percent of the visible height where typewriter mode keeps the cursor line. */
  typewriterLine: number;
  vimMode: boolean;
}

export const defaultEditorSettings: Readonly<EditorSettings> = Object.freeze({
  spellcheck: true,
  autoPairBrackets: true,
  autoPairMarkdown: true,
  codeBlockLineNumbers: false,
  codeBlockWrap: true,
  lineNumbers: false,
  tabSize: 4,
  focusMode: false,
  typewriterMode: false,
  highlightActiveLine: false,
  typewriterLine: 50,
  vimMode: false,
});

type PreferenceSlice = Pick<Preferences, 'spellcheck' | 'autoPairBrackets' | 'autoPairMarkdown' | 'codeBlockLineNumbers'
  | 'codeBlockWrap' | 'showLineNumbers' | 'tabSize' | 'focusMode' | 'typewriterMode' | 'highlightActiveLine'
  | 'typewriterLine' | 'vimMode'>;

/** The editor settings the shell passes for a preference record. */
export function editorSettingsFromPreferences(prefs: PreferenceSlice): EditorSettings {
  return {
    spellcheck: prefs.spellcheck,
    autoPairBrackets: prefs.autoPairBrackets,
    autoPairMarkdown: prefs.autoPairMarkdown,
    codeBlockLineNumbers: prefs.codeBlockLineNumbers,
    codeBlockWrap: prefs.codeBlockWrap,
    lineNumbers: prefs.showLineNumbers === true,
    tabSize: prefs.tabSize,
    focusMode: prefs.focusMode,
    typewriterMode: prefs.typewriterMode,
    highlightActiveLine: prefs.highlightActiveLine,
    typewriterLine: prefs.typewriterLine,
    vimMode: prefs.vimMode,
  };
}

/** Merges given settings over `base`, ignoring keys that are unknown or of the wrong type. */
export function mergeEditorSettings(base: EditorSettings, partial: Partial<EditorSettings> | undefined): EditorSettings {
  const merged: EditorSettings = { ...base };
  if (!partial) return merged;
  const target = merged as unknown as Record<string, unknown>;
  for (const key of Object.keys(defaultEditorSettings) as (keyof EditorSettings)[]) {
    const value = partial[key];
    if (typeof value === typeof defaultEditorSettings[key]) target[key] = value;
  }
  return merged;
}

/** A whole number of spaces between 1 and 16; 4 when unreadable. */
export function clampTabSize(value: unknown): number {
  const n = typeof value === 'number' && Number.isFinite(value) ? Math.round(value) : NaN;
  return Number.isNaN(n) ? defaultEditorSettings.tabSize : Math.min(16, Math.max(1, n));
}

/** Typewriter line in percent, 40..70; 50 when not a number. */
export function clampTypewriterLine(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 50;
  return Math.min(70, Math.max(40, value));
}

/** Cursor blink period in ms, 0..5000 (0 stops blinking); 1200 when not a finite number. */
export function clampCursorBlinkRate(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 1200;
  return Math.min(5000, Math.max(0, Math.round(value)));
}

/** Extra scroll room under the text in px: rounded, at least 0. */
export function clampBottomInset(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 0;
  return Math.max(0, Math.round(value));
}
