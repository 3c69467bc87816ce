// The application's theme methods: the mode and theme choice applied to the page,
// the user's colour overrides, and switching themes and appearance.
import { THEME_COLOR_VARS } from '../prefs';
import { BUILTIN_THEMES } from './builtin';
import { appearanceFor, currentTheme, preferredMode } from './choice';
import { caretBlinkRate, supportsMode, ThemeEngine, type ThemeEngineHost } from './engine';
import { applyStyleSettings, removeStyleSettings, type AppliedSettings } from './style-settings';
import { themeDisplayName, type ThemeMode, type ThemeRecord } from './theme-record';

const HEX_COLOR = /^#[0-9a-fA-F]{3,8}$/;

/** The preference keys the theme methods read and write. */
export interface ThemePreferences {
  theme: string;
  appearance: string;
  customCss: string;
  themeColors: Record<string, Record<string, Record<string, string>>>;
  themeSettings: Record<string, Record<string, unknown>>;
}

export interface ThemeControllerHost extends ThemeEngineHost {
  prefs: ThemePreferences;
  savePrefs(): void;
  /** True when the interface is in English. */
  english(): boolean;
  /** Asks a yes/no question; true when accepted. */
  confirm(title: string, body: string, confirmLabel: string): Promise<boolean>;
  /** Hands the caret blink period (ms) to the editors. */
  setCaretBlink?(ms: number): void;
  refreshEditors?(): void;
  /** The status bar's theme button, when the shell has one. */
  themeButton?(): HTMLElement | null;
  /** Theme lists beyond the built-in ones (imported, then folder themes). */
  extraThemes?(): Promise<readonly ThemeRecord[]>;
}

export interface SwitchTexts {
  title: string;
  body: string;
  confirm: string;
}

/** The question asked before a theme without the current mode is used. */
export function switchAppearanceTexts(name: string, target: ThemeMode, current: ThemeMode, english: boolean): SwitchTexts {
  if (english) {
    return {
      title: 'Switch appearance',
      body: `“${name}” only has a ${target} appearance, but you are using ${current}. Switch to ${target} and use this theme?`,
      confirm: `Switch to ${target}`,
    };
  }
  const themeWord = target === 'light' ? '亮色' : '暗色';
  const currentWord = current === 'light' ? '浅色' : '深色';
  return {
    title: '切换外观',
    body: `「${name}」只有${themeWord}外观，当前是${currentWord}外观。是否切换到${themeWord}并使用该主题？`,
    confirm: `切换到${themeWord}`,
  };
}

export class ThemeController {
  readonly engine: ThemeEngine;
  themes: readonly ThemeRecord[] = BUILTIN_THEMES;
  systemDark: boolean;
  private lastApplied: { theme: ThemeRecord; mode: ThemeMode; customCss: string } | null = null;
  private inlineOverrides: string[] = [];
  private appliedSettings: AppliedSettings = { classes: [], variables: [] };
  /** Counts applications; a wait for loading style sheets re-applies only the latest one. */
  private applications = 0;

  constructor(
    private readonly doc: Document,
    private readonly host: ThemeControllerHost,
  ) {
    this.engine = new ThemeEngine(doc, host);
    const query = doc.defaultView?.matchMedia?.('(prefers-color-scheme: dark)');
    this.systemDark = query?.matches ?? false;
    query?.addEventListener?.('change', (event) => this.setSystemDark(event.matches));
  }

  preferredMode(): ThemeMode {
    return preferredMode(this.host.prefs.appearance, this.systemDark);
  }

  currentTheme(mode: ThemeMode = this.preferredMode()): ThemeRecord {
    return currentTheme(this.themes, this.host.prefs.theme, mode);
  }

  /** Applies the chosen theme when the theme, the mode or the custom CSS changed. */
  applyThemePreference(force = false): void {
    const mode = this.preferredMode();
    const theme = this.currentTheme(mode);
    const customCss = this.host.prefs.customCss ?? '';
    const last = this.lastApplied;
    if (!force && last && last.theme === theme && last.mode === mode && last.customCss === customCss) return;
    this.lastApplied = { theme, mode, customCss };

    const root = this.doc.documentElement;
    const body = this.doc.body;
    for (const name of this.inlineOverrides) {
      root.style.removeProperty(name);
      body.style.removeProperty(name);
    }
    this.inlineOverrides = [];
    removeStyleSettings(this.appliedSettings, root, body);
    this.appliedSettings = { classes: [], variables: [] };

    const dark = this.engine.applyTheme(theme, customCss, mode);
    const appearance = root.dataset.appearance === 'dark' ? 'dark' : 'light';
    const overrides = this.host.prefs.themeColors?.[theme.id]?.[appearance] ?? {};
    for (const name of THEME_COLOR_VARS) {
      const value = overrides[name];
      if (typeof value !== 'string' || !HEX_COLOR.test(value)) continue;
      root.style.setProperty(name, value);
      body.style.setProperty(name, value);
      this.inlineOverrides.push(name);
    }
    const values = this.host.prefs.themeSettings?.[theme.id] ?? {};
    this.appliedSettings = applyStyleSettings(theme, appearance, values, new Set(this.inlineOverrides), root, body);
    this.host.setCaretBlink?.(caretBlinkRate(body));
    this.updateThemeButton(dark);
    this.host.refreshEditors?.();
    this.applyAgainAfterLoadingSheets();
  }

