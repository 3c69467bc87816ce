// What an export needs to know about the note, the theme and the preferences: its title,
// the style sheets of both modes, the classes and inline style of the export root.
import { parse } from 'yaml';
import { frontMatterYaml } from '../markdown/frontmatter';
import { asPlainObject } from '../platform/decode';
import { cleanFontStack, DEFAULT_FONT_SIZE, LINE_WIDTHS } from '../prefs';
import { THEME_COLOR_VARS, type Preferences } from '../prefs';
import { BUILTIN_THEMES } from '../themes';
import { currentTheme } from '../themes';
import { exportCss, supportsMode, themeSwatch } from '../themes';
import { applyStyleSettings } from '../themes';
import type { ThemeMode, ThemeRecord } from '../themes';
import { styleClasses } from '../workbench';
import type { NoteReader } from './embeds';
import type { ExportLinkResolver } from './links';

/** An image reference → a loadable URL, or nothing when it cannot be found. */
export type ImageResolver = (src: string) => Promise<string | null | undefined> | string | null | undefined;

export interface ExportContext {
  title: string;
  sourcePath: string;
  resolveImage: ImageResolver;
  /** The link index's resolution of wiki links; without it only the note's own headings resolve. */
  resolveLink?: ExportLinkResolver;
  /** Reads a note of the workspace, for the notes the exported one embeds. */
  readNote?: NoteReader;
  css: string;
  darkCss?: string;
  lightBg: string;
  lightText: string;
  darkBg?: string;
  darkText?: string;
  bodyClass: string;
  bodyStyle: string;
  headingNumbers: boolean;
}

export type ExportPreferences = Pick<
  Preferences,
  | 'theme' | 'customCss' | 'themeColors' | 'themeSettings' | 'exportIncludeTheme' | 'pdfTheme' | 'exportHeadingNumbers'
  | 'firstLineIndent' | 'bodyFont' | 'codeFont' | 'uiFont' | 'fontSize' | 'lineHeight' | 'lineWidth'
>;

export interface ExportNote {
  /** The file name (with extension), or the display name of an untitled note. */
  name: string;
  text: string;
  /** Workspace path; empty outside a workspace. */
  sourcePath: string;
}

export interface ExportContextInput {
  note: ExportNote;
  prefs: ExportPreferences;
  themes: readonly ThemeRecord[];
  /** The mode the page shows (`exportMode`). */
  mode: ThemeMode;
  forPdf: boolean;
  resolveImage: ImageResolver;
  resolveLink?: ExportLinkResolver;
  readNote?: NoteReader;
}

const HEX_COLOR = /^#[0-9a-fA-F]{3,8}$/;

/** The front matter of a note as an object, or null. */
export function frontMatterData(text: string): Record<string, unknown> | null {
  const yaml = frontMatterYaml(text);
  if (yaml === null) return null;
  try {
    const data: unknown = parse(yaml);
    return asPlainObject(data);
  } catch {
    return null;
  }
}

/** The front-matter title, else the file name without extension, else "Document". */
export function exportTitle(note: Pick<ExportNote, 'name' | 'text'>): string {
  const title = frontMatterData(note.text)?.title;
  if (typeof title === 'string' && title.trim()) return title.trim();
  if (typeof title === 'number') return String(title);
  const name = note.name.replace(/^.*[\\/]/, '');
  const dot = name.lastIndexOf('.');
  const base = (dot > 0 ? name.slice(0, dot) : name).trim();
  return base || 'Document';
}

/**
 * A file name from a title: separators and control characters become "-", so a title
 * like "Q3/Q4" cannot name a folder; an empty title gives "Document".
 */
export function fileNameFromTitle(title: string, extension: string): string {
  // eslint-disable-next-line no-control-regex
  const base = title.replace(/[/\\\u0000-\u001f\u007f]/g, '-').trim();
  return (base || 'Document') + extension;
}

/** The page's appearance as shown, else the preferred mode. */
export function exportMode(doc: Document | undefined, preferred: ThemeMode): ThemeMode {
  const shown = doc?.documentElement.dataset.appearance;
  return shown === 'dark' || shown === 'light' ? shown : preferred;
}

/** A `:root` block of the user's valid colour overrides for the theme and mode; empty when none. */
export function themeColorOverrideCss(prefs: Pick<Preferences, 'themeColors'>, themeId: string, mode: ThemeMode): string {
  const overrides = prefs.themeColors?.[themeId]?.[mode];
  if (!overrides || typeof overrides !== 'object') return '';
  const lines: string[] = [];
  for (const name of THEME_COLOR_VARS) {
    const value = overrides[name];
    if (typeof value === 'string' && HEX_COLOR.test(value)) lines.push(`${name}:${value};`);
  }
  return lines.length ? `:root{${lines.join('')}}` : '';
}

