// Popup menus (one tree open at a time) and the bottom action sheet used on phones.
import { shortcutLabel } from '../i18n/texts';
import { icon } from './icons';
import { closeTooltips } from './tooltip';

export interface MenuItem {
  label?: string;
  icon?: string;
  shortcut?: string;
  checked?: boolean;
  disabled?: boolean;
  danger?: boolean;
  badge?: string;
  separator?: boolean;
  submenu?: MenuItem[] | (() => MenuItem[]);
  /** Builds an element shown beside the item, like a submenu. */
  flyout?: () => HTMLElement;
  /** Icon-only button gathered into the rows at the top of the menu. */
  quick?: boolean;
  /** Which quick row the button joins (rows in order of first use; one row when unset). */
  quickRow?: number;
  /** A colour shown as a small swatch before the label. */
  swatch?: string;
  labelHint?: string;
  trailing?: string | Node;
  run?: () => void;
}

export type MenuAnchor = Element | { x: number; y: number };

export interface MenuOptions {
  className?: string;
  align?: 'left' | 'right';
  onClose?: () => void;
  hideShortcuts?: boolean;
}

export interface MenuHandle {
  close(): void;
  readonly element: HTMLElement | null;
}

const REOPEN_GUARD_MS = 400;
const EDGE = 4;

/** Keeps a box of size w×h at (x, y) inside the viewport. */
export function clampPosition(
  x: number,
  y: number,
  w: number,
  h: number,
  viewW: number,
  viewH: number,
): { x: number; y: number } {
  return {
    x: Math.max(EDGE, Math.min(x, viewW - w - EDGE)),
    y: Math.max(EDGE, Math.min(y, viewH - h - EDGE)),
  };
}

interface OpenMenu {
  anchor: MenuAnchor;
  root: HTMLElement;
  levels: HTMLElement[];
  options: MenuOptions;
  cleanup: () => void;
}

export class MenuService {
  private current: OpenMenu | null = null;
  private lastAnchor: MenuAnchor | null = null;
  private lastClosedAt = -Infinity;

  constructor(
    private readonly doc: Document = document,
    private readonly now: () => number = () => Date.now(),
  ) {}

  get isOpen(): boolean {
    return this.current !== null;
  }

  open(items: MenuItem[], anchor: MenuAnchor, options: MenuOptions = {}): MenuHandle {
    const sameAnchor = anchor instanceof Element && anchor === this.lastAnchor;
    if (this.current) {
      const wasSame = this.current.anchor === anchor && anchor instanceof Element;
      this.close();
      if (wasSame) return { close: () => {}, element: null };
    } else if (sameAnchor && this.now() - this.lastClosedAt < REOPEN_GUARD_MS) {
      // The press on the anchor already closed this menu: the click only closes it.
      return { close: () => {}, element: null };
    }
    const root = this.buildLevel(items, options);
    root.classList.add('menu-root');
    if (options.className) root.classList.add(...options.className.split(/\s+/).filter(Boolean));
    this.doc.body.append(root);
    closeTooltips(this.doc);
    this.place(root, anchor, options.align ?? 'left');

    const win = this.doc.defaultView;
    const onPointer = (event: Event) => {
      const target = event.target;
      if (target instanceof Node && this.current?.levels.some((level) => level.contains(target))) return;
      this.close();
    };
    const onKey = (event: KeyboardEvent) => this.onKey(event);
    const onBlurOrResize = () => this.close();
    this.doc.addEventListener('pointerdown', onPointer, true);
    this.doc.addEventListener('keydown', onKey, true);
    win?.addEventListener('blur', onBlurOrResize);
    win?.addEventListener('resize', onBlurOrResize);
    const cleanup = () => {
      this.doc.removeEventListener('pointerdown', onPointer, true);
      this.doc.removeEventListener('keydown', onKey, true);
      win?.removeEventListener('blur', onBlurOrResize);
      win?.removeEventListener('resize', onBlurOrResize);
    };
    this.current = { anchor, root, levels: [root], options, cleanup };
    this.lastAnchor = anchor;
    const menu = this.current;
    return {
      close: () => {
        if (this.current === menu) this.close();
      },
      element: root,
    };
  }

  close(): void {
    const menu = this.current;
    if (!menu) return;
    this.current = null;
    this.lastClosedAt = this.now();
    menu.cleanup();
    for (const level of menu.levels) level.remove();
    menu.options.onClose?.();
  }

