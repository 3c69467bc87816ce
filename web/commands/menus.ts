// Turning command ids into menu entries for every menu of the page.

import { pairText, uiText } from '../i18n/texts';
import type { MenuItem as ShellMenuItem } from '../ui/menu';
import type { RegistryHost } from './host';
import type { CommandRegistry } from './registry';

/** An entry of a popup menu, as the page's menu helper draws it, with the command behind it. */
export interface MenuItem extends Omit<ShellMenuItem, 'submenu'> {
  submenu?: MenuItem[];
  command?: string;
}

/** One element of a menu description. */
export type MenuSpec =
  | '-'
  | string
  | { command: string; labelKey?: string; label?: string; icon?: string }
  | { items: readonly MenuSpec[] | (() => readonly MenuSpec[]); label: string; labelKey?: string; icon?: string };

export type IconChooser = (id: string) => string | undefined;

const RECENT_LIMIT = 12;
const SEPARATOR: MenuItem = { separator: true };

/**
 * A command as a menu entry, or undefined for an unknown or hidden command.
 * The title comes from the text table under `labelKey` when given.
 */
export function commandMenuItem(
  registry: CommandRegistry,
  host: Pick<RegistryHost, 'tableSizeFlyout'>,
  id: string,
  icon?: IconChooser,
  labelKey?: string,
  labelFallback?: string,
): MenuItem | undefined {
  const record = registry.get(id);
  if (!record || record.visible?.() === false) return undefined;
  const label = labelKey ? uiText(labelKey, labelFallback ?? record.label) : registry.title(id);
  const item: MenuItem = { label, command: id, run: () => void registry.run(id) };
  const iconName = icon?.(id);
  if (iconName) item.icon = iconName;
  if (record.key) item.shortcut = record.key;
  if (record.checked) item.checked = record.checked();
  if (record.enabled?.() === false) item.disabled = true;
  if (record.danger) item.danger = true;
  if (id === 'para.table' && host.tableSizeFlyout) item.flyout = host.tableSizeFlyout;
  return item;
}

function themeItems(host: RegistryHost): MenuItem[] {
  return (host.themes?.() ?? []).map((theme) => ({
    label: theme.name,
    checked: theme.active,
    run: () => host.setTheme?.(theme.id),
  }));
}

function recentItems(host: RegistryHost): MenuItem[] {
  const entries = (host.recentFiles?.() ?? []).slice(0, RECENT_LIMIT);
  if (!entries.length) return [{ label: pairText('没有最近文件', 'No Recent Files'), disabled: true }];
  return [
    ...entries.map((entry) => ({ label: entry.folder ? `📁 ${entry.label}` : entry.label, run: () => entry.open() })),
    SEPARATOR,
    { label: pairText('清除最近文件', 'Clear Recent Files'), run: () => host.clearRecentFiles?.() },
  ];
}

/** Drops separators at the edges and doubled ones. */
function tidySeparators(items: MenuItem[]): MenuItem[] {
  const out: MenuItem[] = [];
  for (const item of items) {
    if (item.separator && (out.length === 0 || out[out.length - 1]!.separator)) continue;
    out.push(item);
  }
  while (out.length && out[out.length - 1]!.separator) out.pop();
  return out;
}

/**
 * A menu description as entries: `-` a separator, an id or `{command}` a
 * command entry, `{items}` a submenu (dropped when empty); `theme.list` and
 * `file.recent` expand to the themes and the recent files.
 */
export function menuItems(registry: CommandRegistry, host: RegistryHost, specs: readonly MenuSpec[], icon?: IconChooser): MenuItem[] {
  const out: MenuItem[] = [];
  for (const spec of specs) {
    if (spec === '-') {
      out.push(SEPARATOR);
    } else if (spec === 'theme.list') {
      if (registry.has('theme.list')) out.push(...themeItems(host));
    } else if (spec === 'file.recent') {
      if (registry.has('file.recent')) out.push(...recentItems(host));
    } else if (typeof spec === 'string') {
      const item = commandMenuItem(registry, host, spec, icon);
      if (item) out.push(item);
    } else if ('command' in spec) {
      const item = commandMenuItem(registry, host, spec.command, icon, spec.labelKey, spec.label);
      if (!item) continue;
      if (spec.icon) item.icon = spec.icon;
      out.push(item);
    } else {
      const children = typeof spec.items === 'function' ? spec.items() : spec.items;
      const submenu = menuItems(registry, host, children, icon);
      if (!submenu.some((item) => !item.separator)) continue;
      out.push({
        label: spec.labelKey ? uiText(spec.labelKey, spec.label) : spec.label,
        submenu,
        ...(spec.icon ? { icon: spec.icon } : {}),
      });
    }
  }
  return tidySeparators(out);
}
