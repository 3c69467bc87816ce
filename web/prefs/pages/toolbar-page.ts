// The editing toolbar's settings page: the profile being edited (default or outline), the
// exclusive row switches, the appearance tab and one item list per enabled row.
import { pairText } from '../../i18n/texts';
import type { Preferences } from '../preferences';
import {
  defaultRowItems, setToolbarRow, TOOLBAR_ROWS,
  type SubmenuItem, type ToolbarItem, type ToolbarProfile, type ToolbarProfileKind, type ToolbarRowName,
} from '../toolbar-profiles';
import { moveToolbarItem, type ItemPath } from '../toolbar-moves';
import { commandPicker, type PickableCommand } from './command-picker';
import { iconChooser } from './icon-chooser';
import { el } from '../../ui/dom';

export const TOOLBAR_PROFILE_KEY = 'velk.toolbarProfile';
export const TOOLBAR_SETTINGS_TAB_KEY = 'velk.toolbarSettingsTab';
export const TOOLBAR_POSITION_RESET_EVENT = 'velk:toolbar-position-reset';

const ROW_LABELS: Record<ToolbarRowName, [string, string]> = { top: ['顶部', 'Top'], fixed: ['底部', 'Bottom'], following: ['浮动', 'Floating'] };
const rowLabel = (row: ToolbarRowName) => pairText(...ROW_LABELS[row]);

export interface ToolbarPageHost {
  document: Document;
  prefs: Pick<Preferences, 'toolbar' | 'toolbarMobile' | 'toolbarOutline' | 'toolbarOutlineMobile'>;
  phone: boolean;
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  savePrefs(): void;
  reloadToolbars(): void;
  /** Core and plugin commands for the "Add command…" picker. */
  commands(): PickableCommand[];
  title(id: string): string;
  announce(event: string, detail: unknown): void;
  /** Every icon name offered besides the program's own (default: the whole Lucide set). */
  lucideNames?(): Promise<string[]>;
}

export function storedProfileKind(storage: Pick<Storage, 'getItem'> | null): ToolbarProfileKind {
  try {
    return storage?.getItem(TOOLBAR_PROFILE_KEY) === 'outline' ? 'outline' : 'default';
  } catch {
    return 'default';
  }
}

type Tab = 'appearance' | ToolbarRowName;

/** The stored tab when it can be shown, else the appearance tab. */
export function shownTab(stored: string | null, profile: ToolbarProfile): Tab {
  return stored === 'top' || stored === 'fixed' || stored === 'following' ? (profile[stored].enabled ? stored : 'appearance') : 'appearance';
}

function small(doc: Document, label: string, title: string, run: () => void): HTMLButtonElement {
  const b = el(doc, 'button', 'toolbar-item-action', label);
  b.type = 'button';
  b.title = title;
  b.setAttribute('aria-label', title);
  b.addEventListener('click', run);
  return b;
}

function select<T extends string>(doc: Document, className: string, options: [T, string][], value: T, onChange: (value: T) => void): HTMLSelectElement {
  const s = el(doc, 'select', className);
  for (const [v, label] of options) {
    const o = el(doc, 'option', undefined, label);
    o.value = v;
    o.selected = v === value;
    s.append(o);
  }
  s.addEventListener('change', () => onChange(s.value as T));
  return s;
}

export class ToolbarSettingsPage {
  readonly root: HTMLElement;
  private picking: ToolbarRowName | null = null;

  constructor(private readonly host: ToolbarPageHost) {
    this.root = el(host.document, 'div', 'toolbar-settings');
    this.draw();
  }

  get kind(): ToolbarProfileKind {
    return storedProfileKind(this.host.storage);
  }

  profile(): ToolbarProfile {
    const { prefs, phone } = this.host;
    if (this.kind === 'outline') return phone ? prefs.toolbarOutlineMobile : prefs.toolbarOutline;
    return phone ? prefs.toolbarMobile : prefs.toolbar;
  }

  private get tab(): Tab {
    let stored: string | null = null;
    try {
      stored = this.host.storage?.getItem(TOOLBAR_SETTINGS_TAB_KEY) ?? null;
    } catch {
      // unreadable storage shows the first tab
    }
    return shownTab(stored, this.profile());
  }