  private buildLevel(items: MenuItem[], options: MenuOptions): HTMLElement {
    const doc = this.doc;
    const level = doc.createElement('div');
    level.className = 'menu';
    level.setAttribute('role', 'menu');
    const quick = items.filter((item) => item.quick && !item.separator);
    const rows = new Map<number, HTMLElement>();
    for (const item of quick) {
      let row = rows.get(item.quickRow ?? 0);
      if (!row) {
        row = doc.createElement('div');
        row.className = 'menu-quick';
        rows.set(item.quickRow ?? 0, row);
        level.append(row);
      }
      const button = doc.createElement('button');
      button.type = 'button';
      button.className = 'menu-quick-item';
      button.title = item.label ?? '';
      button.setAttribute('aria-label', item.label ?? '');
      button.disabled = Boolean(item.disabled);
      button.append(icon(item.icon ?? '', 16));
      button.addEventListener('click', () => this.activate(item));
      row.append(button);
    }
    let lastWasSeparator = true;
    for (const item of items) {
      if (item.quick && !item.separator) continue;
      if (item.separator) {
        if (lastWasSeparator) continue;
        const sep = doc.createElement('div');
        sep.className = 'menu-separator';
        sep.setAttribute('role', 'separator');
        level.append(sep);
        lastWasSeparator = true;
        continue;
      }
      level.append(this.buildItem(item, options, level));
      lastWasSeparator = false;
    }
    if (level.lastElementChild?.classList.contains('menu-separator')) level.lastElementChild.remove();
    return level;
  }

  private buildItem(item: MenuItem, options: MenuOptions, level: HTMLElement): HTMLElement {
    const doc = this.doc;
    const row = doc.createElement('button');
    row.type = 'button';
    row.className = 'menu-item';
    row.setAttribute('role', item.checked !== undefined ? 'menuitemcheckbox' : 'menuitem');
    if (item.checked !== undefined) row.setAttribute('aria-checked', String(item.checked));
    if (item.disabled) {
      row.disabled = true;
      row.classList.add('is-disabled');
    }
    if (item.danger) row.classList.add('is-danger');
    const lead = doc.createElement('span');
    lead.className = 'menu-item-icon';
    if (item.checked) lead.append(icon('check', 14));
    else if (item.swatch) {
      const swatch = doc.createElement('span');
      swatch.className = 'menu-swatch';
      swatch.style.background = item.swatch;
      lead.append(swatch);
    } else if (item.icon) lead.append(icon(item.icon, 14));
    const label = doc.createElement('span');
    label.className = 'menu-item-label';
    label.textContent = item.label ?? '';
    if (item.labelHint) {
      const hint = doc.createElement('span');
      hint.className = 'menu-item-hint';
      hint.textContent = item.labelHint;
      label.append(hint);
    }
    row.append(lead, label);
    if (item.badge) {
      const badge = doc.createElement('span');
      badge.className = 'menu-badge';
      badge.textContent = item.badge;
      row.append(badge);
    }
    if (item.trailing !== undefined) {
      const trailing = doc.createElement('span');
      trailing.className = 'menu-item-trailing';
      trailing.append(item.trailing);
      row.append(trailing);
    }
    if (item.shortcut && !options.hideShortcuts) {
      const key = doc.createElement('span');
      key.className = 'menu-shortcut';
      key.textContent = shortcutLabel(item.shortcut);
      row.append(key);
    }
    const opensChild = item.submenu !== undefined || item.flyout !== undefined;
    if (opensChild) {
      row.classList.add('has-submenu');
      row.setAttribute('aria-haspopup', 'menu');
      row.append(icon('chevron-right', 14));
      row.addEventListener('mouseenter', () => {
        if (!item.disabled) this.openChild(item, row, level, options);
      });
    } else {
      row.addEventListener('mouseenter', () => this.closeChildrenOf(level));
    }
    row.addEventListener('click', () => {
      if (item.disabled) return;
      if (opensChild) this.openChild(item, row, level, options);
      else this.activate(item);
    });
    return row;
  }

  private activate(item: MenuItem): void {
    if (item.disabled) return;
    this.close();
    item.run?.();
  }

  private closeChildrenOf(level: HTMLElement): void {
    const menu = this.current;
    if (!menu) return;
    const at = menu.levels.indexOf(level);
    if (at < 0) return;
    for (const child of menu.levels.splice(at + 1)) child.remove();
  }

