// Menu items and row decorations that other parts of the application (plugins) add to the
// file tree. The tree asks for them when it opens a menu and when it draws a row, and draws
// again whenever a provider is added, removed or asks for a refresh.
import type { MenuItem } from '../ui/menu';

/** A tree row as providers see it. */
export interface TreeItemRef {
  path: string;
  name: string;
  kind: 'file' | 'directory';
}

/** What a provider adds to a row: an icon (replacing the file's), its colour, a tooltip, a badge, a class. */
export interface TreeDecoration {
  icon?: Node;
  color?: string;
  title?: string;
  badge?: string;
  className?: string;
}

export type TreeMenuProvider = (item: TreeItemRef) => MenuItem[];
export type TreeDecorationProvider = (item: TreeItemRef) => TreeDecoration | null;

export class TreeExtensions {
  private readonly menus: TreeMenuProvider[] = [];
  private readonly decorations: TreeDecorationProvider[] = [];
  private readonly listeners = new Set<() => void>();

  addMenu(provider: TreeMenuProvider): () => void {
    return this.add(this.menus, provider);
  }

  addDecoration(provider: TreeDecorationProvider): () => void {
    return this.add(this.decorations, provider);
  }

  /** Redraws the tree (a decoration's data changed). */
  refresh(): void {
    for (const listener of [...this.listeners]) listener();
  }

  onChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  menuItems(item: TreeItemRef): MenuItem[] {
    return this.menus.flatMap((provider) => provider(item));
  }

  /** The decorations of a row, oldest provider first; empty when none applies. */
  decorate(item: TreeItemRef): TreeDecoration[] {
    if (!this.decorations.length) return [];
    return this.decorations.map((provider) => provider(item)).filter((d): d is TreeDecoration => d !== null);
  }

  private add<T>(list: T[], provider: T): () => void {
    list.push(provider);
    this.refresh();
    return () => {
      const at = list.indexOf(provider);
      if (at < 0) return;
      list.splice(at, 1);
      this.refresh();
    };
  }
}

/** Applies decorations' icon, colour, tooltip and classes to a drawn row; returns the icon element now in the row. */
export function decorateTreeRow(row: HTMLElement, icon: HTMLElement, decorations: readonly TreeDecoration[]): HTMLElement {
  const doc = row.ownerDocument;
  for (const decoration of decorations) {
    if (decoration.icon) {
      const glyph = doc.createElement('span');
      glyph.className = 'tree-icon tree-icon-glyph tree-plugin-icon';
      glyph.append(decoration.icon.cloneNode(true));
      icon.replaceWith(glyph);
      icon = glyph;
    }
    if (decoration.color) icon.style.color = decoration.color;
    if (decoration.title) icon.title = decoration.title;
    if (decoration.className) row.classList.add(decoration.className);
  }
  return icon;
}

/** The badges of a row's decorations, as elements in provider order. */
export function treeBadges(doc: Document, decorations: readonly TreeDecoration[]): HTMLElement[] {
  return decorations.flatMap((decoration) => {
    if (!decoration.badge) return [];
    const badge = doc.createElement('span');
    badge.className = 'tree-plugin-badge';
    badge.textContent = decoration.badge;
    return [badge];
  });
}