  private set tab(tab: Tab) {
    try {
      this.host.storage?.setItem(TOOLBAR_SETTINGS_TAB_KEY, tab);
    } catch {
      // the choice is only kept for the next visit
    }
  }

  /** Saves, reloads the toolbars and redraws the page. */
  private changed(): void {
    this.host.savePrefs();
    this.host.reloadToolbars();
    this.draw();
  }

  draw(): void {
    const doc = this.host.document;
    const profile = this.profile();
    const kinds = el(doc, 'div', 'toolbar-profile-switch segment');
    for (const [kind, zh, en] of [['default', '默认', 'Default'], ['outline', '大纲', 'Outline']] as const) {
      const b = el(doc, 'button', this.kind === kind ? 'active' : '', pairText(zh, en));
      b.type = 'button';
      b.dataset.kind = kind;
      b.addEventListener('click', () => {
        try {
          this.host.storage?.setItem(TOOLBAR_PROFILE_KEY, kind);
        } catch {
          // stays on the current profile
        }
        this.draw();
      });
      kinds.append(b);
    }
    const switches = el(doc, 'div', 'toolbar-row-switches');
    switches.append(el(doc, 'strong', undefined, pairText('工具栏开关', 'Toolbar')));
    for (const row of TOOLBAR_ROWS) {
      const label = el(doc, 'label', 'toolbar-row-switch');
      const box = el(doc, 'input');
      box.type = 'checkbox';
      box.dataset.row = row;
      box.checked = profile[row].enabled;
      box.addEventListener('change', () => {
        setToolbarRow(profile, row, box.checked);
        this.changed();
      });
      label.append(box, doc.createTextNode(rowLabel(row)));
      switches.append(label);
    }
    switches.append(el(doc, 'p', 'pref-note', pairText('只有开启的位置才显示设置 tab。', 'Only enabled positions get a settings tab.')));
    const tab = this.tab;
    const tabs = el(doc, 'div', 'toolbar-settings-tabs segment');
    const tabList: Tab[] = ['appearance', ...TOOLBAR_ROWS.filter((row) => profile[row].enabled)];
    for (const t of tabList) {
      const b = el(doc, 'button', t === tab ? 'active' : '', t === 'appearance' ? pairText('外观', 'Appearance') : rowLabel(t));
      b.type = 'button';
      b.dataset.tab = t;
      b.addEventListener('click', () => {
        this.tab = t;
        this.draw();
      });
      tabs.append(b);
    }
    const body = tab === 'appearance' ? this.appearance(profile) : this.items(profile, tab);
    this.root.replaceChildren(kinds, switches, tabs, body);
  }

  private appearance(profile: ToolbarProfile): HTMLElement {
    const doc = this.host.document;
    const box = el(doc, 'div', 'toolbar-appearance');
    const size = el(doc, 'input', 'toolbar-icon-size');
    size.type = 'number';
    size.min = '14';
    size.max = '28';
    size.value = String(profile.iconSize);
    size.addEventListener('change', () => {
      const value = Number(size.value);
      if (!Number.isFinite(value)) return;
      profile.iconSize = Math.min(28, Math.max(14, Math.round(value)));
      this.changed();
    });
    const color = el(doc, 'input', 'toolbar-background');
    color.type = 'color';
    color.value = /^#[0-9a-f]{6}$/i.test(profile.background) ? profile.background : '#ffffff';
    color.addEventListener('change', () => {
      profile.background = color.value;
      this.changed();
    });
    const reset = el(doc, 'button', 'toolbar-background-reset', pairText('恢复默认背景（跟随主题）', 'Reset to theme background'));
    reset.type = 'button';
    reset.disabled = !profile.background;
    reset.addEventListener('click', () => {
      profile.background = '';
      this.changed();
    });
    const line = (label: string, ...controls: HTMLElement[]) => {
      const row = el(doc, 'div', 'pref-row');
      row.append(el(doc, 'span', 'pref-label', label), ...controls);
      return row;
    };
    box.append(line(pairText('图标尺寸 (px)', 'Icon size (px)'), size), line(pairText('背景色', 'Background'), color, reset));
    if (profile.top.enabled) {
      box.append(line(pairText('布局方式', 'Layout'), select(doc, 'toolbar-layout', [
        ['full', pairText('全宽布局', 'Full width')], ['left', pairText('靠左布局', 'Left aligned')], ['center', pairText('居中布局', 'Centered')],
      ], profile.layout, (value) => {
        profile.layout = value;
        this.changed();
      })));
    }
    if (profile.fixed.enabled) {
      box.append(line(pairText('底部工具栏样式', 'Bottom bar style'), select(doc, 'toolbar-fixed-style', [
        ['formatbar', pairText('胶囊', 'Pill')], ['standard', pairText('标准', 'Standard')],
      ], profile.fixedStyle, (value) => {
        profile.fixedStyle = value;
        this.changed();
      })));
    }
    return box;
  }

