import { describe, expect, it, vi } from 'vitest';
import { adaptTheme } from './adapt';
import { externalFallbackCss } from './bridge';
import { BUILTIN_THEMES } from './builtin';
import { currentTheme, preferredMode } from './choice';
import { switchAppearanceTexts, ThemeController } from './controller';
import { exportCss, themeModes, themeSwatch, ThemeEngine } from './engine';
import { settingItems } from './style-settings';
import { themeFileName } from './theme-id';
import { modeCss, type ThemeRecord } from './theme-record';

const theme = (id: string, css: string, extra: Partial<ThemeRecord> = {}): ThemeRecord => ({ id, name: id, css, ...extra });
const byId = (id: string) => BUILTIN_THEMES.find((t) => t.id === id)!;
/** Whitespace-insensitive CSS for comparisons. */
const squash = (css: string) => css.replace(/\s+/g, ' ').replace(/\s*([{};:,])\s*/g, '$1').trim();

describe('built-in themes', () => {
  it('are listed in order with mistleaf as the only default', () => {
    expect(BUILTIN_THEMES.map((t) => t.id)).toEqual(['mistleaf', 'fjord', 'index', 'broadsheet', 'plain', 'night', 'graphite', 'terminal']);
    expect(BUILTIN_THEMES.filter((t) => t.default).map((t) => t.id)).toEqual(['mistleaf']);
  });

  it.each([
    ['mistleaf', 'light', '#fbf9f4', '#1a1a1a', '#a53f2b'],
    ['mistleaf', 'dark', '#1c1814', '#e6ddcf', '#d0785f'],
    ['fjord', 'light', '#f7f8fa', '#1f2933', '#2f6f9f'],
    ['fjord', 'dark', '#151a20', '#c9d3dd', '#7fb3dc'],
    ['index', 'light', '#ded5c3', '#23201b', '#b8623f'],
    ['index', 'dark', '#171512', '#e6dfd2', '#d08a6a'],
    ['broadsheet', 'light', '#f8f8f6', '#1c1a17', '#ae5630'],
    ['broadsheet', 'dark', '#1f1f1e', '#d5d4cb', '#d97757'],
    ['plain', 'light', '#eeeae4', '#1f2424', '#273639'],
    ['plain', 'dark', '#1e2729', '#d8e0e0', '#cfd9d8'],
    ['night', 'dark', '#363b40', '#b8bfc6', '#a3d5fe'],
    ['night', 'light', '#f4f6f8', '#2b3137', '#3577a8'],
    ['graphite', 'dark', '#1e1f22', '#d7d9dd', '#7aa7f7'],
    ['graphite', 'light', '#f5f6f8', '#2a2d31', '#3f6fb5'],
    ['terminal', 'dark', '#0e1113', '#d6dde3', '#5eead4'],
    ['terminal', 'light', '#f7f9fa', '#1d2a2e', '#0f766e'],
  ] as const)('%s in %s mode shows %s, %s, %s', (id, mode, background, text, accent) => {
    expect(themeSwatch(byId(id), mode)).toEqual({ background, text, accent });
  });

  it.each([
    ['mistleaf', '16.5px', '1.85', '660px'],
    ['fjord', '16px', '1.72', null],
    ['index', '15.5px', '1.75', null],
    ['broadsheet', '15.5px', '1.8', null],
    ['plain', '16.5px', '1.8', null],
    ['terminal', '13.5px', '1.75', null],
  ] as const)('%s sets its type: %s, line height %s', (id, size, lineHeight, width) => {
    const css = squash(byId(id).css);
    expect(css).toContain(`--write-font-size:${size};`);
    expect(css).toContain(`--write-line-height:${lineHeight};`);
    if (width) expect(css).toContain(`--write-max-width:${width};`);
  });

  it('name the fonts the Part gives, with CJK fallbacks in the stacks', () => {
    expect(byId('fjord').css).toMatch(/--text-font: "Inter",[^;]*"Noto Sans CJK SC"/);
    expect(byId('terminal').css).toMatch(/--monospace: "JetBrains Mono",/);
    expect(byId('broadsheet').css).toMatch(/--text-font: "Iowan Old Style", "Palatino Linotype", Palatino/);
    expect(byId('index').css).toMatch(/--text-font: "PingFang SC"/);
  });

  it('declare their style settings; only the section mark is on by default', () => {
    for (const t of BUILTIN_THEMES) {
      expect(t.css).toMatch(new RegExp(`@settings[\\s\\S]*id: ${t.id}\\n[\\s\\S]*velk-caret-off`));
      const onByDefault = settingItems(t).filter((i) => i.type === 'class-toggle' && i.default === 'true').map((i) => i.id);
      expect(onByDefault).toEqual(t.id === 'mistleaf' ? ['mistleaf-section-mark'] : []);
    }
  });
});

