// One toolbar row (a pane's top row, the fixed row or the following row):
// pinned groups, buttons that never take the focus, the "⋯" overflow menu,
// submenus, read-only gating and the checked state of each command.

import type { ToolbarItem } from '../../prefs';
import { uiText } from '../../i18n/texts';
import type { MenuItem } from '../../ui/menu';
import { hasIcon, icon, loadLucideIcon } from '../../ui/icons';
import { commandIcon } from './icons';
import { overflowCut, passesReadOnly, rowGroups } from './rules';
import { closeTooltips } from '../../ui/tooltip';

export interface ToolbarCommands {
  title(id: string): string;
  /** The command's effective key, for tooltips (none on mobile). */
  key(id: string): string | undefined;
  hidden(id: string): boolean;
  enabled(id: string): boolean;
  checked(id: string): boolean;
  run(id: string): void;
  runCustom(command: Record<string, unknown>): void;
  openMenu(items: MenuItem[], anchor: Element, options?: { className?: string }): void;
  readOnly(): boolean;
  /** Phones and tablets: the Insert submenu also offers the command palette. */
  mobile?: boolean;
  /** Width of an element in pixels (tests measure without layout). */
  measure?(element: HTMLElement): number;
}

interface Rendered {
  item: ToolbarItem;
  element: HTMLElement;
}

const FORMAT_EXCLUDED = new Set(['fmt.plain', 'fmt.clear']);
/** Checked in every plain paragraph: it would keep the Heading submenu pressed all the time. */
const RESTING_STATES = new Set(['para.paragraph']);
const MORE_WIDTH = 28;

function commandIds(items: readonly ToolbarItem[]): string[] {
  return items.flatMap((item) =>
    item.type === 'command' ? [item.id] : item.type === 'submenu-item' ? commandIds(item.submenu.items) : []);
}

export class ToolbarRowView {
  readonly element: HTMLElement;
  private readonly left: HTMLElement;
  private readonly main: HTMLElement;
  private readonly right: HTMLElement;
  private readonly more: HTMLButtonElement;
  private rendered: Rendered[] = [];
  private middle: Rendered[] = [];
  private hiddenFrom = -1;

  constructor(doc: Document, readonly place: string, private readonly commands: ToolbarCommands) {
    this.element = doc.createElement('div');
    this.element.className = `toolbar-row toolbar-${place}`;
    this.element.setAttribute('role', 'toolbar');
    this.left = this.group(doc, 'toolbar-pinned toolbar-pinned-left');
    this.main = this.group(doc, 'toolbar-main');
    this.right = this.group(doc, 'toolbar-pinned toolbar-pinned-right');
    const more = uiText('toolbar.more', 'More');
    this.more = this.button(doc, '⋯', more);
    this.more.classList.add('toolbar-more');
    this.more.hidden = true;
    this.more.addEventListener('click', () => this.openMore());
    this.element.append(this.left, this.main, this.more, this.right);
  }

  private group(doc: Document, className: string): HTMLElement {
    const node = doc.createElement('div');
    node.className = className;
    return node;
  }

  private button(doc: Document, text: string, title: string): HTMLButtonElement {
    const node = doc.createElement('button');
    node.type = 'button';
    node.className = 'toolbar-button';
    node.title = title;
    node.setAttribute('aria-label', title);
    node.textContent = text;
    // Buttons leave the focus in the editor.
    node.addEventListener('pointerdown', (event) => event.preventDefault());
    node.addEventListener('mousedown', (event) => event.preventDefault());
    return node;
  }

  private tooltip(id: string): string {
    const key = this.commands.key(id);
    const title = this.commands.title(id);
    return key ? `${title} (${key})` : title;
  }