function overriddenNames(prefs: Pick<Preferences, 'themeColors'>, themeId: string, mode: ThemeMode): Set<string> {
  const overrides = prefs.themeColors?.[themeId]?.[mode] ?? {};
  return new Set(THEME_COLOR_VARS.filter((name) => typeof overrides[name] === 'string' && HEX_COLOR.test(overrides[name]!)));
}

/** The classes and inline style the theme's style settings give the export root. */
export function exportStyleSettings(theme: ThemeRecord, mode: ThemeMode, prefs: Pick<Preferences, 'themeSettings' | 'themeColors'>): { classes: string[]; style: string } {
  const doc = globalThis.document ?? null;
  if (!doc) return { classes: [], style: '' };
  const root = doc.createElement('div');
  const body = doc.createElement('div');
  const values = prefs.themeSettings?.[theme.id] ?? {};
  const applied = applyStyleSettings(theme, mode, values, overriddenNames(prefs, theme.id, mode), root, body);
  return { classes: applied.classes, style: body.getAttribute('style') ?? '' };
}

/** The font, size and width variables of the preferences, as a `:root` block. */
export function fontOverrideCss(prefs: ExportPreferences): string {
  const vars: string[] = [];
  const body = cleanFontStack(prefs.bodyFont ?? '');
  if (body) vars.push(`--write-font:${body};`, `--text-font:${body};`);
  const code = cleanFontStack(prefs.codeFont ?? '');
  if (code) vars.push(`--monospace:${code};`);
  const ui = cleanFontStack(prefs.uiFont ?? '');
  if (ui) vars.push(`--ui-font:${ui};`);
  if (typeof prefs.fontSize === 'number' && prefs.fontSize !== DEFAULT_FONT_SIZE) vars.push(`--write-font-size:${prefs.fontSize}px;`);
  if (typeof prefs.lineHeight === 'number' && prefs.lineHeight > 0) vars.push(`--write-line-height:${prefs.lineHeight};`);
  vars.push('--velk-zoom:1;');
  vars.push(`--write-max-width:${LINE_WIDTHS[prefs.lineWidth] ?? LINE_WIDTHS.normal};`);
  return `:root{${vars.join('')}}`;
}

function defaultTheme(themes: readonly ThemeRecord[], mode: ThemeMode): ThemeRecord {
  const first = themes.find((t) => t.builtin && t.default) ?? BUILTIN_THEMES[0]!;
  return currentTheme(themes, first.id, mode);
}

/** The theme an export uses in a mode. */
export function exportTheme(input: Pick<ExportContextInput, 'prefs' | 'themes' | 'forPdf'>, mode: ThemeMode): ThemeRecord {
  const { prefs, themes } = input;
  if (!prefs.exportIncludeTheme) return defaultTheme(themes, mode);
  if (input.forPdf && prefs.pdfTheme) {
    const named = themes.find((t) => t.id === prefs.pdfTheme);
    if (named && supportsMode(named, mode)) return named;
  }
  return currentTheme(themes, prefs.theme, mode);
}

function modeSheet(input: ExportContextInput, mode: ThemeMode): string {
  const theme = exportTheme(input, mode);
  const fonts = fontOverrideCss(input.prefs);
  if (!input.prefs.exportIncludeTheme) return [exportCss(theme, '', mode), fonts].join('\n');
  const custom = typeof input.prefs.customCss === 'string' ? input.prefs.customCss : '';
  return [exportCss(theme, custom, mode), themeColorOverrideCss(input.prefs, theme.id, mode), fonts].filter(Boolean).join('\n');
}

export function buildExportContext(input: ExportContextInput): ExportContext {
  const { prefs, mode } = input;
  const withTheme = prefs.exportIncludeTheme !== false;
  const theme = exportTheme(input, mode);
  const classes: string[] = [];
  let bodyStyle = '';
  if (withTheme) {
    const settings = exportStyleSettings(theme, mode, prefs);
    classes.push(...settings.classes, mode === 'dark' ? 'theme-dark' : 'theme-light');
    bodyStyle = settings.style;
  }
  if (prefs.firstLineIndent) classes.push('app-para-indent');
  for (const name of styleClasses(frontMatterData(input.note.text)?.cssclasses)) if (!classes.includes(name)) classes.push(name);

  const light = themeSwatch(exportTheme(input, 'light'), 'light');
  const context: ExportContext = {
    title: exportTitle(input.note),
    sourcePath: input.note.sourcePath,
    resolveImage: input.resolveImage,
    ...(input.resolveLink ? { resolveLink: input.resolveLink } : {}),
    ...(input.readNote ? { readNote: input.readNote } : {}),
    css: modeSheet(input, mode),
    lightBg: light.background,
    lightText: light.text,
    bodyClass: classes.join(' '),
    bodyStyle,
    headingNumbers: prefs.exportHeadingNumbers === true,
  };
  if (!withTheme || supportsMode(theme, 'dark')) {
    context.darkCss = modeSheet(input, 'dark');
    const dark = themeSwatch(exportTheme(input, 'dark'), 'dark');
    context.darkBg = dark.background;
    context.darkText = dark.text;
  }
  return context;
}