describe('mode and theme choice', () => {
  const lightOnly = theme('paper', ':root{--bg-color:#fdfdfd}');
  const darkOnly = theme('coal', ':root{--bg-color:#111}');
  const themes = [...BUILTIN_THEMES, lightOnly, darkOnly];

  it.each([
    ['auto', false, 'light'],
    ['auto', true, 'dark'],
    ['light', true, 'light'],
    ['dark', false, 'dark'],
    ['bogus', true, 'light'],
  ] as const)('appearance %s on a dark system = %s gives %s', (appearance, systemDark, mode) => {
    expect(preferredMode(appearance, systemDark)).toBe(mode);
  });

  it.each([
    ['paper', 'dark', 'night'],
    ['paper', 'light', 'paper'],
    ['coal', 'light', 'mistleaf'],
    ['night', 'light', 'night'],
    ['night', 'dark', 'night'],
    ['missing', 'dark', 'mistleaf'],
  ] as const)('theme %s in %s mode shows %s', (id, mode, shown) => {
    expect(currentTheme(themes, id, mode).id).toBe(shown);
  });

  it('night in light mode uses its light variant, in dark mode the main sheet only', () => {
    const night = byId('night');
    expect(modeCss(night, 'light')).toContain('--bg-color: #f4f6f8');
    expect(modeCss(night, 'dark')).not.toContain('#f4f6f8');
  });

  it.each([
    [theme('a', '', { modes: ['dark'] }), ['dark']],
    [theme('b', ':root{--bg-color:#fff}', { darkCss: ':root{--bg-color:#000}' }), ['light', 'dark']],
    [theme('c', '.theme-dark{--bg-color:#000}'), ['light', 'dark']],
    [theme('d', '@media (prefers-color-scheme: dark){:root{--bg-color:#000}}'), ['light', 'dark']],
    [theme('e', ':root{--bg-color:rgb(20, 20, 20)}'), ['dark']],
    [theme('f', ':root{--bg-color:#888}'), ['light']],
    [theme('g', 'not css {{{'), ['light']],
  ])('theme %# has modes %j', (t, modes) => {
    expect(themeModes(t)).toEqual(modes);
  });

  it('asks in the interface language before switching the appearance', () => {
    expect(switchAppearanceTexts('纸', 'light', 'dark', false)).toEqual({
      title: '切换外观',
      body: '「纸」只有亮色外观，当前是深色外观。是否切换到亮色并使用该主题？',
      confirm: '切换到亮色',
    });
    expect(switchAppearanceTexts('Paper', 'light', 'dark', true).body).toBe(
      '“Paper” only has a light appearance, but you are using dark. Switch to light and use this theme?');
  });

  it('selecting a light-only theme on a dark system asks, and accepting stores light', async () => {
    const prefs = { theme: 'mistleaf', appearance: 'auto', customCss: '', themeColors: {}, themeSettings: {} };
    const confirm = vi.fn(async () => true);
    const controller = new ThemeController(document, { prefs, savePrefs: () => {}, english: () => true, confirm });
    controller.themes = themes;
    controller.systemDark = true;
    expect(await controller.selectTheme('paper')).toBe(true);
    expect(confirm).toHaveBeenCalledOnce();
    expect(prefs).toMatchObject({ theme: 'paper', appearance: 'light' });

    confirm.mockResolvedValueOnce(false);
    prefs.appearance = 'dark';
    expect(await controller.selectTheme('paper')).toBe(false);
    expect(prefs.theme).toBe('paper');
    expect(prefs.appearance).toBe('dark');
  });
});

describe('theme application while a style sheet loads', () => {
  it('applies again once the loading sheet has loaded, and only for the latest choice', () => {
    const prefs = { theme: 'mistleaf', appearance: 'light', customCss: '', themeColors: {}, themeSettings: {} };
    const setCaretBlink = vi.fn();
    const controller = new ThemeController(document, { prefs, savePrefs: () => {}, english: () => true, confirm: async () => true, setCaretBlink });
    const loading = document.createElement('link');
    loading.rel = 'stylesheet';
    document.head.append(loading); // no sheet yet: still loading
    try {
      controller.applyThemePreference();
      controller.setTheme('terminal');
      expect(setCaretBlink).toHaveBeenCalledTimes(2);
      loading.dispatchEvent(new Event('load'));
      // One more application for the latest choice, none for the superseded one.
      expect(setCaretBlink).toHaveBeenCalledTimes(3);
      expect(document.documentElement.dataset.theme).toBe('terminal');
      loading.dispatchEvent(new Event('load'));
      expect(setCaretBlink).toHaveBeenCalledTimes(4);
      // Loaded and gone: a new choice applies once, and the old wait no longer applies.
      loading.remove();
      controller.setTheme('plain');
      expect(setCaretBlink).toHaveBeenCalledTimes(5);
      loading.dispatchEvent(new Event('load'));
      expect(setCaretBlink).toHaveBeenCalledTimes(5);
    } finally {
      loading.remove();
    }
  });
});

