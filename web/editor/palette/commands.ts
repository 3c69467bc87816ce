// The palette's uses: the command palette, quick open and plugins' quick picks.

import { pairText, shortcutLabel, type TextPair } from '../../i18n/texts';
import type { CommandRegistry } from '../../commands';
import { COMMAND_PINYIN } from './command-pinyin';
import { openPalette, type PaletteHandle } from './palette';
import { readIdList, recordRecent, RECENT_KEY, type PaletteItem, type PalettePinyin } from './ranking';

/** Group names by the prefix of a command id. */
const GROUPS: Readonly<Record<string, TextPair>> = {
  file: { zh: '文件', en: 'File' },
  export: { zh: '导出', en: 'Export' },
  edit: { zh: '编辑', en: 'Edit' },
  para: { zh: '段落', en: 'Paragraph' },
  fmt: { zh: '格式', en: 'Format' },
  view: { zh: '视图', en: 'View' },
  theme: { zh: '主题', en: 'Themes' },
  app: { zh: 'Velk', en: 'Velk' },
  help: { zh: '帮助', en: 'Help' },
  nav: { zh: '导航', en: 'Navigation' },
  workspace: { zh: '工作区', en: 'Workspace' },
  // Prefixes of the other subsystems' commands.
  format: { zh: '格式', en: 'Format' },
  list: { zh: '列表', en: 'List' },
  outline: { zh: '大纲', en: 'Outline' },
  table: { zh: '表格', en: 'Table' },
  task: { zh: '任务', en: 'Task' },
  image: { zh: '图片', en: 'Image' },
  doc: { zh: '文档', en: 'Document' },
  gallery: { zh: '图库', en: 'Gallery' },
  inbox: { zh: '收集箱', en: 'Inbox' },
};

/** Commands the palette never lists: menu expansions and the palette itself. */
const HIDDEN = new Set(['theme.list', 'file.recent', 'view.commandPalette']);
const RECENT_SHOWN = 5;

export function commandPinyin(id: string): PalettePinyin | undefined {
  const entry = Object.hasOwn(COMMAND_PINYIN, id) ? COMMAND_PINYIN[id] : undefined;
  return entry ? { full: entry[0], initials: entry[1] } : undefined;
}

export interface PaletteTheme {
  id: string;
  name: string;
  nameEn?: string;
}

export interface CommandPaletteHost {
  registry: CommandRegistry;
  mobile: boolean;
  apple?: boolean;
  themes?(): { list: readonly PaletteTheme[]; current: string };
  setTheme?(id: string): void;
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
  doc?: Document;
}

export interface PickedCommand {
  id: string;
  label: string;
}

function groupName(id: string, english = false): string {
  const prefix = id.split('.')[0] ?? '';
  const named = prefix.charAt(0).toUpperCase() + prefix.slice(1);
  const pair = Object.hasOwn(GROUPS, prefix) ? GROUPS[prefix]! : { zh: named, en: named };
  return english ? pair.en : pairText(pair);
}

/** The command palette's rows: registered commands, plugin commands, and (outside pick mode) one row per theme. */
export function commandPaletteItems(host: CommandPaletteHost, onPick?: (picked: PickedCommand) => void): PaletteItem[] {
  const { registry } = host;
  const recents = readIdList(RECENT_KEY, host.storage).slice(0, RECENT_SHOWN);
  const recentDetail = pairText('最近使用', 'Recent');
  const items: PaletteItem[] = [];
  const choose = (id: string, label: string) => () => {
    if (onPick) {
      onPick({ id, label });
      return;
    }
    recordRecent(id, host.storage);
    registry.run(id);
  };
  const withRecent = (item: PaletteItem, id: string): PaletteItem => {
    const recent = recents.indexOf(id);
    return recent < 0 ? item : { ...item, detail: recentDetail, priority: recent };
  };
  for (const record of registry.commands()) {
    if (HIDDEN.has(record.id) || record.visible?.() === false || record.enabled?.() === false) continue;
    const checked = record.checked?.() === true ? ' ✓' : '';
    const label = `${groupName(record.id)}: ${registry.title(record.id)}${checked}`;
    items.push(withRecent({
      id: record.id,
      label,
      search: `${groupName(record.id, true)}: ${record.label} ${record.id}`,
      pinyin: commandPinyin(record.id),
      hint: !host.mobile && record.key ? shortcutLabel(record.key, host.apple) : undefined,
      run: choose(record.id, label),
    }, record.id));
  }
  for (const command of registry.pluginCommands()) {
    if (!command.callback || registry.has(command.id)) continue;
    items.push(withRecent({
      id: command.id,
      label: command.name,
      search: `${command.name} ${command.id}`,
      hint: !host.mobile && command.hotkey ? shortcutLabel(command.hotkey, host.apple) : undefined,
      run: choose(command.id, command.name),
    }, command.id));
  }
  if (onPick || !host.themes) return items;
  const { list, current } = host.themes();
  const group = groupName('theme.');
  for (const theme of list) {
    items.push({
      label: `${group}: ${pairText(theme.name, theme.nameEn ?? theme.name)}${theme.id === current ? ' ✓' : ''}`,
      search: `Themes: ${theme.name} ${theme.nameEn ?? ''} ${theme.id}`,
      run: () => host.setTheme?.(theme.id),
    });
  }
  return items;
}

