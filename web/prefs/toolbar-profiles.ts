// Toolbar profiles: what the editor's top, bottom and floating toolbars hold,
// for ordinary and outline documents, on the desktop and on phones.

import { isPlainObject } from '../platform/decode';
import { pairText } from '../i18n/texts';

export type ToolbarRowName = 'top' | 'fixed' | 'following';
export type ToolbarProfileKind = 'default' | 'outline';
export const TOOLBAR_ROWS: readonly ToolbarRowName[] = ['top', 'fixed', 'following'];

interface PinFlags {
  pinned?: boolean;
  pinnedRight?: boolean;
}

export interface SeparatorItem {
  type: 'separator';
}
export interface CommandItem extends PinFlags {
  type: 'command';
  id: string;
  icon?: string;
}
export interface CustomItem extends PinFlags {
  type: 'custom';
  command: { id: string; name: string; [field: string]: unknown };
}
export interface Submenu {
  type: 'submenu' | 'row';
  name: string;
  icon?: string;
  items: ToolbarItem[];
}
export interface SubmenuItem extends PinFlags {
  type: 'submenu-item';
  submenu: Submenu;
}
export type ToolbarItem = SeparatorItem | CommandItem | CustomItem | SubmenuItem;

export interface ToolbarRow {
  enabled: boolean;
  items: ToolbarItem[];
}

export interface ToolbarProfile {
  top: ToolbarRow;
  fixed: ToolbarRow;
  following: ToolbarRow;
  iconSize: number;
  layout: 'left' | 'center' | 'full';
  fixedStyle: 'formatbar' | 'standard';
  background: string;
}

// Row templates: a string is a command id, "|" a separator, a tuple a submenu
// (Chinese name, English name, items), HEADING the Heading submenu.
type Template = string | readonly [string, string, readonly Template[]];
const HEADING = 'HEADING';
const SEP = '|';

const cmd = (id: string): CommandItem => ({ type: 'command', id });
const sep = (): SeparatorItem => ({ type: 'separator' });

/** The Heading submenu item: para.h1 … para.h6, a separator and para.paragraph. */
export function headingSubmenuItem(): SubmenuItem {
  return {
    type: 'submenu-item',
    submenu: {
      type: 'submenu',
      name: pairText('标题', 'Heading'),
      icon: 'heading',
      items: [...['para.h1', 'para.h2', 'para.h3', 'para.h4', 'para.h5', 'para.h6'].map(cmd), sep(), cmd('para.paragraph')],
    },
  };
}

function build(templates: readonly Template[]): ToolbarItem[] {
  return templates.map((t): ToolbarItem => {
    if (t === SEP) return sep();
    if (t === HEADING) return headingSubmenuItem();
    if (typeof t === 'string') return cmd(t);
    const [zh, en, items] = t;
    const icon = SUBMENU_ICONS[en];
    return { type: 'submenu-item', submenu: { type: 'submenu', name: pairText(zh, en), ...(icon ? { icon } : {}), items: build(items) } };
  });
}

/** Submenus show an icon rather than the first two letters of their name. */
const SUBMENU_ICONS: Readonly<Record<string, string>> = {
  Heading: 'heading', Format: 'type', Insert: 'plus', More: 'ellipsis', Tidy: 'sparkles', Text: 'baseline',
};

const FORMAT = ['格式', 'Format'] as const;
const INSERT = ['插入', 'Insert'] as const;

const DESKTOP_TOP: readonly Template[] = [
  'edit.undo', 'edit.redo', 'fmt.clear', 'para.h2', 'para.h3',
  ['标题', 'Heading', ['para.h1', 'para.h4', 'para.h5', 'para.h6', SEP, 'para.paragraph']],
  'fmt.strong', 'fmt.emphasis', 'fmt.highlight', 'para.table', 'fmt.imageLocal', 'para.toc',
  'para.bulletList', 'para.orderedList', 'para.taskList', 'para.callout', 'para.quote',
  [...FORMAT, ['fmt.strike', 'fmt.code', 'fmt.superscript', 'fmt.subscript', 'fmt.inlineMath', 'para.footnote', 'para.hr', 'para.math', 'fmt.underline', 'fmt.link']],
  'fmt.comment', 'para.yaml', 'edit.emoji', 'para.code', 'view.focus', 'view.fullscreen', 'view.readingMode',
];

