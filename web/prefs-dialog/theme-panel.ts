// Theme cards, colour overrides and the theme settings page, shared by the Appearance and
// Third-party Themes tabs.
import { labelText, pairText, uiLanguage } from '../i18n/texts';
import { parseColor, toHex } from '../themes';
import { themeModes, themeSwatch } from '../themes';
import type { ThemeLibrary } from '../themes';
import { settingCounts, settingItems, type StyleItem } from '../themes';
import { themeDisplayName, type ThemeMode, type ThemeRecord } from '../themes';
import { THEME_COLOR_VARS } from '../prefs';
import type { DialogControls } from './dialog';
import type { PrefsDialogHost } from '../prefs';
import { note, row } from '../prefs';
import { el } from '../ui/dom';

/** The theme side of the application the dialog drives. */
export interface ThemePanelHost {
  themes(): readonly ThemeRecord[];
  currentTheme(): ThemeRecord;
  /** The mode the page shows now. */
  mode(): ThemeMode;
  selectTheme(id: string): Promise<boolean>;
  applyThemePreference(force?: boolean): void;
  setStyleSettingValue(id: string, value: string): void;
  resetStyleSettings(themeId: string): void;
  library: ThemeLibrary;
  chooseFiles(accept: string, multiple: boolean): Promise<File[]>;
}

export const COLOR_LABELS: Readonly<Record<(typeof THEME_COLOR_VARS)[number], readonly [string, string]>> = {
  '--bg-color': ['页面背景', 'Page background'],
  '--text-color': ['正文文字', 'Text'],
  '--primary-color': ['强调色', 'Accent'],
  '--side-bar-bg-color': ['侧栏背景', 'Sidebar background'],
  '--select-text-bg-color': ['选中背景', 'Selection'],
};

/** A colour as "#rrggbb" for a colour well, or null when it cannot be read. */
export function wellColor(value: string): string | null {
  const parsed = parseColor(value);
  return parsed ? toHex(parsed) : null;
}

function english(): boolean {
  return uiLanguage() !== 'zh';
}

function modeLabel(theme: ThemeRecord): string {
  const modes = themeModes(theme);
  const base =
    modes.length > 1 ? pairText('亮 / 暗', 'Light / dark') : modes[0] === 'dark' ? pairText('仅暗色', 'Dark only') : pairText('仅亮色', 'Light only');
  if (theme.external) return base + pairText(' · 文件夹', ' · Folder');
  if (!theme.builtin) return base + pairText(' · 导入', ' · Imported');
  return base;
}

export interface CardOptions {
  /** Opens the theme settings page. */
  openSettings(theme: ThemeRecord): void;
  onContextMenu?(theme: ThemeRecord, event: MouseEvent): void;
}

export function themeCard(host: PrefsDialogHost, panel: ThemePanelHost, theme: ThemeRecord, options: CardOptions): HTMLElement {
  const doc = host.document;
  const current = panel.currentTheme().id === theme.id;
  const card = el(doc, 'div', `theme-card${current ? ' is-current' : ''}`);
  card.dataset.themeId = theme.id;
  card.tabIndex = 0;
  const name = themeDisplayName(theme, english());
  card.title = [name, theme.id, (theme as { description?: string }).description ?? ''].filter(Boolean).join(' · ');
  const swatch = themeSwatch(theme, panel.mode());
  const strip = el(doc, 'div', 'theme-card-swatch');
  strip.style.background = swatch.background;
  const text = el(doc, 'i');
  text.style.cssText = `width:40%;background:${swatch.text}`;
  const accent = el(doc, 'i');
  accent.style.cssText = `width:20%;background:${swatch.accent}`;
  strip.append(text, accent);
  const body = el(doc, 'div', 'theme-card-body');
  body.append(el(doc, 'span', 'theme-card-name', name));
  const version = (theme as { version?: string }).version;
  body.append(el(doc, 'span', 'theme-card-meta', modeLabel(theme) + (version ? ` · v${version}` : '')));
  const badges = el(doc, 'div', 'theme-card-badges');
  if (theme.default) badges.append(el(doc, 'span', 'theme-badge', pairText('默认', 'Default')));
  if (theme.builtin && panel.library.themeCopyOf(theme)) badges.append(el(doc, 'span', 'theme-badge', pairText('已修改', 'Modified')));
  const counts = settingCounts(theme, host.prefs.themeSettings[theme.id]);
  if (counts.total) {
    const settings = el(doc, 'button', 'theme-badge theme-settings-badge');
    settings.type = 'button';
    settings.textContent = pairText(`主题设置（已更改 ${counts.changed} 项，共 ${counts.total} 项）`, `Theme settings (${counts.changed} of ${counts.total} changed)`);
    settings.addEventListener('click', (event) => {
      event.stopPropagation();
      options.openSettings(theme);
    });
    badges.append(settings);
  }
  badges.append(el(doc, 'span', 'theme-badge theme-apply', current ? pairText('使用中', 'In use') : pairText('应用', 'Apply')));
  body.append(badges);
  card.append(strip, body);
  const choose = () => void panel.selectTheme(theme.id).then(() => doc.defaultView?.dispatchEvent(new Event('velk:themes-changed')));
  card.addEventListener('click', choose);
  card.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      choose();
    }
  });
  if (options.onContextMenu) card.addEventListener('contextmenu', (event) => options.onContextMenu!(theme, event));
  return card;
}