  private items(profile: ToolbarProfile, row: ToolbarRowName): HTMLElement {
    const doc = this.host.document;
    const box = el(doc, 'div', 'toolbar-items');
    box.dataset.row = row;
    const list = el(doc, 'ul', 'toolbar-item-list');
    this.drawItems(list, profile, row, profile[row].items, null, []);
    const add = el(doc, 'div', 'toolbar-add');
    add.append(
      small(doc, pairText('添加命令…', 'Add command…'), pairText('添加命令…', 'Add command…'), () => {
        this.picking = row;
        this.draw();
      }),
      small(doc, pairText('添加分隔线', 'Add separator'), pairText('添加分隔线', 'Add separator'), () => {
        profile[row].items.push({ type: 'separator' });
        this.changed();
      }),
      small(doc, pairText('添加子菜单', 'Add submenu'), pairText('添加子菜单', 'Add submenu'), () => {
        profile[row].items.push({ type: 'submenu-item', submenu: { type: 'submenu', name: pairText('新菜单', 'New menu'), items: [] } });
        this.changed();
      }),
      small(doc, pairText('恢复当前工具栏的默认条目', "Reset this toolbar's default items"), pairText('恢复当前工具栏的默认条目', "Reset this toolbar's default items"), () => {
        profile[row].items = defaultRowItems(row, this.host.phone, this.kind);
        if (row === 'top') profile.layout = 'full';
        this.host.announce(TOOLBAR_POSITION_RESET_EVENT, row);
        this.changed();
      }),
    );
    box.append(list, add);
    if (this.picking === row) {
      box.append(commandPicker(doc, pairText('添加命令…', 'Add command…'), this.host.commands(), (id) => {
        this.picking = null;
        profile[row].items.push({ type: 'command', id });
        this.changed();
      }, () => {
        this.picking = null;
        this.draw();
      }));
    }
    return box;
  }

  private label(item: ToolbarItem): string {
    switch (item.type) {
      case 'separator': return pairText('— 分隔线 —', '— Separator —');
      case 'command': return this.host.title(item.id) || item.id;
      case 'custom': return item.command.name;
      default: return item.submenu.name;
    }
  }