const DESKTOP_FIXED: readonly Template[] = [
  'edit.undo', 'edit.redo', SEP, HEADING, 'fmt.strong', 'fmt.emphasis', 'fmt.strike', 'fmt.highlight', 'fmt.code', 'fmt.link', SEP,
  'para.bulletList', 'para.orderedList', 'para.taskList', 'para.outdent', 'para.indent', 'para.callout', 'para.quote', 'edit.softBreak', SEP,
  'para.table', 'para.code', 'para.math', 'fmt.imageLocal',
  ['更多', 'More', [
    'fmt.underline', 'fmt.superscript', 'fmt.subscript', 'fmt.inlineMath', 'fmt.comment', 'fmt.clear', SEP,
    'para.hr', 'para.footnote', 'para.toc', 'para.yaml', SEP, 'edit.emoji', 'edit.find', 'view.mode', SEP,
    ['整理', 'Tidy', ['format.typography', 'format.trimLineEnds', 'format.collapseBlankLines', 'format.removeBlankLines', 'format.padTables']],
    'view.focus', 'view.fullscreen',
  ]],
];

const DESKTOP_FOLLOWING: readonly Template[] = [
  'fmt.strong', 'fmt.emphasis', 'fmt.strike', 'fmt.highlight', 'fmt.code', 'fmt.link', SEP,
  [...FORMAT, ['fmt.underline', 'fmt.superscript', 'fmt.subscript', 'fmt.inlineMath', 'fmt.comment', 'fmt.clear']],
  [...INSERT, ['para.table', 'para.code', 'para.math', SEP, 'para.hr', 'para.footnote', 'para.toc', 'edit.emoji']],
];

const PHONE_BARS: readonly Template[] = [
  'edit.undo', 'edit.redo', 'fmt.strong', 'para.bulletList', 'fmt.imageLocal', HEADING,
  [...FORMAT, ['fmt.emphasis', 'fmt.strike', 'fmt.highlight', 'fmt.code', 'fmt.link', 'para.callout', 'para.quote', 'edit.softBreak', 'para.taskList', 'fmt.plain', 'fmt.clear']],
  [...INSERT, ['para.table', 'para.code', 'para.math', SEP, 'para.hr', 'para.footnote', 'edit.emoji', 'view.commandPalette']],
];

const PHONE_FOLLOWING: readonly Template[] = [
  'fmt.strong', 'fmt.emphasis', 'fmt.highlight', 'fmt.link',
  [...FORMAT, ['fmt.strike', 'fmt.code', 'fmt.inlineMath', 'fmt.comment', 'fmt.clear']],
];

const OUTLINE_ROW: readonly Template[] = [
  'edit.undo', 'edit.redo', 'para.quote',
  ['文字', 'Text', ['fmt.strong', 'fmt.emphasis', 'fmt.strike', 'fmt.code', 'fmt.highlight', 'fmt.link', 'fmt.plain']],
  HEADING, 'para.indent', 'para.outdent', 'list.newSibling', 'list.newChild', 'fmt.imageLocal', 'edit.softBreak',
  'list.fold', 'list.unfold', 'outline.zoomIn',
];

function pin(items: ToolbarItem[], ids: readonly string[], flag: 'pinned' | 'pinnedRight'): ToolbarItem[] {
  for (const item of items) if (item.type === 'command' && ids.includes(item.id)) item[flag] = true;
  return items;
}

/** A fresh copy of a row's default items. */
export function defaultRowItems(row: ToolbarRowName, phone: boolean, kind: ToolbarProfileKind): ToolbarItem[] {
  if (kind === 'outline') return build(OUTLINE_ROW);
  if (phone) return row === 'following' ? build(PHONE_FOLLOWING) : pin(build(PHONE_BARS), ['edit.undo', 'edit.redo'], 'pinned');
  if (row === 'top') return pin(build(DESKTOP_TOP), ['view.readingMode'], 'pinnedRight');
  return build(row === 'fixed' ? DESKTOP_FIXED : DESKTOP_FOLLOWING);
}

function defaultRowEnabled(row: ToolbarRowName, phone: boolean, kind: ToolbarProfileKind): boolean {
  if (kind === 'outline') return row === 'fixed';
  return row === (phone ? 'fixed' : 'top');
}

/** A fresh default profile. */
export function defaultToolbarProfile(phone: boolean, kind: ToolbarProfileKind): ToolbarProfile {
  const row = (name: ToolbarRowName): ToolbarRow => ({
    enabled: defaultRowEnabled(name, phone, kind),
    items: defaultRowItems(name, phone, kind),
  });
  return { top: row('top'), fixed: row('fixed'), following: row('following'), iconSize: 18, layout: 'left', fixedStyle: 'formatbar', background: '' };
}

const nonEmptyText = (v: unknown): v is string => typeof v === 'string' && v.length > 0;

