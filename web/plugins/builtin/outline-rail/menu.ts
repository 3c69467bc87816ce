// The floating outline's popup menus: a list of items, check marks and separators.

export interface MenuItem {
  label: string;
  run?: () => void;
  checked?: boolean;
  separator?: boolean;
}

export class PopupMenu {
  private element: HTMLElement | null = null;

  constructor(readonly doc: Document) {}

  isOpen(): boolean {
    return this.element !== null;
  }

  contains(node: Node): boolean {
    return this.element?.contains(node) ?? false;
  }

  open(x: number, y: number, items: readonly MenuItem[]): void {
    this.close();
    const menu = this.doc.createElement('div');
    menu.className = 'outline-rail-menu';
    menu.setAttribute('role', 'menu');
    for (const item of items) {
      if (item.separator) {
        const line = this.doc.createElement('div');
        line.className = 'outline-rail-menu-separator';
        menu.append(line);
        continue;
      }
      const b = this.doc.createElement('button');
      b.className = 'outline-rail-menu-item';
      b.type = 'button';
      b.setAttribute('role', item.checked === undefined ? 'menuitem' : 'menuitemcheckbox');
      if (item.checked !== undefined) b.setAttribute('aria-checked', String(item.checked));
      b.textContent = `${item.checked ? '✓ ' : ''}${item.label}`;
      b.addEventListener('click', () => {
        this.close();
        item.run?.();
      });
      menu.append(b);
    }
    menu.style.left = `${x}px`;
    menu.style.top = `${y}px`;
    this.doc.body.append(menu);
    this.element = menu;
  }

  close(): void {
    this.element?.remove();
    this.element = null;
  }
}
