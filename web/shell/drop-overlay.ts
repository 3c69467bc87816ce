// Files dragged onto the window from the desktop: an overlay names them while they hover,
// and a drop hands them, classified, to the workspace. The native side reports the drag
// as the event `velk:drag-drop` with {type: "enter" | "over" | "leave" | "drop",
// paths: absolute paths, position: {x, y} in device pixels}.
import { uiText } from '../i18n/texts';
import { icon } from '../ui/icons';

export const DRAG_DROP_EVENT = 'velk:drag-drop';
export const TREE_DRAG_MAX_AGE_MS = 6000;

export type DropKind = 'folder' | 'markdown' | 'image' | 'docx' | 'office' | 'other';

export interface DroppedPath {
  path: string;
  kind: DropKind;
}

export interface DragDropPayload {
  type: 'enter' | 'over' | 'leave' | 'drop';
  paths?: string[];
  position?: { x: number; y: number };
}

const MARKDOWN = new Set(['md', 'markdown', 'mdown', 'mkd', 'mkdn', 'mdwn', 'mdx']);
const IMAGE = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'avif', 'ico', 'tif', 'tiff', 'heic']);
const OFFICE = new Set(['doc', 'xls', 'xlsx', 'ppt', 'pptx', 'odt', 'ods', 'odp', 'rtf']);

function baseName(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '');
  const at = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  return at >= 0 ? trimmed.slice(at + 1) : trimmed;
}

/** The kind of a dropped path: a folder when the stat says so, else by its extension. */
export function classifyPath(path: string, isDir: boolean): DropKind {
  if (isDir) return 'folder';
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  const ext = dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
  if (MARKDOWN.has(ext)) return 'markdown';
  if (IMAGE.has(ext)) return 'image';
  if (ext === 'docx') return 'docx';
  if (OFFICE.has(ext)) return 'office';
  return 'other';
}

/** The overlay's list line: the first three names, then " +N" for the rest. */
export function dropFilesLine(paths: readonly string[]): string {
  const names = paths.slice(0, 3).map(baseName).join('、');
  return paths.length > 3 ? `${names} +${paths.length - 3}` : names;
}

export interface DropHost {
  stat(path: string): Promise<{ is_dir?: unknown } | null>;
  openDroppedPaths?(items: DroppedPath[], point: { x: number; y: number } | null): unknown;
  dropTreeItemAt?(item: unknown, point: { x: number; y: number } | null): unknown;
  /** The file tree's current drag record. */
  treeDrag?(): { item: unknown; at: number } | undefined;
  devicePixelRatio?(): number;
  now?(): number;
  log?(tag: string, error: unknown): void;
}

export class DropOverlay {
  readonly element: HTMLDivElement;
  private readonly files: HTMLDivElement;

  constructor(
    private readonly host: DropHost,
    doc: Document = document,
  ) {
    this.element = doc.createElement('div');
    this.element.className = 'drop-overlay';
    this.element.setAttribute('aria-hidden', 'true');
    const card = doc.createElement('div');
    card.className = 'drop-card';
    const glyph = icon('arrow-down-to-line', 26);
    glyph.classList.add('drop-icon');
    const title = doc.createElement('div');
    title.className = 'drop-title';
    title.textContent = uiText('drop.open', 'Release to open');
    this.files = doc.createElement('div');
    this.files.className = 'drop-files';
    const hint = doc.createElement('div');
    hint.className = 'drop-hint';
    hint.textContent = uiText(
      'drop.hint',
      'Folder view / file tree imports into that folder; in the editor, Markdown opens and images are inserted',
    );
    card.append(glyph, title, this.files, hint);
    this.element.append(card);
    doc.body.append(this.element);
  }

  get visible(): boolean {
    return this.element.classList.contains('is-visible');
  }

  async handle(payload: DragDropPayload): Promise<void> {
    const paths = Array.isArray(payload?.paths) ? payload.paths.filter((p): p is string => typeof p === 'string' && p !== '') : [];
    switch (payload?.type) {
      case 'enter':
        if (!paths.length) return;
        this.files.textContent = dropFilesLine(paths);
        this.element.classList.add('is-visible');
        return;
      case 'leave':
        this.element.classList.remove('is-visible');
        return;
      case 'drop':
        this.element.classList.remove('is-visible');
        await this.drop(paths, payload.position);
        return;
      default:
        return;
    }
  }

  private async drop(paths: string[], position: { x: number; y: number } | undefined): Promise<void> {
    const host = this.host;
    const ratio = host.devicePixelRatio?.() || 1;
    const point =
      position && Number.isFinite(position.x) && Number.isFinite(position.y)
        ? { x: position.x / ratio, y: position.y / ratio }
        : null;
    const log = host.log ?? ((tag, error) => console.error(tag, error));
    if (paths.length) {
      try {
        const stats = await Promise.all(paths.map((path) => host.stat(path).catch(() => null)));
        const items = paths.map((path, i) => ({ path, kind: classifyPath(path, stats[i]?.is_dir === true) }));
        await host.openDroppedPaths?.(items, point);
      } catch (error) {
        log('[desktop] drop', error);
      }
      return;
    }
    const drag = host.treeDrag?.();
    const now = host.now?.() ?? Date.now();
    if (drag && now - drag.at < TREE_DRAG_MAX_AGE_MS) {
      try {
        await host.dropTreeItemAt?.(drag.item, point);
      } catch (error) {
        log('[desktop] drop', error);
      }
    }
  }
}
