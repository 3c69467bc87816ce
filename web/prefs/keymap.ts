// Effective keys of application commands, the user's overrides in the
// `keymap` preference, page-level key routing and the native menu sync.

import { asPlainObject } from '../platform/decode';
import type { CommandEntry, CommandRegistry, KeyRoutingHost, KeymapHost } from './host';
import { callNative, type Invoke } from '../platform/commands';
import { isApplePlatform, splitKeyParts } from '../i18n/texts';

const MODIFIERS: Record<string, string> = { mod: 'Mod', ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift' };

/** A key text brought to key notation ("MOD-SHIFT-K" → "Mod-Shift-k"). */
export function normalizeKey(key: string): string {
  const trimmed = key.trim();
  if (!trimmed) return '';
  return splitKeyParts(trimmed)
    .map((part) => {
      const lower = part.toLowerCase();
      if (Object.hasOwn(MODIFIERS, lower)) return MODIFIERS[lower]!;
      if (/^f\d{1,2}$/.test(lower)) return lower.toUpperCase();
      if ([...part].length === 1) return lower;
      return part;
    })
    .join('-');
}

const CODE_KEYS: Record<string, string> = {
  Slash: '/',
  Backslash: '\\',
  BracketLeft: '[',
  BracketRight: ']',
  Backquote: '`',
  Minus: '-',
  Equal: '=',
  Comma: ',',
  Period: '.',
  Semicolon: ';',
  Quote: "'",
};

type KeyEventLike = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>;

/** Key text of a key event; printable keys come from the physical key. */
export function keyFromEvent(event: KeyEventLike, apple: boolean = isApplePlatform()): string {
  if (!event.key) return '';
  const parts: string[] = [];
  if (apple ? event.metaKey : event.ctrlKey) parts.push('Mod');
  if (apple && event.ctrlKey) parts.push('Ctrl');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  parts.push(keyName(event));
  return parts.join('-');
}

function keyName(event: KeyEventLike): string {
  if ([...event.key].length !== 1) return event.key;
  const code = event.code ?? '';
  if (/^Key[A-Z]$/.test(code)) return code.slice(3).toLowerCase();
  if (/^Digit\d$/.test(code)) return code.slice(5);
  if (Object.hasOwn(CODE_KEYS, code)) return CODE_KEYS[code]!;
  if (code === 'Space' || event.key === ' ') return 'Space';
  return event.key.toLowerCase();
}

type KeymapRecord = Record<string, unknown>;

function asKeymap(keymap: unknown): KeymapRecord {
  return asPlainObject(keymap) ?? {};
}

/** The user's keys for a command, or undefined when the keymap has no usable entry. */
function customKeys(keymap: unknown, id: string): string[] | undefined {
  const map = asKeymap(keymap);
  if (!Object.hasOwn(map, id)) return undefined;
  const value = map[id];
  if (value === null) return [];
  if (typeof value === 'string') {
    const key = normalizeKey(value);
    return key ? [key] : [];
  }
  if (Array.isArray(value)) {
    return value.filter((k): k is string => typeof k === 'string').map(normalizeKey).filter(Boolean);
  }
  return undefined;
}

/** All effective keys of a command: the keymap entry when present, else its default key. */
export function effectiveKeys(keymap: unknown, id: string, defaultKey: string): string[] {
  const custom = customKeys(keymap, id);
  if (custom) return custom;
  const key = normalizeKey(defaultKey ?? '');
  return key ? [key] : [];
}

/** The first effective key, or an empty string. */
export function effectiveKey(keymap: unknown, id: string, defaultKey: string): string {
  return effectiveKeys(keymap, id, defaultKey)[0] ?? '';
}

/** Fixed alternate keys on Linux (never editable). */
export const FIXED_ALTERNATES: Readonly<Record<string, readonly string[]>> = {
  'nav.back': ['Mod-Alt-ArrowLeft'],
  'nav.forward': ['Mod-Alt-ArrowRight'],
  'file.nextFile': ['Mod-Alt-ArrowDown'],
  'file.prevFile': ['Mod-Alt-ArrowUp'],
  'help.manual': ['F1'],
};

const FIND_NEXT_DEFAULT = 'Mod-g';
const FIND_PREVIOUS_DEFAULT = 'Mod-Shift-g';

/** Recomputes `keys` and `key` of one command. */
export function refreshCommandKeys(entry: CommandEntry, keymap: unknown): void {
  entry.keys = effectiveKeys(keymap, entry.id, entry.defaultKey);
  entry.key = entry.keys[0] ?? '';
}

/** Sends every command's first key to the native menu (desktop only). */
export async function syncNativeMenu(registry: CommandRegistry, invoke: Invoke | undefined): Promise<void> {
  if (!invoke) return;
  const shortcuts: Record<string, string> = {};
  for (const entry of registry.commands()) shortcuts[entry.id] = entry.key || '';
  try {
    await callNative(invoke, 'set_menu_shortcuts', { shortcuts });
  } catch (error) {
    console.warn('[desktop] menu shortcuts', error);
  }
}

/** After a keymap change: new keys everywhere, the find panel, the menu bar and the native menu. */
export function applyKeymap(registry: CommandRegistry, keymap: unknown, host: KeymapHost = {}): Promise<void> {
  for (const entry of registry.commands()) refreshCommandKeys(entry, keymap);
  const defaultOf = (id: string, fallback: string) => registry.get(id)?.defaultKey || fallback;
  host.setFindKeys?.(
    effectiveKeys(keymap, 'edit.findNext', defaultOf('edit.findNext', FIND_NEXT_DEFAULT)),
    effectiveKeys(keymap, 'edit.findPrevious', defaultOf('edit.findPrevious', FIND_PREVIOUS_DEFAULT)),
  );
  host.renderMenuBar?.();
  return syncNativeMenu(registry, host.invoke);
}

/** The first command whose keymap entry (not its default) holds the key. */
export function customCommandFor(registry: CommandRegistry, keymap: unknown, key: string): CommandEntry | undefined {
  const wanted = normalizeKey(key);
  if (!wanted) return undefined;
  for (const entry of registry.commands()) {
    if (customKeys(keymap, entry.id)?.includes(wanted)) return entry;
  }
  return undefined;
}

/**
 * True when the key is some command's default key that the user moved away:
 * the command has a keymap entry with at least one key, none of them this one.
 */
export function suppressesDefault(registry: CommandRegistry, keymap: unknown, key: string): boolean {
  const wanted = normalizeKey(key);
  if (!wanted) return false;
  for (const entry of registry.commands()) {
    if (!entry.defaultKey || normalizeKey(entry.defaultKey) !== wanted) continue;
    const custom = customKeys(keymap, entry.id);
    if (custom && custom.length > 0 && !custom.includes(wanted)) return true;
  }
  return false;
}

const TAB_KEYS = new Set([
  'Mod-Tab',
  ...Array.from({ length: 9 }, (_, i) => `Mod-${i + 1}`),
  ...Array.from({ length: 9 }, (_, i) => `Alt-${i + 1}`),
]);

function commandHasKey(entry: CommandEntry, key: string): boolean {
  if (entry.key && normalizeKey(entry.key) === key) return true;
  if (entry.keys.some((k) => normalizeKey(k) === key)) return true;
  return (entry.altKeys ?? []).some((k) => normalizeKey(k) === key);
}

/** Whether a key is already taken (offered to plugins). */
export function matchesShortcut(
  registry: CommandRegistry,
  keymap: unknown,
  keyOrEvent: string | KeyEventLike,
  pluginId?: string,
  apple: boolean = isApplePlatform(),
): boolean {
  const key = typeof keyOrEvent === 'string' ? normalizeKey(keyOrEvent) : keyFromEvent(keyOrEvent, apple);
  if (!key) return false;
  for (const entry of registry.commands()) if (commandHasKey(entry, key)) return true;
  const own = pluginId ? `${pluginId}:` : undefined;
  for (const command of registry.pluginCommands?.() ?? []) {
    if (own && command.id.startsWith(own)) continue;
    if (command.hotkey && normalizeKey(command.hotkey) === key) return true;
  }
  return suppressesDefault(registry, keymap, key) || TAB_KEYS.has(key);
}

/** Editor shortcut names and the commands they run. */
export const EDITOR_SHORTCUTS: Readonly<Record<string, string>> = {
  save: 'file.save',
  saveAs: 'file.saveAs',
  open: 'file.open',
  new: 'file.new',
  quickOpen: 'file.quickOpen',
  undo: 'edit.undo',
  copyLine: 'edit.copyLine',
  historyBack: 'nav.back',
  historyForward: 'nav.forward',
  focusFiles: 'view.focusFiles',
  commandPalette: 'view.commandPalette',
  helpCenter: 'help.manual',
  toggleSidebar: 'view.sidebar',
  outline: 'view.outline',
  articles: 'view.files',
  fileTree: 'view.files',
  searchFiles: 'edit.searchFiles',
  toggleSource: 'view.source',
  readingMode: 'view.readingMode',
  focusMode: 'view.focus',
  typewriterMode: 'view.typewriter',
  activeLine: 'view.activeLine',
  fullscreen: 'view.fullscreen',
  preferences: 'app.preferences',
  insertTable: 'para.table',
  insertImage: 'fmt.imageLocal',
  copyMarkdown: 'edit.copyMarkdown',
  pastePlain: 'edit.pastePlain',
  cycleList: 'para.cycleList',
  moveListUp: 'list.moveUp',
  moveListDown: 'list.moveDown',
  nextFile: 'file.nextFile',
  prevFile: 'file.prevFile',
  reopenClosed: 'file.reopenClosed',
  jumpToSelection: 'view.jumpToSelection',
  zoomIn: 'view.zoomIn',
  zoomOut: 'view.zoomOut',
  zoomReset: 'view.zoomReset',
  devtools: 'app.devtools',
};

// Editor bindings that step aside when the user moved their command off the
// editor's built-in key: `first` needs that key first, `any` among the keys.
const BUILT_IN_BINDINGS: Readonly<Record<string, { key: string; first: boolean }>> = {
  cycleList: { key: 'Mod-Enter', first: true },
  toggleSidebar: { key: 'Mod-Shift-l', first: false },
  moveListUp: { key: 'Mod-Shift-ArrowUp', first: true },
  moveListDown: { key: 'Mod-Shift-ArrowDown', first: true },
  copyLine: { key: 'Mod-Alt-l', first: false },
};

function keysOf(registry: CommandRegistry, keymap: unknown, id: string): string[] {
  const entry = registry.get(id);
  return effectiveKeys(keymap, id, entry?.defaultKey ?? '');
}

/**
 * Runs the command behind an editor shortcut name. Answers false (the key
 * passes on) for an unknown name or a binding the user moved elsewhere.
 */
export function runEditorShortcut(registry: CommandRegistry, keymap: unknown, name: string): boolean {
  if (!Object.hasOwn(EDITOR_SHORTCUTS, name)) return false;
  const id = EDITOR_SHORTCUTS[name]!;
  const keys = keysOf(registry, keymap, id);
  const builtIn = BUILT_IN_BINDINGS[name];
  if (builtIn && !(builtIn.first ? keys[0] === builtIn.key : keys.includes(builtIn.key))) return false;
  // A key the user unbound or moved is not the editor's to run any more.
  if (!builtIn && Object.hasOwn(asKeymap(keymap), id) && keys.length === 0) return false;
  return registry.run(id);
}

/** Commands that win over the editor's own bindings when pressed inside it. */
export const PRIORITY_COMMANDS: readonly string[] = [
  'edit.searchFiles',
  'view.commandPalette',
  'file.quickOpen',
  'file.open',
  'file.new',
  'app.preferences',
  'view.files',
  'view.outline',
  'view.sidebar',
  'view.focusFiles',
  'file.addProperty',
];

const FORM_FIELDS = 'input, textarea, select';
const DIALOGS = 'dialog, [role="dialog"], .modal';
const EDITOR_PANELS = '.cm-panels, .cm-panel';
const EDITORS_AND_TABLES = '.cm-editor, .md-table-widget, [data-velk-table]';

function defaultInEditorOrTable(target: Element): boolean {
  return target.closest(EDITORS_AND_TABLES) !== null;
}

function defaultIsGuarded(target: Element): boolean {
  return target.closest(`${DIALOGS}, ${EDITOR_PANELS}, ${FORM_FIELDS}, .md-table-widget, [data-velk-table]`) !== null;
}

function stop(event: KeyboardEvent): void {
  event.preventDefault();
  event.stopImmediatePropagation();
}

/**
 * The page-level key handler (capture phase): priority commands inside
 * editors, then the user's remapped keys and moved defaults elsewhere.
 */
export function handlePageKey(event: KeyboardEvent, host: KeyRoutingHost): boolean {
  if (event.defaultPrevented) return false;
  const target = event.target instanceof Element ? event.target : null;
  const apple = host.apple ?? isApplePlatform();
  const key = keyFromEvent(event, apple);
  if (!key) return false;
  const { registry } = host;
  const keymap = host.keymap();

  const inEditor = (target && (host.inEditorOrTable ?? defaultInEditorOrTable)(target)) || (host.editorHasFocus?.() ?? false);
  if (inEditor) {
    for (const id of PRIORITY_COMMANDS) {
      const entry = registry.get(id);
      if (!entry || entry.visible?.() === false || !commandHasKey(entry, key)) continue;
      stop(event);
      host.clearComposition?.();
      registry.run(id);
      return true;
    }
  }

  if (event.isComposing) return false;
  if (target && (host.isGuarded ?? defaultIsGuarded)(target)) return false;
  const custom = customCommandFor(registry, keymap, key);
  if (custom) {
    stop(event);
    if (custom.enabled?.() !== false) registry.run(custom.id);
    return true;
  }
  if (suppressesDefault(registry, keymap, key)) {
    stop(event);
    return true;
  }
  return false;
}

/** Installs the page-level key handler; answers a function that removes it. */
export function installKeyHandler(host: KeyRoutingHost, doc: Document = document): () => void {
  const listener = (event: KeyboardEvent) => {
    handlePageKey(event, host);
  };
  doc.addEventListener('keydown', listener, true);
  return () => doc.removeEventListener('keydown', listener, true);
}

/**
 * Writes a command's keys into the keymap: duplicates and empty keys dropped;
 * none → null (unbound); the default key alone → entry removed; one → a text;
 * several → a list.
 */
export function writeCommandKeys(
  keymap: Record<string, string | string[] | null>,
  id: string,
  defaultKey: string,
  keys: readonly string[],
): void {
  const unique: string[] = [];
  for (const key of keys.map(normalizeKey)) if (key && !unique.includes(key)) unique.push(key);
  const normalizedDefault = normalizeKey(defaultKey ?? '');
  if (unique.length === 0) keymap[id] = null;
  else if (unique.length === 1 && unique[0] === normalizedDefault) delete keymap[id];
  else keymap[id] = unique.length === 1 ? unique[0]! : unique;
}
