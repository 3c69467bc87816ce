// The shell's icon table: lucide stroke icons by kebab-case name. Subsystems add the
// icons they need with `registerIcons`; the table keeps the bundle to icons in use.
import {
  ArrowDownToLine,
  Check,
  ChevronDown,
  ChevronRight,
  CircleCheck,
  CircleX,
  Copy,
  ExternalLink,
  File,
  FileText,
  Folder,
  FolderOpen,
  Info,
  Menu,
  Minus,
  Plus,
  RotateCw,
  Search,
  Settings,
  Square,
  Trash2,
  TriangleAlert,
  X,
  createElement,
} from 'lucide';

export type IconNode = Parameters<typeof createElement>[0];

const ICONS = new Map<string, IconNode>(
  Object.entries({
    'arrow-down-to-line': ArrowDownToLine,
    check: Check,
    'chevron-down': ChevronDown,
    'chevron-right': ChevronRight,
    'circle-check': CircleCheck,
    'circle-x': CircleX,
    copy: Copy,
    'external-link': ExternalLink,
    file: File,
    'file-text': FileText,
    folder: Folder,
    'folder-open': FolderOpen,
    info: Info,
    menu: Menu,
    minus: Minus,
    plus: Plus,
    'rotate-cw': RotateCw,
    search: Search,
    settings: Settings,
    square: Square,
    trash: Trash2,
    'triangle-alert': TriangleAlert,
    x: X,
  }),
);

/** Whether the table holds an icon of that name. */
export function hasIcon(name: string): boolean {
  return ICONS.has(name);
}

/** The names in the table. */
export function iconNames(): string[] {
  return [...ICONS.keys()];
}

const pascalOf = (kebab: string) => kebab.split('-').map((part) => part.charAt(0).toUpperCase() + part.slice(1)).join('');
const kebabOf = (pascal: string) => pascal.replace(/([a-z0-9])([A-Z])/g, '$1-$2').replace(/([A-Za-z])([0-9])/g, '$1-$2').toLowerCase();

/** Every Lucide icon name (kebab-case), loading the whole set on first use. */
export async function lucideIconNames(): Promise<string[]> {
  const { lucideIcons } = await import('./lucide-all');
  return [...new Set(Object.keys(lucideIcons).map(kebabOf))];
}

/** Puts a Lucide icon into the table when it is not there yet; false when Lucide has none of that name. */
export async function loadLucideIcon(name: string): Promise<boolean> {
  if (ICONS.has(name)) return true;
  const { lucideIcons: table } = await import('./lucide-all');
  const node = table[pascalOf(name)] ?? Object.entries(table).find(([key]) => kebabOf(key) === name)?.[1];
  if (!node) return false;
  ICONS.set(name, node);
  return true;
}

/** Adds icons to the table (kebab-case name → lucide icon node). */
export function registerIcons(table: Record<string, IconNode>): void {
  for (const [name, node] of Object.entries(table)) ICONS.set(name, node);
}

/**
 * A span holding the named 24×24 stroke icon drawn at `size` pixels (stroke 1.8, round
 * caps and joins). An unknown name gives an empty span of the same size, so layouts hold.
 */
export function icon(name: string, size = 16): HTMLSpanElement {
  const span = document.createElement('span');
  span.className = 'velk-icon';
  span.dataset.icon = name;
  span.setAttribute('aria-hidden', 'true');
  span.style.width = `${size}px`;
  span.style.height = `${size}px`;
  const node = ICONS.get(name);
  if (!node) return span;
  span.append(
    createElement(node, {
      width: size,
      height: size,
      'stroke-width': 1.8,
      'stroke-linecap': 'round',
      'stroke-linejoin': 'round',
    }),
  );
  return span;
}
