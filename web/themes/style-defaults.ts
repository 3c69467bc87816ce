// Until the style-settings editor lands, the class toggles a theme declares as on by
// default in its `@settings` block are put on the body, so the theme looks as designed.
import { parse } from 'yaml';
import type { ThemeRecord } from './theme-record';

const SETTINGS_BLOCK = /\/\*\s*@settings\b([\s\S]*?)\*\//g;
const APPLIED = 'velkStyleDefaults';
const cache = new WeakMap<ThemeRecord, string[]>();

interface SettingItem {
  id?: unknown;
  type?: unknown;
  default?: unknown;
}

/** Body classes of the theme's class toggles that default to on. */
export function defaultOnClasses(theme: ThemeRecord): string[] {
  const known = cache.get(theme);
  if (known) return known;
  const classes: string[] = [];
  for (const match of theme.css.matchAll(SETTINGS_BLOCK)) {
    let block: unknown;
    try {
      block = parse(match[1]!);
    } catch {
      continue;
    }
    const items = (block as { settings?: unknown } | null)?.settings;
    if (!Array.isArray(items)) continue;
    for (const item of items as SettingItem[]) {
      const on = item?.default === true || item?.default === 'true';
      if (item?.type === 'class-toggle' && on && typeof item.id === 'string' && /^[\w-]+$/.test(item.id)) classes.push(item.id);
    }
  }
  cache.set(theme, classes);
  return classes;
}

export function applyStyleSettingDefaults(theme: ThemeRecord, body: HTMLElement): void {
  const classes = defaultOnClasses(theme);
  body.classList.add(...classes);
  body.dataset[APPLIED] = classes.join(' ');
}

export function clearStyleSettingDefaults(body: HTMLElement): void {
  const applied = body.dataset[APPLIED];
  if (applied) body.classList.remove(...applied.split(' ').filter(Boolean));
  delete body.dataset[APPLIED];
}