/** The five colour overrides of the current theme and mode. */
export function colorOverrides(host: PrefsDialogHost, panel: ThemePanelHost): HTMLElement {
  const doc = host.document;
  const box = el(doc, 'div', 'prefs-color-overrides');
  const theme = panel.currentTheme();
  const mode = panel.mode();
  const entry = () => host.prefs.themeColors[theme.id]?.[mode] ?? {};
  const store = (name: string, value: string | null) => {
    const all = host.prefs.themeColors;
    const forTheme = (all[theme.id] ??= {});
    const forMode = { ...(forTheme[mode] ?? {}) };
    if (value === null) delete forMode[name];
    else forMode[name] = value;
    if (Object.keys(forMode).length) forTheme[mode] = forMode;
    else delete forTheme[mode];
    if (!Object.keys(forTheme).length) delete all[theme.id];
    host.savePrefs();
    panel.applyThemePreference(true);
  };
  const computed = (name: string) => doc.defaultView?.getComputedStyle(doc.body).getPropertyValue(name).trim() ?? '';
  for (const name of THEME_COLOR_VARS) {
    const input = el(doc, 'input', 'pref-color');
    input.type = 'color';
    input.dataset.colorVar = name;
    input.value = wellColor(entry()[name] ?? computed(name)) ?? '#000000';
    input.addEventListener('input', () => store(name, input.value));
    const reset = el(doc, 'button', 'pref-reset', '↺');
    reset.type = 'button';
    reset.title = pairText('恢复主题默认', 'Use theme default');
    reset.addEventListener('click', () => {
      store(name, null);
      input.value = wellColor(computed(name)) ?? '#000000';
    });
    box.append(row(doc, COLOR_LABELS[name], [input, reset]));
  }
  const resetAll = el(doc, 'button', 'pref-button', pairText('恢复默认颜色', 'Reset colors'));
  resetAll.type = 'button';
  resetAll.addEventListener('click', () => {
    for (const name of THEME_COLOR_VARS) store(name, null);
    for (const input of Array.from(box.querySelectorAll<HTMLInputElement>('input[data-color-var]'))) {
      input.value = wellColor(computed(input.dataset.colorVar!)) ?? '#000000';
    }
  });
  box.append(
    row(doc, ['颜色', 'Colors'], [resetAll]),
    el(
      doc,
      'p',
      'pref-note',
      pairText(
        '只影响当前主题的当前明暗模式；切到其他主题或模式互不影响。复杂需求可用“从内置主题创建…”或自定义 CSS。',
        'Only affects the current theme in the current light/dark mode. For deeper changes, create a copy of the theme or use Custom CSS.',
      ),
    ),
  );
  return box;
}