/** Opens the command palette; with `onPick` the chosen command is handed back instead of run. */
export function openCommandPalette(host: CommandPaletteHost, options: { onPick?: (picked: PickedCommand) => void } = {}): PaletteHandle {
  const { onPick } = options;
  const quickOpenKey = host.registry.get('file.quickOpen')?.key ?? '';
  const footer = onPick
    ? pairText('选中要绑定到按钮的命令', 'Pick the command to bind to the button')
    : host.mobile
      ? pairText('输入命令；点图钉或长按命令可置顶', 'Type a command; tap the pin or long-press to pin it')
      : pairText(
        `输入命令；${shortcutLabel(quickOpenKey, host.apple)} 快速打开文件；点图钉或右键命令可置顶`,
        `Type a command; ${shortcutLabel(quickOpenKey, host.apple)} opens a file; click the pin or right-click to pin it`,
      );
  const placeholder = onPick ? pairText('搜索命令', 'Search commands') : pairText('输入命令', 'Type a command');
  return openPalette(placeholder, () => commandPaletteItems(host, onPick), { footer, storage: host.storage, doc: host.doc });
}

export interface QuickPickItem {
  label: string;
  detail?: string;
  hint?: string;
  icon?: string;
}

export interface QuickPickOptions<T extends QuickPickItem> {
  placeholder?: string;
  items: readonly T[] | ((query: string, info: { rawQuery: string }) => readonly T[] | Promise<readonly T[]>);
  initialQuery?: string;
  emptyText?: string;
  onPick?: (item: T, query: string, info: { rawQuery: string }) => unknown;
  onCancel?: () => void;
  onKeydown?: (event: KeyboardEvent, rawQuery: string) => boolean | void;
  doc?: Document;
}

/** The SDK's quick pick: a palette over plugin items; `onCancel` runs at most once, never after a pick or `close`. */
export function quickPick<T extends QuickPickItem>(options: QuickPickOptions<T>): PaletteHandle {
  let settled = false;
  const toItem = (item: T): PaletteItem => ({
    label: String(item.label ?? ''),
    detail: item.detail,
    hint: item.hint,
    icon: item.icon,
    run: (query, rawQuery) => {
      settled = true;
      return options.onPick?.(item, query, { rawQuery });
    },
  });
  const { items } = options;
  const provider = typeof items === 'function'
    ? async (query: string, rawQuery: string) => (await items(query, { rawQuery })).map(toItem)
    : undefined;
  const handle = openPalette(options.placeholder ?? pairText('选择…', 'Select…'), () => (Array.isArray(items) ? items.map(toItem) : []), {
    initial: options.initialQuery,
    emptyText: options.emptyText,
    onKeydown: options.onKeydown,
    onQuery: provider,
    onCancel: () => {
      if (settled) return;
      settled = true;
      options.onCancel?.();
    },
    doc: options.doc,
  });
  return {
    close: () => {
      settled = true;
      handle.close();
    },
    setValue: (value) => handle.setValue(value),
    getRawValue: () => handle.getRawValue(),
  };
}