  private face(node: HTMLElement, iconName: string | undefined, title: string): void {
    node.replaceChildren();
    if (iconName) {
      node.append(icon(iconName, 18));
      // An icon picked from the whole Lucide set is loaded on first use.
      if (!hasIcon(iconName)) void loadLucideIcon(iconName).then((ok) => ok && node.replaceChildren(icon(iconName, 18)));
    }
    else {
      const text = node.ownerDocument.createElement('span');
      text.className = 'toolbar-text';
      text.textContent = Array.from(title).slice(0, 2).join('');
      node.append(text);
    }
  }

  private renderItem(item: ToolbarItem): HTMLElement {
    const doc = this.element.ownerDocument;
    if (item.type === 'separator') {
      const node = doc.createElement('span');
      node.className = 'toolbar-separator';
      return node;
    }
    if (item.type === 'command') {
      const node = this.button(doc, '', this.tooltip(item.id));
      node.dataset.command = item.id;
      this.face(node, item.icon ?? commandIcon(item.id), this.commands.title(item.id));
      node.addEventListener('click', () => {
        this.commands.run(item.id);
        this.updateState();
      });
      return node;
    }
    if (item.type === 'custom') {
      const name = String(item.command.name);
      const node = this.button(doc, '', name);
      node.classList.add('toolbar-custom');
      node.dataset.command = item.command.id;
      this.face(node, typeof item.command.icon === 'string' ? item.command.icon || undefined : undefined, name);
      node.addEventListener('click', () => {
        this.commands.runCustom(item.command);
        this.updateState();
      });
      return node;
    }
    const node = this.button(doc, '', item.submenu.name);
    node.classList.add('toolbar-submenu');
    this.face(node, item.submenu.icon, item.submenu.name);
    node.addEventListener('click', () => {
      const items = this.submenuItems(item.submenu.name, item.submenu.items);
      if (item.submenu.type === 'row') this.openFloatingRow(items, node);
      else this.commands.openMenu(this.menuItems(items), node, { className: 'toolbar-menu' });
    });
    return node;
  }

  /** A submenu's items; on mobile an Insert submenu ends with the command palette. */
  private submenuItems(name: string, items: readonly ToolbarItem[]): readonly ToolbarItem[] {
    const insert = name === '插入' || name === 'Insert';
    if (!this.commands.mobile || !insert || commandIds(items).includes('view.commandPalette')) return items;
    return [...items, { type: 'command', id: 'view.commandPalette' }];
  }

  /** Items as menu entries (for submenus and the More menu). */
  menuItems(items: readonly ToolbarItem[]): MenuItem[] {
    const readOnly = this.commands.readOnly();
    const out: MenuItem[] = [];
    for (const item of items) {
      if (item.type === 'separator') out.push({ separator: true });
      else if (item.type === 'command') {
        if (this.commands.hidden(item.id)) continue;
        out.push({
          label: this.commands.title(item.id),
          icon: item.icon ?? commandIcon(item.id),
          shortcut: this.commands.key(item.id),
          checked: this.commands.checked(item.id),
          disabled: !this.commands.enabled(item.id) || (readOnly && !passesReadOnly(item)),
          run: () => {
            this.commands.run(item.id);
            this.updateState();
          },
        });
      } else if (item.type === 'custom') {
        out.push({ label: String(item.command.name), disabled: readOnly, run: () => this.commands.runCustom(item.command) });
      } else {
        out.push({ label: item.submenu.name, disabled: readOnly && !passesReadOnly(item), submenu: () => this.menuItems(item.submenu.items) });
      }
    }
    return out;
  }

  render(items: readonly ToolbarItem[]): void {
    const groups = rowGroups(items, (id) => this.commands.hidden(id));
    const build = (list: ToolbarItem[], into: HTMLElement): Rendered[] => {
      const made = list.map((item) => ({ item, element: this.renderItem(item) }));
      into.replaceChildren(...made.map((r) => r.element));
      return made;
    };
    const left = build(groups.left, this.left);
    this.middle = build(groups.middle, this.main);
    const right = build(groups.right, this.right);
    this.rendered = [...left, ...this.middle, ...right];
    this.updateState();
    this.relayout();
  }