function colorPair(doc: Document, value: string, onStore: (value: string) => void): HTMLElement[] {
  const field = el(doc, 'input', 'pref-text');
  field.type = 'text';
  field.value = value;
  const well = el(doc, 'input', 'pref-color');
  well.type = 'color';
  well.value = /^#[0-9a-f]{6}$/i.test(value) ? value : '#000000';
  field.addEventListener('change', () => {
    onStore(field.value.trim());
    if (/^#[0-9a-f]{6}$/i.test(field.value.trim())) well.value = field.value.trim();
  });
  well.addEventListener('input', () => {
    field.value = well.value;
    onStore(well.value);
  });
  return [field, well];
}

function settingControl(host: PrefsDialogHost, panel: ThemePanelHost, theme: ThemeRecord, item: StyleItem): HTMLElement {
  const doc = host.document;
  const values = host.prefs.themeSettings[theme.id] ?? {};
  const stored = typeof values[item.id] === 'string' ? (values[item.id] as string) : undefined;
  const set = (id: string, value: string) => panel.setStyleSettingValue(id, value);
  const zh = uiLanguage() === 'zh';
  const title = (zh && item.titleZh) || item.title;
  const tip = (zh && item.descriptionZh) || item.description;
  const optionLabel = (o: { label: string; labelZh?: string }) => (zh && o.labelZh) || o.label;
  const controls: (Node | string)[] = [];
  switch (item.type) {
    case 'class-select':
    case 'variable-select': {
      const select = el(doc, 'select', 'pref-select');
      const opts = [...item.options];
      if (item.type === 'class-select' && item.allowEmpty && !opts.some((o) => o.value === '')) opts.unshift({ label: 'None', labelZh: '无', value: '' });
      const value = stored ?? item.default ?? (item.type === 'variable-select' ? (opts[0]?.value ?? '') : '');
      for (const o of opts) {
        const option = el(doc, 'option', undefined, optionLabel(o));
        option.value = o.value;
        option.selected = o.value === value;
        select.append(option);
      }
      select.addEventListener('change', () => set(item.id, select.value));
      controls.push(select);
      break;
    }
    case 'class-toggle': {
      const box = el(doc, 'input', 'pref-switch');
      box.type = 'checkbox';
      box.checked = (stored ?? item.default) === 'true';
      box.addEventListener('change', () => set(item.id, box.checked ? 'true' : 'false'));
      controls.push(box);
      break;
    }
    case 'variable-color':
      controls.push(...colorPair(doc, stored ?? item.default ?? '', (v) => set(item.id, v)));
      break;
    case 'variable-themed-color':
      for (const mode of ['light', 'dark'] as const) {
        const shown = typeof values[`${item.id}#${mode}`] === 'string' ? (values[`${item.id}#${mode}`] as string) : ((mode === 'light' ? item.defaultLight : item.defaultDark) ?? item.default ?? '');
        controls.push(el(doc, 'span', 'pref-unit', labelText(mode === 'light' ? 'Light' : 'Dark')), ...colorPair(doc, shown, (v) => set(`${item.id}#${mode}`, v)));
      }
      break;
    case 'variable-number-slider': {
      const range = el(doc, 'input', 'pref-range');
      range.type = 'range';
      range.min = String(item.min);
      range.max = String(item.max);
      range.step = String(item.step);
      const n = Number(stored ?? item.default);
      range.value = String(Number.isFinite(n) ? n : item.min);
      const shown = el(doc, 'span', 'pref-unit', `${range.value}${item.format ?? ''}`);
      range.addEventListener('input', () => {
        shown.textContent = `${range.value}${item.format ?? ''}`;
        set(item.id, range.value);
      });
      controls.push(range, shown);
      break;
    }
    case 'variable-number': {
      const input = el(doc, 'input', 'pref-number');
      input.type = 'number';
      input.step = String(item.step);
      input.placeholder = item.format ?? '';
      input.value = stored ?? item.default ?? '0';
      input.addEventListener('change', () => set(item.id, input.value.trim()));
      controls.push(input);
      break;
    }
    case 'variable-textarea': {
      const area = el(doc, 'textarea', 'pref-textarea');
      area.rows = 4;
      area.value = stored ?? item.default ?? '';
      area.addEventListener('change', () => set(item.id, area.value));
      controls.push(area);
      break;
    }
    default: {
      const input = el(doc, 'input', 'pref-text');
      input.type = 'text';
      input.value = stored ?? item.default ?? '';
      if (item.type === 'variable-file') input.placeholder = labelText('Path relative to the theme folder');
      input.addEventListener('change', () => set(item.id, input.value.trim()));
      controls.push(input);
    }
  }
  return row(doc, [title, title], controls, tip ? { tip: [tip, tip] } : {});
}

/** A miniature side bar and page drawn with the theme's own variables. */
function livePreview(doc: Document): HTMLElement {
  const box = el(doc, 'div', 'prefs-theme-preview');
  box.append(el(doc, 'p', 'pref-note', labelText('Live preview')));
  const frame = el(doc, 'div', 'prefs-theme-preview-frame');
  const side = el(doc, 'div', 'prefs-preview-side');
  side.append(
    el(doc, 'div', 'prefs-preview-title', labelText('Files')),
    el(doc, 'div', 'prefs-preview-item', `▸ ${labelText('Note')}`),
    el(doc, 'div', 'prefs-preview-item is-active', labelText('Current file')),
    el(doc, 'div', 'prefs-preview-item', labelText('Another note')),
  );
  const page = el(doc, 'div', 'prefs-preview-page');
  const heading = el(doc, 'div', 'prefs-preview-h1', labelText('Heading preview'));
  heading.append(' ', el(doc, 'span', 'prefs-preview-tag', '#tag'));
  const para = el(doc, 'p');
  para.append(pairText('正文里有', 'Body text with a '), el(doc, 'span', 'prefs-preview-link', pairText('链接', 'link')), pairText('和', ' and '), el(doc, 'code', undefined, 'code'), '.');
  const list = el(doc, 'ul');
  list.append(el(doc, 'li', undefined, pairText('列表项', 'A bullet')));
  const numbered = el(doc, 'ol');
  numbered.append(el(doc, 'li', undefined, pairText('编号项', 'A numbered item')));
  const callout = el(doc, 'div', 'prefs-preview-callout');
  callout.append(el(doc, 'strong', undefined, labelText('Note · Title')), el(doc, 'div', undefined, pairText('提示内容。', 'Callout body.')));
  page.append(heading, para, list, numbered, el(doc, 'blockquote', undefined, labelText('Quote preview')), callout);
  frame.append(side, page);
  box.append(frame);
  return box;
}

/** The settings page of one theme: summary, reset, optional search and its controls. */
export function themeSettingsPage(host: PrefsDialogHost, panel: ThemePanelHost, theme: ThemeRecord, dialog: DialogControls, backLabel: string): HTMLElement {
  const doc = host.document;
  const page = el(doc, 'div', 'prefs-theme-page');
  const build = () => {
    page.replaceChildren();
    const back = el(doc, 'button', 'prefs-back', `‹ ${backLabel}`);
    back.type = 'button';
    back.addEventListener('click', () => dialog.leavePage());
    const counts = settingCounts(theme, host.prefs.themeSettings[theme.id]);
    const summary = counts.changed
      ? pairText(`${counts.total} 项设置 · 已自定义 ${counts.changed} 项`, `${counts.total} settings · ${counts.changed} customized`)
      : pairText(`${counts.total} 项设置 · 更改立即生效`, `${counts.total} settings · changes apply immediately`);
    const reset = el(doc, 'button', 'pref-button', labelText('Reset to theme defaults'));
    reset.type = 'button';
    reset.addEventListener('click', () => {
      panel.resetStyleSettings(theme.id);
      build();
      doc.defaultView?.dispatchEvent(new Event('velk:themes-changed'));
      host.toast(labelText('Theme defaults restored'), { kind: 'success' });
    });
    page.append(back, el(doc, 'h3', 'prefs-theme-page-title', themeDisplayName(theme, english())), el(doc, 'p', 'pref-note', summary), reset, livePreview(doc));
    const items = settingItems(theme);
    const reducedMotion = doc.defaultView?.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
    if (reducedMotion && items.some((i) => i.id === 'bt-wave-animate')) {
      page.append(note(doc, ['系统已开启「减少动态效果」，波浪动画可能不会播放。', 'Reduce Motion is enabled in your system, so the wave animation may not play.']));
    }
    const controls = el(doc, 'div', 'prefs-theme-settings');
    const render = (query: string) => {
      controls.replaceChildren();
      const q = query.trim().toLowerCase();
      if (q) {
        const hits = items.filter((i) => !['heading', 'info-box'].includes(i.type) && [i.title, i.titleZh, i.description, i.descriptionZh, i.id].some((t) => t?.toLowerCase().includes(q)));
        if (!hits.length) controls.append(el(doc, 'p', 'prefs-search-empty', labelText('No matching settings.')));
        for (const hit of hits) controls.append(settingControl(host, panel, theme, hit));
        return;
      }
      let target: HTMLElement = controls;
      for (const it of items) {
        if (it.type === 'heading') {
          const details = el(doc, 'details', `prefs-group lv-${Math.min(4, Math.max(1, Math.round(it.level)))}`);
          details.open = !it.collapsed;
          details.append(el(doc, 'summary', 'prefs-group-title', (uiLanguage() === 'zh' && it.titleZh) || it.title));
          controls.append(details);
          target = details;
        } else if (it.type === 'info-box') {
          target.append(el(doc, 'p', 'pref-note', [it.title, it.description].filter(Boolean).join(' — ')));
        } else {
          target.append(settingControl(host, panel, theme, it));
        }
      }
    };
    if (counts.total > 4) {
      const search = el(doc, 'input', 'prefs-search');
      search.type = 'search';
      search.placeholder = labelText('Search settings');
      search.addEventListener('input', () => render(search.value));
      page.append(search);
    }
    page.append(controls);
    render('');
  };
  build();
  return page;
}

/** Opens the settings page of a theme, selecting it first. */
export async function openThemeSettings(host: PrefsDialogHost, panel: ThemePanelHost, theme: ThemeRecord, dialog: DialogControls): Promise<void> {
  if (panel.currentTheme().id !== theme.id) await panel.selectTheme(theme.id);
  const returnTo = theme.builtin ? 'Appearance' : 'Third-party Themes';
  dialog.showPage(themeSettingsPage(host, panel, theme, dialog, labelText(returnTo)), returnTo);
}