function copyPins(from: Record<string, unknown>, to: PinFlags): void {
  if (from.pinnedRight === true) to.pinnedRight = true;
  else if (from.pinned === true) to.pinned = true;
}

function normalizeItem(raw: unknown): ToolbarItem | null {
  if (!isPlainObject(raw)) return null;
  switch (raw.type) {
    case 'separator':
      return sep();
    case 'command': {
      if (!nonEmptyText(raw.id)) return null;
      const item: CommandItem = { type: 'command', id: raw.id };
      if (nonEmptyText(raw.icon)) item.icon = raw.icon;
      copyPins(raw, item);
      return item;
    }
    case 'custom': {
      const command = raw.command;
      if (!isPlainObject(command) || typeof command.id !== 'string' || typeof command.name !== 'string') return null;
      const item: CustomItem = { type: 'custom', command: { ...command, id: command.id, name: command.name } };
      copyPins(raw, item);
      return item;
    }
    case 'submenu-item': {
      const submenu = raw.submenu;
      if (!isPlainObject(submenu) || !nonEmptyText(submenu.name)) return null;
      const normalized: Submenu = {
        type: submenu.type === 'row' ? 'row' : 'submenu',
        name: submenu.name,
        items: normalizeToolbarItems(submenu.items),
      };
      if (nonEmptyText(submenu.icon)) normalized.icon = submenu.icon;
      const item: SubmenuItem = { type: 'submenu-item', submenu: normalized };
      copyPins(raw, item);
      return item;
    }
    default:
      return null;
  }
}

/** Keeps the well-formed items of a stored list (a non-list gives none). */
export function normalizeToolbarItems(raw: unknown): ToolbarItem[] {
  if (!Array.isArray(raw)) return [];
  const items: ToolbarItem[] = [];
  for (const entry of raw) {
    const item = normalizeItem(entry);
    if (item) items.push(item);
  }
  return items;
}

/** A complete profile from a stored value. */
export function normalizeToolbarProfile(stored: unknown, phone: boolean, kind: ToolbarProfileKind): ToolbarProfile {
  const profile = defaultToolbarProfile(phone, kind);
  const src = isPlainObject(stored) ? stored : {};
  for (const name of TOOLBAR_ROWS) {
    const row = isPlainObject(src[name]) ? src[name] : {};
    if (typeof row.enabled === 'boolean') profile[name].enabled = row.enabled;
    if (Array.isArray(row.items)) profile[name].items = normalizeToolbarItems(row.items);
  }
  if (typeof src.iconSize === 'number' && Number.isFinite(src.iconSize)) profile.iconSize = Math.min(28, Math.max(14, src.iconSize));
  if (src.layout === 'left' || src.layout === 'center' || src.layout === 'full') profile.layout = src.layout;
  else if (src.centered === true) profile.layout = 'center';
  if (src.fixedStyle === 'standard' || src.fixedStyle === 'formatbar') profile.fixedStyle = src.fixedStyle;
  if (typeof src.background === 'string') profile.background = src.background.trim();

  const on = TOOLBAR_ROWS.filter((name) => profile[name].enabled);
  if (on.length > 1) {
    const preferred: ToolbarRowName = phone ? 'fixed' : 'top';
    const keep = on.includes(preferred) ? preferred : on[0];
    for (const name of TOOLBAR_ROWS) profile[name].enabled = name === keep;
  }
  return profile;
}

/** Turning a row on turns the other two off; turning it off turns all three off. */
export function setToolbarRow(profile: ToolbarProfile, row: ToolbarRowName, on: boolean): void {
  for (const name of TOOLBAR_ROWS) profile[name].enabled = on && name === row;
}

export function toggleToolbarRow(profile: ToolbarProfile, row: ToolbarRowName): void {
  setToolbarRow(profile, row, !profile[row].enabled);
}

/** True when the command id occurs in the items, submenus included. */
export function rowHasCommand(items: readonly ToolbarItem[], id: string | ((id: string) => boolean)): boolean {
  const test = typeof id === 'string' ? (x: string) => x === id : id;
  return items.some((item) =>
    (item.type === 'command' && test(item.id)) ||
    (item.type === 'submenu-item' && rowHasCommand(item.submenu.items, test)));
}

/** Removes every command item with the id, submenus included. */
export function removeCommandEverywhere(items: ToolbarItem[], id: string): ToolbarItem[] {
  const kept: ToolbarItem[] = [];
  for (const item of items) {
    if (item.type === 'command' && item.id === id) continue;
    if (item.type === 'submenu-item') item.submenu.items = removeCommandEverywhere(item.submenu.items, id);
    kept.push(item);
  }
  return kept;
}
