// File-tree menu items and row decorations of a plugin: the plugin's specifications turned into
// the tree's providers. Every plugin callback runs through `call`, which measures it and turns a
// throw into "nothing" so that one plugin cannot break the tree's menu or drawing.
import type { MenuItem } from '../../ui/menu';
import type { TreeDecoration, TreeItemRef } from '../../sidebar';
import { pluginSvgIcon } from './svg-icon';

/** A tree row as a plugin sees it. */
export interface PluginTreeItem {
  path: string;
  name: string;
  kind: 'file' | 'folder';
  isFolder: boolean;
}

/** Runs a plugin callback; a throw is logged and answers undefined. */
export type GuardedCall = <T>(label: string, fn: () => T) => T | undefined;

type AnyFn = (...args: unknown[]) => unknown;

const CLASS_NAME = /^[A-Za-z_][\w-]*$/;
const UNSAFE_CSS = /url\(|expression|javascript:/i;
const MAX_BADGE = 24;

export function pluginTreeItem(item: TreeItemRef): PluginTreeItem {
  const isFolder = item.kind === 'directory';
  return { path: item.path, name: item.name, kind: isFolder ? 'folder' : 'file', isFolder };
}

function applies(when: unknown, item: PluginTreeItem, call: GuardedCall): boolean {
  if (typeof when === 'function') return call('fileTreeMenu.when', () => (when as AnyFn)(item)) === true;
  if (when === 'file' || when === 'folder') return item.kind === when;
  if (when === 'note') return item.kind === 'file' && /\.(md|markdown)$/i.test(item.name);
  return true;
}

function menuItem(raw: unknown, item: PluginTreeItem, call: GuardedCall): MenuItem | null {
  if (!raw || typeof raw !== 'object') return null;
  const spec = raw as Record<string, unknown>;
  if (typeof spec.label !== 'string' || !spec.label) return null;
  const run = spec.run;
  return {
    label: spec.label,
    ...(spec.disabled === true ? { disabled: true } : {}),
    ...(spec.danger === true ? { danger: true } : {}),
    run: () => {
      if (typeof run === 'function') void call('fileTreeMenu.run', () => (run as AnyFn)(item));
    },
  };
}

/**
 * A plugin's tree menu: either a function of the row returning items (or one item, or null),
 * or items `{label, when, run(item), disabled, danger}` where `when` is "file", "folder",
 * "note", "all" or a function of the row.
 */
export function treeMenuProvider(spec: unknown, call: GuardedCall): (item: TreeItemRef) => MenuItem[] {
  if (typeof spec === 'function') {
    return (ref) => {
      const item = pluginTreeItem(ref);
      const answer = call('fileTreeMenu', () => (spec as AnyFn)(item));
      const list = Array.isArray(answer) ? answer : answer ? [answer] : [];
      return list.map((raw) => menuItem(raw, item, call)).filter((m): m is MenuItem => m !== null);
    };
  }
  const specs = Array.isArray(spec) ? spec : [spec];
  for (const one of specs) {
    if (!one || typeof one !== 'object' || typeof (one as { label?: unknown }).label !== 'string') {
      throw new TypeError('fileTreeMenu: 需要函数或 {label, run} 菜单项');
    }
  }
  return (ref) => {
    const item = pluginTreeItem(ref);
    return specs
      .filter((one) => applies((one as { when?: unknown }).when, item, call))
      .map((one) => menuItem(one, item, call))
      .filter((m): m is MenuItem => m !== null);
  };
}

/**
 * A plugin's tree decoration: a function of the row returning `{icon, color, title, badge,
 * className}` or null. The icon is SVG path content; unsafe colours and class names are dropped.
 */
export function treeDecorationProvider(spec: unknown, call: GuardedCall, doc: Document): (item: TreeItemRef) => TreeDecoration | null {
  if (typeof spec !== 'function') throw new TypeError('decorateFileTree: 需要函数');
  const icons = new Map<string, Node>();
  const iconOf = (content: string): Node => {
    let icon = icons.get(content);
    if (!icon) icons.set(content, (icon = pluginSvgIcon(doc, content)));
    return icon;
  };
  return (ref) => {
    const answer = call('decorateFileTree', () => (spec as AnyFn)(pluginTreeItem(ref)));
    if (!answer || typeof answer !== 'object') return null;
    const raw = answer as Record<string, unknown>;
    const decoration: TreeDecoration = {};
    if (typeof raw.icon === 'string' && raw.icon) decoration.icon = iconOf(raw.icon);
    if (typeof raw.color === 'string' && raw.color && !UNSAFE_CSS.test(raw.color)) decoration.color = raw.color;
    if (typeof raw.title === 'string' && raw.title) decoration.title = raw.title;
    if ((typeof raw.badge === 'string' && raw.badge) || typeof raw.badge === 'number') decoration.badge = String(raw.badge).slice(0, MAX_BADGE);
    if (typeof raw.className === 'string' && CLASS_NAME.test(raw.className)) decoration.className = raw.className;
    return decoration;
  };
}