  /** Checked and disabled states of every button. */
  updateState(): void {
    const readOnly = this.commands.readOnly();
    for (const { item, element } of this.rendered) {
      if (item.type === 'separator') continue;
      const button = element as HTMLButtonElement;
      button.disabled = (readOnly && !passesReadOnly(item)) || (item.type === 'command' && !this.commands.enabled(item.id));
      if (item.type === 'command') {
        const checked = this.commands.checked(item.id);
        button.classList.toggle('active', checked);
        button.setAttribute('aria-pressed', String(checked));
      } else if (item.type === 'submenu-item') {
        const ids = commandIds(item.submenu.items);
        button.classList.toggle('active', ids.some((id) => !RESTING_STATES.has(id) && this.commands.checked(id)));
        const format = ids.find((id) => id.startsWith('fmt.') && !FORMAT_EXCLUDED.has(id) && this.commands.checked(id));
        const title = format ? `${item.submenu.name} · ${this.commands.title(format)}` : item.submenu.name;
        button.title = title;
        button.setAttribute('aria-label', title);
        this.face(button, format ? commandIcon(format) ?? item.submenu.icon : item.submenu.icon, format ? this.commands.title(format) : item.submenu.name);
      }
    }
  }

  /** Hides the items that do not fit behind "⋯" (unless the row wraps or scrolls). */
  relayout(): void {
    for (const { element } of this.middle) element.hidden = false;
    this.more.hidden = true;
    this.hiddenFrom = -1;
    const classes = this.element.classList;
    const free = classes.contains('toolbar-wrap') || (classes.contains('toolbar-scrollable') && !classes.contains('toolbar-force-collapse'));
    if (!free && this.middle.length) {
      const measure = this.commands.measure ?? ((el: HTMLElement) => el.getBoundingClientRect().width);
      const widths = this.middle.map((r) => measure(r.element));
      const separators = this.middle.map((r) => r.item.type === 'separator');
      this.hiddenFrom = overflowCut(widths, separators, measure(this.main), measure(this.more) || MORE_WIDTH);
    }
    if (this.hiddenFrom >= 0) this.middle.slice(this.hiddenFrom).forEach((r) => (r.element.hidden = true));
    this.more.hidden = this.hiddenFrom < 0;
  }

  /** A row of buttons under `anchor`, as wide as its content and kept inside the window; Escape or a press outside closes it. */
  private openFloatingRow(items: readonly ToolbarItem[], anchor: HTMLElement): void {
    const doc = this.element.ownerDocument;
    doc.querySelector('.toolbar-floating-row')?.remove();
    const host = doc.createElement('div');
    host.className = 'toolbar-floating-row';
    const row = new ToolbarRowView(doc, 'floating', this.commands);
    host.append(row.element);
    closeTooltips(doc);
    doc.body.append(host);
    row.render(items);
    const win = doc.defaultView;
    const box = anchor.getBoundingClientRect();
    const width = host.getBoundingClientRect().width;
    const maxLeft = (win?.innerWidth ?? width) - width - 4;
    host.style.left = `${Math.max(4, Math.min(box.left, maxLeft))}px`;
    host.style.top = `${box.bottom + 4}px`;
    const close = () => {
      host.remove();
      doc.removeEventListener('keydown', onKey, true);
      doc.removeEventListener('pointerdown', onPress, true);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    const onPress = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !host.contains(event.target)) close();
    };
    doc.addEventListener('keydown', onKey, true);
    doc.addEventListener('pointerdown', onPress, true);
  }

  private openMore(): void {
    if (this.hiddenFrom < 0) return;
    const hidden = this.middle.slice(this.hiddenFrom).map((r) => r.item);
    this.commands.openMenu(this.menuItems(hidden), this.more, { className: 'toolbar-menu' });
  }
}