  /** One line per item, submenus with their items below them. */
  private drawItems(list: HTMLElement, profile: ToolbarProfile, row: ToolbarRowName, items: ToolbarItem[], parent: { items: ToolbarItem[]; index: number } | null, at: number[]): void {
    const doc = this.host.document;
    items.forEach((item, index) => {
      const line = el(doc, 'li', `toolbar-item toolbar-item-${item.type}`);
      line.dataset.index = String(index);
      const path: ItemPath = { row, indices: [...at, index] };
      this.dragTarget(line, profile, path, 'before');
      line.draggable = true;
      line.addEventListener('dragstart', (event) => {
        event.stopPropagation();
        this.dragging = path;
        event.dataTransfer?.setData('text/plain', item.type);
      });
      if (item.type === 'command') line.dataset.id = item.id;
      const name = el(doc, 'span', 'toolbar-item-label', this.label(item));
      const tools: HTMLElement[] = [];
      if (item.type === 'submenu-item') tools.push(...this.submenuTools(item));
      if (item.type !== 'separator') {
        tools.push(small(doc, '◇', pairText('更换图标', 'Change icon'), () => {
          this.choosingIcon = this.choosingIcon === item ? null : item;
          this.draw();
        }));
      }
      if (item.type !== 'separator') {
        const pin: 'none' | 'left' | 'right' = item.pinnedRight ? 'right' : item.pinned ? 'left' : 'none';
        tools.push(select(doc, 'toolbar-item-pin', [
          ['none', pairText('不固定', 'Not pinned')], ['left', pairText('固定在左侧', 'Pin left')], ['right', pairText('固定在右侧', 'Pin right')],
        ], pin, (value) => {
          delete item.pinned;
          delete item.pinnedRight;
          if (value === 'left') item.pinned = true;
          if (value === 'right') item.pinnedRight = true;
          this.changed();
        }));
      }
      tools.push(
        small(doc, '↑', pairText('上移', 'Move up'), () => this.swap(items, index, index - 1)),
        small(doc, '↓', pairText('下移', 'Move down'), () => this.swap(items, index, index + 1)),
      );
      if (parent) {
        tools.push(small(doc, '⇤', pairText('移出子菜单', 'Move out of submenu'), () => {
          items.splice(index, 1);
          parent.items.splice(parent.index + 1, 0, item);
          this.changed();
        }));
      }
      const others = TOOLBAR_ROWS.filter((r) => r !== row);
      tools.push(select(doc, 'toolbar-item-move', [['', pairText('移到…', 'Move to…')], ...others.map((r): [string, string] => [r, rowLabel(r)])], '', (target) => {
        if (!target) return;
        items.splice(index, 1);
        profile[target as ToolbarRowName].items.push(item);
        this.changed();
      }));
      tools.push(small(doc, '×', pairText('移除', 'Remove'), () => {
        items.splice(index, 1);
        this.changed();
      }));
      line.append(name, ...tools);
      if (this.choosingIcon === item) line.append(this.iconChooserFor(item));
      list.append(line);
      if (item.type === 'submenu-item') {
        const sub = el(doc, 'ul', 'toolbar-item-list toolbar-submenu-items');
        this.dragTarget(sub, profile, path, 'into');
        this.drawItems(sub, profile, row, item.submenu.items, { items, index }, [...at, index]);
        line.append(sub);
      }
    });
  }

  /** The item whose icon is being chosen. */
  private choosingIcon: ToolbarItem | null = null;

  private iconChooserFor(item: ToolbarItem): HTMLElement {
    return iconChooser(this.host.document, (name) => {
      this.choosingIcon = null;
      setItemIcon(item, name);
      this.changed();
    }, () => {
      this.choosingIcon = null;
      this.draw();
    }, this.host.lucideNames);
  }

  /** The item being dragged. */
  private dragging: ItemPath | null = null;

  /** Dropping on a line puts the dragged item in front of it; on a submenu's list, at its end. */
  private dragTarget(node: HTMLElement, profile: ToolbarProfile, path: ItemPath, mode: 'before' | 'into'): void {
    node.addEventListener('dragover', (event) => {
      if (!this.dragging) return;
      event.preventDefault();
      event.stopPropagation();
    });
    node.addEventListener('drop', (event) => {
      event.preventDefault();
      event.stopPropagation();
      const from = this.dragging;
      this.dragging = null;
      if (from && moveToolbarItem(profile, from, path, mode)) this.changed();
    });
  }

  private submenuTools(item: SubmenuItem): HTMLElement[] {
    const doc = this.host.document;
    const name = el(doc, 'input', 'toolbar-submenu-name');
    name.value = item.submenu.name;
    name.addEventListener('change', () => {
      const value = name.value.trim();
      if (!value) {
        name.value = item.submenu.name;
        return;
      }
      item.submenu.name = value;
      this.changed();
    });
    const kind = select(doc, 'toolbar-submenu-type', [['submenu', pairText('列表', 'List')], ['row', pairText('按钮', 'Buttons')]], item.submenu.type, (value) => {
      item.submenu.type = value;
      this.changed();
    });
    return [name, kind];
  }

  private swap(items: ToolbarItem[], a: number, b: number): void {
    if (b < 0 || b >= items.length) return;
    [items[a], items[b]] = [items[b]!, items[a]!];
    this.changed();
  }
}

/** Sets (or, with null, removes) the icon an item shows. */
export function setItemIcon(item: ToolbarItem, name: string | null): void {
  const holder = item.type === 'command' ? item : item.type === 'submenu-item' ? item.submenu : item.type === 'custom' ? item.command : null;
  if (!holder) return;
  if (name) holder.icon = name;
  else delete holder.icon;
}
