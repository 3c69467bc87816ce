// Theme style settings: the `@settings` comment blocks a theme declares, and their values
// applied as body classes and CSS variables.
import { parse } from 'yaml';
import { isPlainObject } from '../platform/decode';
import type { ThemeMode, ThemeRecord } from './theme-record';

export const DISPLAY_ONLY = new Set(['heading', 'info-box']);
const VARIABLE_TYPES = new Set([
  'variable-text',
  'variable-number',
  'variable-number-slider',
  'variable-select',
  'variable-color',
  'variable-themed-color',
]);

export interface StyleOption {
  label: string;
  labelZh?: string;
  value: string;
}

export interface StyleItem {
  id: string;
  type: string;
  title: string;
  titleZh?: string;
  description?: string;
  descriptionZh?: string;
  level: number;
  collapsed: boolean;
  default?: string;
  defaultLight?: string;
  defaultDark?: string;
  allowEmpty: boolean;
  format?: string;
  min: number;
  max: number;
  step: number;
  options: StyleOption[];
}

export interface StyleBlock {
  name: string;
  id: string;
  items: StyleItem[];
}

const SETTINGS_BLOCK = /\/\*\s*@settings\b([\s\S]*?)\*\//g;

function textOf(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return undefined;
}

function numberOf(value: unknown, fallback: number): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN;
  return Number.isFinite(n) ? n : fallback;
}

function options(value: unknown): StyleOption[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((raw): StyleOption[] => {
    if (isPlainObject(raw)) {
      const v = textOf(raw.value) ?? textOf(raw.label);
      if (v === undefined) return [];
      return [{ label: textOf(raw.label) ?? v, labelZh: textOf(raw.labelZh), value: v }];
    }
    const v = textOf(raw);
    return v === undefined ? [] : [{ label: v, value: v }];
  });
}

function item(raw: unknown): StyleItem | null {
  if (!isPlainObject(raw)) return null;
  const id = textOf(raw.id);
  const type = textOf(raw.type);
  if (!id || !type) return null;
  return {
    id,
    type,
    title: textOf(raw.title) ?? id,
    titleZh: textOf(raw.titleZh),
    description: textOf(raw.description),
    descriptionZh: textOf(raw.descriptionZh),
    level: numberOf(raw.level, 1),
    collapsed: raw.collapsed === true || raw.collapsed === 'true',
    default: textOf(raw.default),
    defaultLight: textOf(raw['default-light'] ?? raw.defaultLight),
    defaultDark: textOf(raw['default-dark'] ?? raw.defaultDark),
    allowEmpty: !(raw.allowEmpty === false || raw.allowEmpty === 'false'),
    format: textOf(raw.format),
    min: numberOf(raw.min, 0),
    max: numberOf(raw.max, 100),
    step: numberOf(raw.step, 1),
    options: options(raw.options),
  };
}

/** The settings blocks of a sheet; blocks that do not parse or hold no items are dropped. */
export function parseStyleSettings(css: string): StyleBlock[] {
  const blocks: StyleBlock[] = [];
  for (const match of css.matchAll(SETTINGS_BLOCK)) {
    let data: unknown;
    try {
      data = parse(match[1]!);
    } catch {
      continue;
    }
    if (!isPlainObject(data) || !Array.isArray(data.settings)) continue;
    const items = data.settings.map(item).filter((i): i is StyleItem => i !== null);
    if (!items.length) continue;
    blocks.push({ name: textOf(data.name) ?? '', id: textOf(data.id) ?? '', items });
  }
  return blocks;
}

const cache = new WeakMap<ThemeRecord, { css: string; blocks: StyleBlock[] }>();

/** The theme's blocks, reparsed only when its sheets change. */
export function styleSettingBlocks(theme: ThemeRecord): StyleBlock[] {
  const css = [theme.css, theme.darkCss ?? '', theme.lightCss ?? ''].join('\n');
  const known = cache.get(theme);
  if (known && known.css === css) return known.blocks;
  const blocks = parseStyleSettings(css);
  cache.set(theme, { css, blocks });
  return blocks;
}

export function settingItems(theme: ThemeRecord): StyleItem[] {
  return styleSettingBlocks(theme).flatMap((block) => block.items);
}

export type StoredSettings = Readonly<Record<string, unknown>>;

function stored(values: StoredSettings, id: string): string | undefined {
  const v = values[id];
  return typeof v === 'string' ? v : undefined;
}

/** The value a themed colour takes in a mode: its stored value, else the mode's default, else the plain value. */
export function themedColorValue(item: StyleItem, values: StoredSettings, mode: ThemeMode): string {
  const own = stored(values, `${item.id}#${mode}`);
  if (own !== undefined) return own;
  const modeDefault = mode === 'dark' ? item.defaultDark : item.defaultLight;
  return modeDefault ?? stored(values, item.id) ?? item.default ?? '';
}

export interface AppliedSettings {
  classes: string[];
  variables: string[];
}

const SAFE_CLASS = /^[\w-]+$/;

/**
 * Applies the settings: the selected classes go on the body, variables on the root and the
 * body. Items whose id is a colour variable the user overrides for this theme and mode are
 * skipped. Answers what was applied so it can be removed again.
 */
export function applyStyleSettings(
  theme: ThemeRecord,
  mode: ThemeMode,
  values: StoredSettings,
  overridden: ReadonlySet<string>,
  root: HTMLElement,
  body: HTMLElement,
): AppliedSettings {
  const applied: AppliedSettings = { classes: [], variables: [] };
  for (const it of settingItems(theme)) {
    if (DISPLAY_ONLY.has(it.type) || overridden.has(`--${it.id}`)) continue;
    const value = stored(values, it.id) ?? it.default ?? '';
    if (it.type === 'class-select') {
      for (const option of it.options) if (SAFE_CLASS.test(option.value)) body.classList.remove(option.value);
      if (value && SAFE_CLASS.test(value)) {
        body.classList.add(value);
        applied.classes.push(value);
      }
      continue;
    }
    if (it.type === 'class-toggle') {
      if (value === 'true' && SAFE_CLASS.test(it.id)) {
        body.classList.add(it.id);
        applied.classes.push(it.id);
      }
      continue;
    }
    if (!VARIABLE_TYPES.has(it.type)) continue;
    let text = it.type === 'variable-themed-color' ? themedColorValue(it, values, mode) : value;
    if ((it.type === 'variable-number' || it.type === 'variable-number-slider') && it.format && /^-?\d+(\.\d+)?$/.test(text.trim())) {
      text = `${text.trim()}${it.format}`;
    }
    const name = `--${it.id}`;
    for (const el of [root, body]) {
      if (text) el.style.setProperty(name, text);
      else el.style.removeProperty(name);
    }
    if (text) applied.variables.push(name);
  }
  return applied;
}

export function removeStyleSettings(applied: AppliedSettings, root: HTMLElement, body: HTMLElement): void {
  body.classList.remove(...applied.classes);
  for (const name of applied.variables) {
    root.style.removeProperty(name);
    body.style.removeProperty(name);
  }
}

/** Settings that count (headings and info boxes do not), and how many of them the user changed. */
export function settingCounts(theme: ThemeRecord, values: StoredSettings | undefined): { total: number; changed: number } {
  const ids = new Set(settingItems(theme).filter((i) => !DISPLAY_ONLY.has(i.type)).map((i) => i.id));
  const changed = new Set(Object.keys(values ?? {}).map((k) => k.replace(/#(dark|light)$/, '')).filter((k) => ids.has(k)));
  return { total: ids.size, changed: changed.size };
}