describe('adaptTheme', () => {
  it('turns an h2 margin into the live heading spacing and colours source headings', () => {
    const out = squash(adaptTheme('h2 { margin-top: 2em; margin-bottom: 1em; margin-left: 3px; color: #c00; display: block; }', false, 'light'));
    expect(out).toContain('.md-live .md-h2{padding-top:2em;padding-bottom:1em;color:#c00}');
    expect(out).toContain('.md-source #write .cm-header:not(.cm-meta){color:#c00}');
  });

  it('keeps #write rules in place and maps inline code inside code blocks to the block', () => {
    const out = squash(adaptTheme('#write pre code { color: red; } #write code { color: blue; padding: 2px; }', false, 'light'));
    expect(out).toContain('#write .md-fences{color:red}');
    expect(out).toContain('#write .md-code{color:blue;padding:2px}');
    expect(out).toContain('.md-source #write .md-source-code{color:blue}');
    expect(out).not.toContain('.md-fences .md-code');
  });

  it('maps callouts onto our callout lines, with a copy for the title line of external themes', () => {
    const css = '.callout[data-callout="Warning"] { background: #fee; } .callout-title { font-weight: 700; }';
    expect(squash(adaptTheme(css, false, 'light'))).toContain('.md-live #write .md-alert-warning{background:#fee}');
    const external = squash(adaptTheme(css, true, 'light'));
    expect(external).toContain('.md-live #write .cm-line.md-alert-warning,.md-live #write .cm-line.md-alert-warning.md-quote-first{background:#fee}');
    expect(external).toContain('.md-live .md-alert-text{font-weight:700}');
  });

  it('drops the other application\'s view containers and maps its editor classes', () => {
    const css = '.markdown-preview-view .HyperMD-header-1, .cm-s-obsidian .cm-header-2 { color: teal; } .markdown-rendered { color: red; } .cm-strong { font-weight: 900 }';
    const out = squash(adaptTheme(css, true, 'light'));
    expect(out).toContain('.md-live .cm-line.md-h1,.md-live .cm-line.md-h2{color:teal}');
    expect(out).not.toContain('color:red');
    expect(out).toContain('.md-live .md-strong{font-weight:900}');
  });

  it('drops line layout, quote borders, code-block padding and list indents', () => {
    const css = [
      'blockquote { border-top: 1px solid; border-left: 3px solid; padding: 4px; margin: 1em 0; color: gray; }',
      'pre { padding: 1em; border: 1px solid; box-shadow: 0 0 1px; background: #eee; margin-top: 1em; }',
      'li { padding-left: 2em; list-style-type: square; color: navy; }',
    ].join('\n');
    const out = squash(adaptTheme(css, false, 'light'));
    expect(out).toContain('.md-live .md-quote{border-left:3px solid;color:gray}');
    expect(out).toContain('.md-live .md-fences{background:#eee}');
    expect(out).toContain('.md-live .md-li{color:navy}');
  });

  it('resolves variables that are not root-level and keeps root-level ones', () => {
    const css = ':root { --accent: #f60; } .box { --local: 4px; } h1 { color: var(--accent); border-bottom: var(--local) solid; padding: var(--missing, 2px); }';
    const out = squash(adaptTheme(css, false, 'light'));
    expect(out).toContain('.md-live .md-h1{color:var(--accent);border-bottom:4px solid;padding:2px}');
  });

  it('keeps the rules of the mode and leaves print and the other scheme out', () => {
    const css = [
      '@media print { h1 { color: black; } }',
      '@media (prefers-color-scheme: dark) { h1 { color: white; } }',
      '@media (max-width: 600px) { h1 { color: blue; } }',
      '.theme-dark h2 { color: silver; }',
      '[data-appearance="light"] h3 { color: gold; }',
    ].join('\n');
    const light = squash(adaptTheme(css, false, 'light'));
    expect(light).not.toMatch(/black|white|silver/);
    expect(light).toContain('@media (max-width:600px){.md-live .md-h1{color:blue}');
    expect(light).toContain('color:gold');
    const dark = squash(adaptTheme(css, false, 'dark'));
    expect(dark).toContain('color:white');
    expect(dark).toContain('.theme-dark .md-h2{color:silver}');
    expect(dark).not.toContain('gold');
  });

  it('gives no adaptation for a theme it cannot read', () => {
    expect(adaptTheme('h1 { color: red; } a:::bad( { }', false, 'light')).toBe('');
  });
});

