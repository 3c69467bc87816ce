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
