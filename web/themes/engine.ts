// The theme engine: which modes a theme has, its swatch, the style sheets it writes
// into the page and into exports, and the measured background it hands to the window.
import { calloutKinds } from '../markdown/vocabulary';
import { callNative, type Invoke } from '../platform';
import { adaptTheme } from './adapt';
import baseCss from './base.css?raw';
import { externalFallbackCss, obsidianBridgeCss } from './bridge';
import { isDarkByBrightness, parseColor, relativeLuminance, toHex, type Rgb } from './colors';
import { cleanThemeCss, collectVariables, parseCss, resolveVariables } from './css-tools';
import { modeCss, type ThemeMode, type ThemeRecord } from './theme-record';

export { baseCss };

export const THEME_STYLE_ID = 'velk-theme';
export const USER_CSS_STYLE_ID = 'velk-user-css';
const DEFAULT_CARET_BLINK = 1200;
const DARK_LUMINANCE = 0.3;

const MODE_MARKER = /data-appearance\s*=\s*(['"]?)(dark|light)\1|\.theme-dark\b|\.theme-light\b|prefers-color-scheme/i;

/** The modes a theme offers, in its own order. */
export function themeModes(theme: ThemeRecord): ThemeMode[] {
  if (theme.modes && theme.modes.length > 0) return [...theme.modes];
  if (theme.darkCss || theme.lightCss) return ['light', 'dark'];
  if (MODE_MARKER.test(theme.css)) return ['light', 'dark'];
  let background = '#fff';
  try {
    background = collectVariables(parseCss(theme.css), 'light').values.get('--bg-color') ?? '#fff';
  } catch {
    // unreadable CSS: judged by the default background
  }
  const color = parseColor(background);
  return [color && isDarkByBrightness(color) ? 'dark' : 'light'];
}

export function supportsMode(theme: ThemeRecord, mode: ThemeMode): boolean {
  return themeModes(theme).includes(mode);
}

export interface ThemeSwatch {
  background: string;
  text: string;
  accent: string;
}

const SWATCH_DEFAULTS: Readonly<Record<ThemeMode, ThemeSwatch>> = {
  light: { background: '#ffffff', text: '#1b2430', accent: '#468eeb' },
  dark: { background: '#202020', text: '#c6c6c6', accent: '#2d82cc' },
};
const SWATCH_SOURCES: Readonly<Record<keyof ThemeSwatch, readonly string[]>> = {
  background: ['--bg-color', '--background-primary'],
  text: ['--text-color', '--text-normal'],
  accent: ['--primary-color', '--interactive-accent', '--text-accent', '--color-accent'],
};
const swatchCache = new WeakMap<ThemeRecord, Map<ThemeMode, ThemeSwatch>>();

/** Background, text and accent colours of a theme in a mode, for theme cards. */
export function themeSwatch(theme: ThemeRecord, mode: ThemeMode): ThemeSwatch {
  let cached = swatchCache.get(theme);
  if (!cached) swatchCache.set(theme, (cached = new Map()));
  const known = cached.get(mode);
  if (known) return known;
  const swatch = { ...SWATCH_DEFAULTS[mode] };
  try {
    const { values } = collectVariables(parseCss(modeCss(theme, mode)), mode);
    for (const key of Object.keys(SWATCH_SOURCES) as (keyof ThemeSwatch)[]) {
      for (const name of SWATCH_SOURCES[key]) {
        const raw = values.get(name);
        if (raw === undefined) continue;
        const resolved = resolveVariables(raw, values, 8);
        if (/var\(/i.test(resolved) || !resolved) continue;
        swatch[key] = resolved;
        break;
      }
    }
  } catch {
    // unreadable CSS keeps the defaults
  }
  cached.set(mode, swatch);
  return swatch;
}

/** Each callout kind's colour, and the look of rendered callouts in exports and reading views. */
export function calloutCss(): string {
  const kinds = calloutKinds
    .map((k) => `#write .md-alert-${k.kind},#write .md-alert-text-${k.kind}{--md-alert-color:${k.color};}`)
    .join('\n');
  return `${kinds}
#write .md-alert:not(.cm-line){margin:1em 0;padding:0.2em 1em 0.6em;border:0;border-left:4px solid var(--md-alert-color,#448aff);border-radius:8px;color:var(--text-color);background:color-mix(in srgb,var(--md-alert-color,#448aff) 7%,transparent);}
#write .md-alert:not(.cm-line) .md-alert-text-container{margin:0 -1em 0.4em;padding:0.4em 1em;border-radius:0 8px 0 0;background:color-mix(in srgb,var(--md-alert-color,#448aff) 6%,transparent);}
#write .md-alert-text{color:var(--md-alert-color,#448aff);font-weight:600;}`;
}

const ZEVA_SERIES = ['#4e79a7', '#f28e2b', '#e15759', '#76b7b2', '#59a14f', '#edc948', '#b07aa1', '#ff9da7'];

/** The diagram engine's variables for a mode, derived from the theme's colours. */
export function diagramCss(mode: ThemeMode): string {
  const d = mode === 'dark'
    ? { bg: '#202020', text: '#c6c6c6', accent: '#2d82cc', line: '#888888' }
    : { bg: '#ffffff', text: '#333333', accent: '#4183c4', line: '#666666' };
  const series = ZEVA_SERIES.map((c, i) => `--zeva-series-${i + 1}:${c};`).join('');
  return `:root{--zeva-bg:var(--bg-color,${d.bg});--zeva-fg:var(--text-color,${d.text});--zeva-accent:var(--primary-color,${d.accent});`
    + `--zeva-line:color-mix(in srgb,var(--text-color,${d.text}) 60%,transparent);--zeva-muted:${d.line};`
    + `--zeva-surface:color-mix(in srgb,var(--primary-color,${d.accent}) 10%,var(--bg-color,${d.bg}));${series}}`;
}

const EXPORT_WRITE = '#write{background-color:transparent;background-image:linear-gradient(transparent,transparent),none;background-size:cover;background-position:center;}';

/** The complete style sheet of an exported HTML or PDF document. */
export function exportCss(theme: ThemeRecord, customCss: string, mode: ThemeMode): string {
  const css = cleanThemeCss(modeCss(theme, mode));
  return [
    baseCss,
    calloutCss(),
    diagramCss(mode),
    obsidianBridgeCss,
    externalFallbackCss(css, customCss, mode),
    EXPORT_WRITE,
    css,
    theme.exportExtra ?? '',
    customCss,
  ].join('\n');
}

/** The caret's blink period: the theme's `--caret-blink` in ms or s, unless turned off. */
export function caretBlinkRate(body: HTMLElement): number {
  if (body.classList.contains('velk-caret-off')) return DEFAULT_CARET_BLINK;
  const view = body.ownerDocument.defaultView;
  const raw = view?.getComputedStyle(body).getPropertyValue('--caret-blink').trim() ?? '';
  const match = /^(\d+(?:\.\d+)?)(ms|s)$/i.exec(raw);
  if (!match) return DEFAULT_CARET_BLINK;
  const value = parseFloat(match[1]!);
  return match[2]!.toLowerCase() === 's' ? value * 1000 : value;
}

export interface ThemeEngineHost {
  /** The desktop's command bridge (absent in the browser). */
  invoke?: Invoke;
  /** The Android host's bridge object. */
  androidInsets?: { setBackground(color: string, dark: boolean): void };
  /** Tells the diagram renderer which mode the page shows. */
  setDiagramMode?(dark: boolean): void;
  /**
   * Runs work after the next paint. When given, an adaptation not computed yet is left
   * out of the first application of a page and of built-in themes (which style the
   * editor's lines themselves), then written once it is ready.
   */
  afterPaint?(work: () => void): void;
}

/** Writes themes into one page and remembers what it sent to the window. */
export class ThemeEngine {
  private lastWindowColor: string | null = null;
  private applied = false;
  private current: { theme: ThemeRecord; mode: ThemeMode; customCss: string } | null = null;
  private readonly adapted = new WeakMap<ThemeRecord, Map<ThemeMode, string>>();

  constructor(
    private readonly doc: Document,
    private readonly host: ThemeEngineHost = {},
  ) {}

  private styleElement(id: string): HTMLStyleElement {
    const found = this.doc.getElementById(id);
    if (found instanceof HTMLStyleElement) return found;
    const style = this.doc.createElement('style');
    style.id = id;
    this.doc.head.append(style);
    return style;
  }

  private adaptedCss(theme: ThemeRecord, mode: ThemeMode): string {
    let perMode = this.adapted.get(theme);
    if (!perMode) this.adapted.set(theme, (perMode = new Map()));
    const known = perMode.get(mode);
    if (known !== undefined) return known;
    const compute = () => perMode.get(mode) ?? this.storeAdapted(perMode, theme, mode);
    const afterPaint = this.host.afterPaint;
    if (!afterPaint || (this.applied && !theme.builtin)) return compute();
    afterPaint(() => {
      compute();
      const current = this.current;
      if (current && current.theme === theme && current.mode === mode) this.writeThemeStyle(theme, current.customCss, mode);
    });
    return '';
  }

  private storeAdapted(perMode: Map<ThemeMode, string>, theme: ThemeRecord, mode: ThemeMode): string {
    const css = adaptTheme(modeCss(theme, mode), theme.external === true, mode);
    perMode.set(mode, css);
    return css;
  }

  private writeThemeStyle(theme: ThemeRecord, customCss: string, mode: ThemeMode): void {
    const themeStyle = this.styleElement(THEME_STYLE_ID);
    const css = cleanThemeCss(modeCss(theme, mode));
    const parts = [baseCss, calloutCss(), obsidianBridgeCss];
    if (theme.external) parts.push(externalFallbackCss(css, customCss, mode));
    parts.push(`/* theme: ${theme.name.replace(/\*\//g, '')} (${mode}) */`, css, '/* live editor adaptation */', this.adaptedCss(theme, mode));
    const next = parts.join('\n');
    if (themeStyle.textContent !== next) themeStyle.textContent = next;
  }

  /** Writes the theme into the page; answers whether the result is dark. */
  applyTheme(theme: ThemeRecord, customCss: string, mode: ThemeMode): boolean {
    const doc = this.doc;
    this.current = { theme, mode, customCss };
    this.writeThemeStyle(theme, customCss, mode);
    this.applied = true;
    const userStyle = this.styleElement(USER_CSS_STYLE_ID);
    const user = customCss.trim() ? `${customCss}\n${adaptTheme(customCss, false, mode)}` : '';
    if (userStyle.textContent !== user) userStyle.textContent = user;

    const root = doc.documentElement;
    const body = doc.body;
    root.dataset.theme = theme.id;
    root.dataset.appearance = mode;
    for (const el of [root, body]) {
      el.classList.toggle('theme-dark', mode === 'dark');
      el.classList.toggle('theme-light', mode === 'light');
    }

    const view = doc.defaultView;
    const background = view?.getComputedStyle(body).getPropertyValue('--bg-color').trim() || '#fff';
    root.style.backgroundColor = background;
    const color = parseColor(background) ?? this.computedColor(background);
    const dark = color ? relativeLuminance(color) < DARK_LUMINANCE : mode === 'dark';
    const measured: ThemeMode = dark ? 'dark' : 'light';
    if (measured !== mode) root.dataset.appearance = measured;
    root.style.colorScheme = measured;
    doc.querySelector('meta[name="theme-color"]')?.setAttribute('content', background);

    const hex = color ? toHex(color) : null;
    if (this.host.androidInsets && hex) this.host.androidInsets.setBackground(hex, dark);
    if (this.host.invoke && hex && hex !== this.lastWindowColor) {
      this.lastWindowColor = hex;
      callNative(this.host.invoke, 'set_window_background', { color: hex }).catch(() => {});
    }
    this.host.setDiagramMode?.(dark);
    return dark;
  }

  /** A colour the page can read but our parser cannot (names, color-mix()), via the style engine. */
  private computedColor(value: string): Rgb | null {
    const probe = this.doc.createElement('span');
    probe.style.color = value;
    if (!probe.style.color) return null;
    probe.style.display = 'none';
    this.doc.body.append(probe);
    const computed = this.doc.defaultView?.getComputedStyle(probe).color ?? '';
    probe.remove();
    return parseColor(computed);
  }
}