describe('style sheets', () => {
  it('an external theme gets fallbacks only for the root variables it leaves out', () => {
    const fallback = externalFallbackCss(':root{--bg-color:#123456} .theme-dark{--text-color:#eee} .note{--ui-bg:red}', '', 'light');
    expect(fallback).not.toContain('--bg-color:');
    expect(fallback).toContain('--text-color:var(--text-normal, #333333)');
    expect(fallback).toContain('--ui-bg:var(--bg-color, #ffffff)');
    expect(fallback).toContain('--write-line-height:var(--line-height-normal, var(--line-height-main, 1.6))');
    expect(externalFallbackCss(':root{--text-color:#eee}', '', 'dark')).not.toContain('--text-color:');
  });

  it('cleans theme CSS of export-only and insecure imports', () => {
    const t = theme('x', '@import url("http://evil.example/a.css");\n@import url(https://fonts.example/b.css);\n@include-when-export url(x);\nh1{color:red}', { exportExtra: '.extra{}' });
    const css = exportCss(t, '.mine{}', 'light');
    expect(css).not.toContain('evil.example');
    expect(css).not.toContain('@include-when-export');
    expect(css).toContain('https://fonts.example/b.css');
    expect(css.indexOf('h1{color:red}')).toBeLessThan(css.indexOf('.extra{}'));
    expect(css.trimEnd().endsWith('.mine{}')).toBe(true);
    expect(css).toContain('--md-alert-color:#ff9100');
    expect(css).toContain('--zeva-bg:var(--bg-color,#ffffff)');
  });
});

describe('applying a theme', () => {
  it('marks the root, measures the background and sends each colour to the window once', async () => {
    const invoke = vi.fn(async () => null);
    const engine = new ThemeEngine(document, { invoke });
    const dark = theme('dk', ':root{--bg-color:#1c1814}');
    vi.spyOn(window, 'getComputedStyle').mockImplementation(() => ({ getPropertyValue: () => ' #1c1814 ' }) as unknown as CSSStyleDeclaration);
    try {
      expect(engine.applyTheme(dark, '', 'dark')).toBe(true);
      expect(engine.applyTheme(dark, '', 'dark')).toBe(true);
      const root = document.documentElement;
      expect(root.dataset).toMatchObject({ theme: 'dk', appearance: 'dark' });
      expect(root.classList.contains('theme-dark') && document.body.classList.contains('theme-dark')).toBe(true);
      expect(invoke).toHaveBeenCalledTimes(1);
      expect(invoke).toHaveBeenCalledWith('set_window_background', { color: '#1c1814' });
      expect(document.getElementById('velk-theme')?.textContent).toContain('/* theme: dk (dark) */');
      expect(document.getElementById('velk-user-css')?.textContent).toBe('');
    } finally {
      vi.restoreAllMocks();
    }
  });

  it('leaves the first adaptation until after the paint, then writes it for the theme still shown', () => {
    const pending: (() => void)[] = [];
    const engine = new ThemeEngine(document, { afterPaint: (work) => pending.push(work) });
    const style = () => document.getElementById('velk-theme')!.textContent!;
    const flat = theme('flat', 'h2 { color: #c00; }');
    engine.applyTheme(flat, '', 'light');
    expect(style()).not.toContain('.md-live .md-h2');
    expect(pending).toHaveLength(1);
    pending.shift()!();
    expect(style()).toContain('.md-live .md-h2');

    const builtin = { ...theme('b', 'h3 { color: #0c0; }'), builtin: true };
    engine.applyTheme(builtin, '', 'light');
    engine.applyTheme(flat, '', 'light');
    pending.shift()!();
    expect(style()).not.toContain('.md-h3');
    engine.applyTheme(builtin, '', 'light');
    expect(style()).toContain('.md-live .md-h3');
  });

  it('a dark variant with a light background ends up light', () => {
    const engine = new ThemeEngine(document, {});
    vi.spyOn(window, 'getComputedStyle').mockImplementation(() => ({ getPropertyValue: () => '#fafafa' }) as unknown as CSSStyleDeclaration);
    try {
      expect(engine.applyTheme(theme('odd', '', { darkCss: ':root{--bg-color:#fafafa}' }), '', 'dark')).toBe(false);
      expect(document.documentElement.dataset.appearance).toBe('light');
      expect(document.documentElement.style.colorScheme).toBe('light');
    } finally {
      vi.restoreAllMocks();
    }
  });
});

describe('theme ids as file names', () => {
  it.each([
    ['mistleaf', 'mistleaf'],
    [' custom-paper ', 'custom-paper'],
    ['theme:paper', 'theme:paper'],
    ['', null],
    ['.', null],
    ['..', null],
    ['.hidden', null],
    ['a/b', null],
    ['..\\up', null],
    ['tab\there', null],
  ])('%j → %j', (id, name) => {
    expect(themeFileName(id)).toBe(name);
  });
});