  private openChild(item: MenuItem, row: HTMLElement, level: HTMLElement, options: MenuOptions): void {
    const menu = this.current;
    if (!menu) return;
    this.closeChildrenOf(level);
    let child: HTMLElement;
    if (item.flyout) {
      child = this.doc.createElement('div');
      child.className = 'menu menu-flyout';
      child.append(item.flyout());
    } else {
      const list = typeof item.submenu === 'function' ? item.submenu() : (item.submenu ?? []);
      child = this.buildLevel(list, options);
    }
    child.classList.add('menu-sub');
    this.doc.body.append(child);
    menu.levels.push(child);
    const rect = row.getBoundingClientRect();
    const box = child.getBoundingClientRect();
    const win = this.doc.defaultView;
    const viewW = win?.innerWidth ?? 1024;
    const viewH = win?.innerHeight ?? 768;
    // Beside the row, on the left when there is no room on the right.
    let x = rect.right;
    if (x + box.width > viewW - EDGE) x = rect.left - box.width;
    const pos = clampPosition(x, rect.top, box.width, box.height, viewW, viewH);
    child.style.left = `${pos.x}px`;
    child.style.top = `${pos.y}px`;
  }

  private place(root: HTMLElement, anchor: MenuAnchor, align: 'left' | 'right'): void {
    const win = this.doc.defaultView;
    const viewW = win?.innerWidth ?? 1024;
    const viewH = win?.innerHeight ?? 768;
    const box = root.getBoundingClientRect();
    let x: number;
    let y: number;
    if (anchor instanceof Element) {
      const rect = anchor.getBoundingClientRect();
      x = align === 'right' ? rect.right - box.width : rect.left;
      y = rect.bottom + 2;
      // No room below: open above the anchor.
      if (y + box.height > viewH - EDGE && rect.top - box.height - 2 >= EDGE) y = rect.top - box.height - 2;
    } else {
      x = align === 'right' ? anchor.x - box.width : anchor.x;
      y = anchor.y;
    }
    const pos = clampPosition(x, y, box.width, box.height, viewW, viewH);
    root.style.left = `${pos.x}px`;
    root.style.top = `${pos.y}px`;
  }

  private onKey(event: KeyboardEvent): void {
    const menu = this.current;
    if (!menu) return;
    const level = menu.levels[menu.levels.length - 1]!;
    const items = Array.from(level.querySelectorAll<HTMLButtonElement>('.menu-item:not([disabled])'));
    const active = this.doc.activeElement as HTMLElement | null;
    const index = active ? items.indexOf(active as HTMLButtonElement) : -1;
    const move = (delta: number) => {
      if (!items.length) return;
      items[(index + delta + items.length) % items.length]!.focus();
    };
    switch (event.key) {
      case 'Escape':
        if (menu.levels.length > 1) {
          const parent = menu.levels[menu.levels.length - 2]!;
          this.closeChildrenOf(parent);
        } else this.close();
        break;
      case 'ArrowDown':
        move(index < 0 ? 0 : 1);
        break;
      case 'ArrowUp':
        move(index < 0 ? 0 : -1);
        break;
      case 'ArrowRight':
        if (active?.classList.contains('has-submenu')) active.click();
        else return;
        (menu.levels[menu.levels.length - 1]?.querySelector('.menu-item:not([disabled])') as HTMLElement | null)?.focus();
        break;
      case 'ArrowLeft':
        if (menu.levels.length < 2) return;
        this.closeChildrenOf(menu.levels[menu.levels.length - 2]!);
        break;
      default:
        return;
    }
    event.preventDefault();
    event.stopPropagation();
  }
}

export interface SheetOptions {
  title?: string;
  onClose?: () => void;
}

/** The bottom action sheet: separators group items, disabled items are left out. */
export function sheet(items: MenuItem[], options: SheetOptions = {}, doc: Document = document): { close(): void } {
  const backdrop = doc.createElement('div');
  backdrop.className = 'sheet-backdrop';
  const panel = doc.createElement('div');
  panel.className = 'sheet';
  panel.setAttribute('role', 'menu');
  if (options.title) {
    const title = doc.createElement('div');
    title.className = 'sheet-title';
    title.textContent = options.title;
    panel.append(title);
  }
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    doc.removeEventListener('keydown', onKey, true);
    backdrop.remove();
    options.onClose?.();
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    close();
  };
  let group: HTMLElement | null = null;
  for (const item of items) {
    if (item.separator) {
      group = null;
      continue;
    }
    if (item.disabled) continue;
    if (!group) {
      group = doc.createElement('div');
      group.className = 'sheet-group';
      panel.append(group);
    }
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'sheet-item';
    if (item.danger) button.classList.add('is-danger');
    if (item.icon) button.append(icon(item.icon, 18));
    const label = doc.createElement('span');
    label.textContent = item.label ?? '';
    button.append(label);
    button.addEventListener('click', () => {
      close();
      item.run?.();
    });
    group.append(button);
  }
  backdrop.addEventListener('click', (event) => {
    if (event.target === backdrop) close();
  });
  backdrop.append(panel);
  doc.body.append(backdrop);
  closeTooltips(doc);
  doc.addEventListener('keydown', onKey, true);
  return { close };
}