  /**
   * While a style sheet link is still loading, the page keeps its styles as they were: the
   * background and caret values just read are the previous theme's. Applies again when such
   * a sheet has loaded (and so on while others still load), unless another application came
   * in between.
   */
  private applyAgainAfterLoadingSheets(): void {
    const application = ++this.applications;
    const loading = [...this.doc.querySelectorAll<HTMLLinkElement>('link[rel~="stylesheet"]')].filter((link) => !link.sheet);
    if (!loading.length) return;
    const controller = new AbortController();
    const again = () => {
      controller.abort();
      if (application === this.applications) this.applyThemePreference(true);
    };
    for (const link of loading) {
      link.addEventListener('load', again, { signal: controller.signal });
      link.addEventListener('error', again, { signal: controller.signal });
    }
  }

  private updateThemeButton(dark: boolean): void {
    const button = this.host.themeButton?.();
    if (!button) return;
    const english = this.host.english();
    button.title = dark ? (english ? 'Switch to light' : '切换到浅色') : english ? 'Switch to dark' : '切换到深色';
    button.dataset.icon = dark ? 'sun' : 'moon';
  }

  /** Stores one style-setting value of the current theme (empty deletes it) and applies again. */
  setStyleSettingValue(id: string, value: string): void {
    const themeId = this.currentTheme().id;
    const all = (this.host.prefs.themeSettings ??= {});
    const values = { ...(all[themeId] ?? {}) };
    if (value === '') delete values[id];
    else values[id] = value;
    if (Object.keys(values).length) all[themeId] = values;
    else delete all[themeId];
    this.host.savePrefs();
    this.applyThemePreference(true);
  }

  /** Forgets every stored style-setting value of a theme. */
  resetStyleSettings(themeId: string = this.currentTheme().id): void {
    delete this.host.prefs.themeSettings?.[themeId];
    this.host.savePrefs();
    this.applyThemePreference(true);
  }

  /** Stores the theme id and applies it. */
  setTheme(id: string): void {
    this.host.prefs.theme = id;
    this.host.savePrefs();
    this.applyThemePreference();
  }

  /**
   * Chooses a theme from the list; one without the current mode asks to switch the
   * appearance first. Answers whether the theme is now chosen.
   */
  async selectTheme(id: string): Promise<boolean> {
    const theme = this.themes.find((t) => t.id === id);
    if (!theme) return false;
    const mode = this.preferredMode();
    if (supportsMode(theme, mode)) {
      this.setTheme(id);
      return true;
    }
    const target = appearanceFor(theme);
    const english = this.host.english();
    const texts = switchAppearanceTexts(themeDisplayName(theme, english), target, mode, english);
    if (!(await this.host.confirm(texts.title, texts.body, texts.confirm))) return false;
    this.host.prefs.appearance = target;
    this.setTheme(id);
    return true;
  }

  setAppearance(mode: string): void {
    this.host.prefs.appearance = mode === 'light' || mode === 'dark' ? mode : 'auto';
    this.host.savePrefs();
    this.applyThemePreference();
  }

  /** Flips between light and dark from what the page shows now. */
  toggleThemeMode(): void {
    const showing = this.doc.documentElement.dataset.appearance === 'dark' ? 'dark' : 'light';
    this.setAppearance(showing === 'dark' ? 'light' : 'dark');
  }

  setSystemDark(dark: boolean): void {
    if (this.systemDark === dark) return;
    this.systemDark = dark;
    this.applyThemePreference();
  }

  /** Rebuilds the theme list (built-in, imported, folder themes) and re-applies. */
  async loadThemes(): Promise<readonly ThemeRecord[]> {
    let extra: readonly ThemeRecord[] = [];
    try {
      extra = (await this.host.extraThemes?.()) ?? [];
    } catch (error) {
      console.warn('[themes] loading failed', error);
    }
    this.themes = [...BUILTIN_THEMES, ...extra];
    this.applyThemePreference();
    return this.themes;
  }
}
