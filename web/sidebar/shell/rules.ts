// The sidebar's rules as plain values: relative times, widths, the editor's room beside the
// side panels, the two-column switch, month groups of the file list, the folder note, and the
// per-workspace memory of list views.

import { SIDEBAR_DEFAULT, SIDEBAR_MAX, SIDEBAR_MIN } from '../../workspace';
import { isPlainObject } from '../../platform/decode';

// ---- relative time ------------------------------------------------------------------------

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** "just now", "5m ago", "3h ago", "yesterday", "4d ago", then the short date. */
export function relativeTime(at: number, now: number, language: 'zh' | 'en'): string {
  const age = Math.max(0, now - at);
  const zh = language === 'zh';
  if (age < MINUTE) return zh ? '刚刚' : 'just now';
  if (age < HOUR) {
    const n = Math.floor(age / MINUTE);
    return zh ? `${n} 分钟前` : `${n}m ago`;
  }
  if (age < DAY) {
    const n = Math.floor(age / HOUR);
    return zh ? `${n} 小时前` : `${n}h ago`;
  }
  if (age < 2 * DAY) return zh ? '昨天' : 'yesterday';
  if (age < 7 * DAY) {
    const n = Math.floor(age / DAY);
    return zh ? `${n} 天前` : `${n}d ago`;
  }
  const date = new Date(at);
  const sameYear = date.getFullYear() === new Date(now).getFullYear();
  const options: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric', ...(sameYear ? {} : { year: 'numeric' }) };
  return date.toLocaleDateString(zh ? 'zh-CN' : 'en-US', options);
}

// ---- widths -------------------------------------------------------------------------------

export { SIDEBAR_DEFAULT, SIDEBAR_MAX, SIDEBAR_MIN, SIDEBAR_WIDTH_KEY } from '../../workspace';
export const SIDEBAR_SPLIT_WIDTH_KEY = 'velk.sidebarWidthSplit';
export const FILES_LIST_WIDTH_KEY = 'velk.filesListWidth';
export const SPLIT_MIN_SIDEBAR = 380;
export const SPLIT_DEFAULT = 460;
export const SPLIT_NARROW_CAP = 220;
export const LIST_MIN = 140;
export const LIST_MAX = 520;
/** At or below this window width the sidebar is not remembered and two columns are off. */
export const NARROW_WINDOW = 760;
/** Two columns need a window at least this wide. */
export const SPLIT_MIN_WINDOW = 1120;

/** A stored width, or null when absent, not a number or outside [min, max]. */
export function storedWidth(raw: string | null | undefined, min: number, max: number): number | null {
  if (raw === null || raw === undefined || raw.trim() === '') return null;
  const value = Number(raw);
  return Number.isFinite(value) && value >= min && value <= max ? Math.round(value) : null;
}

export function clampWidth(value: number, min: number, max: number): number {
  if (!Number.isFinite(value)) return min;
  return Math.min(max, Math.max(min, Math.round(value)));
}

export interface WidthInput {
  /** Two columns are wanted. */
  split: boolean;
  windowWidth: number;
  /** Accepted stored widths (see `storedWidth`). */
  single: number | null;
  double: number | null;
  /** The sidebar's width now. */
  current: number;
}

/** The sidebar width to use on entering a mode. */
export function sidebarWidthFor(input: WidthInput): number {
  if (!input.split) return input.single ?? SIDEBAR_DEFAULT;
  if (input.windowWidth < SPLIT_MIN_WINDOW) return Math.min(input.single ?? SPLIT_NARROW_CAP, SPLIT_NARROW_CAP);
  if (input.double !== null) return Math.max(SPLIT_MIN_SIDEBAR, input.double);
  return clampWidth(Math.max(input.current, SPLIT_DEFAULT), SPLIT_MIN_SIDEBAR, SIDEBAR_MAX);
}

/** A dragged sidebar width: 180–600, in two columns at least 380. */
export function dragWidth(value: number, split: boolean): number {
  return clampWidth(value, split ? SPLIT_MIN_SIDEBAR : SIDEBAR_MIN, SIDEBAR_MAX);
}

/** The file list column: 140 px up to the wrapper width minus 140 (and at most 520 when stored). */
export function listWidth(value: number, wrapWidth: number): number {
  return clampWidth(value, LIST_MIN, Math.max(LIST_MIN, wrapWidth - LIST_MIN));
}

// ---- two columns --------------------------------------------------------------------------

/** Two columns are shown: wanted, not compact, the window wide enough. */
export function splitApplies(wanted: boolean, windowWidth: number, compact = false): boolean {
  return wanted && !compact && windowWidth > NARROW_WINDOW && windowWidth >= SPLIT_MIN_WINDOW;
}

/** The two-column toggle's title and whether it can be clicked. */
export function splitToggleState(wanted: boolean, windowWidth: number): { zh: string; en: string; disabled: boolean } {
  if (windowWidth <= NARROW_WINDOW) return { zh: '窗口太窄，拉宽后可切换双栏', en: 'Widen the window to use two columns', disabled: true };
  if (!wanted) return { zh: '视图样式：单栏（点击切到双栏）', en: 'View style: single column (click for two)', disabled: false };
  if (windowWidth >= SPLIT_MIN_WINDOW) return { zh: '视图样式：双栏（点击切到单栏）', en: 'View style: two columns (click for single)', disabled: false };
  return {
    zh: '视图样式：双栏（窗口太窄，按单栏显示；点击切到单栏）',
    en: 'View style: two columns (too narrow; showing single; click for single)',
    disabled: false,
  };
}

// ---- layout budget ------------------------------------------------------------------------

export const EDITOR_MIN = 420;
export const EDITOR_MIN_SPLIT = 728;
export const BUDGET_HYSTERESIS = 40;

export interface BudgetInput {
  windowWidth: number;
  /** Width of the open sidebar (0 when closed). */
  sidebar: number;
  /** Width of the right panel, whether shown or hidden automatically (0 when it is closed by the user). */
  rightPanel: number;
  editorSplit: boolean;
  /** The right panel is hidden now because it did not fit. */
  autoHidden: boolean;
}

/** Whether the right panel shows: hidden when the editor would lack room, back with 40 px to spare. */
export function rightPanelFits(input: BudgetInput): boolean {
  if (input.rightPanel <= 0) return true;
  const need = input.editorSplit ? EDITOR_MIN_SPLIT : EDITOR_MIN;
  const room = input.windowWidth - input.sidebar - input.rightPanel;
  return input.autoHidden ? room >= need + BUDGET_HYSTERESIS : room >= need;
}

// ---- collection memory --------------------------------------------------------------------

export const COLLECTION_MEMORY_PREFIX = 'velk.collection.memory.v1:';
export const COLLECTION_MEMORY_LIMIT = 120;
const COLLECTION_KINDS = ['folder', 'tag', 'search', 'recent', 'favorites'] as const;
const LENSES = ['list', 'cards', 'gallery', 'table', 'board', 'calendar'] as const;
export type Lens = (typeof LENSES)[number];

export interface CollectionEntry {
  updatedAt: number;
  lens?: Lens;
  workspaceLens?: Lens;
  columns?: string[];
  sort?: string;
  dir?: 'asc' | 'desc';
  groupBy?: string;
  dateField?: string;
}

export function collectionMemoryKey(workspaceId: string | null | undefined): string {
  return COLLECTION_MEMORY_PREFIX + (workspaceId || 'default');
}

function normalizeFolderLike(value: string): string {
  return value.trim().replace(/\\/g, '/').replace(/\/{2,}/g, '/').replace(/^\/+|\/+$/g, '');
}

/** "<kind>:<value>" with the value normalised; null for an unknown kind. */
export function collectionKey(kind: string, value: string): string | null {
  if (!(COLLECTION_KINDS as readonly string[]).includes(kind)) return null;
  if (kind === 'recent' || kind === 'favorites') return `${kind}:default`;
  if (kind === 'search') return `search:${value.trim().replace(/\s+/g, ' ')}`;
  return `${kind}:${normalizeFolderLike(value)}`;
}

function normalizeStoredKey(key: string): string | null {
  const colon = key.indexOf(':');
  if (colon <= 0) return null;
  return collectionKey(key.slice(0, colon), key.slice(colon + 1));
}

const isLens = (value: unknown): value is Lens => typeof value === 'string' && (LENSES as readonly string[]).includes(value);
const nonEmpty = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

/** An entry's valid fields; null when it is not an object with a numeric `updatedAt`. */
export function readCollectionEntry(value: unknown): CollectionEntry | null {
  if (!isPlainObject(value)) return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.updatedAt !== 'number' || !Number.isFinite(raw.updatedAt)) return null;
  const entry: CollectionEntry = { updatedAt: raw.updatedAt };
  if (isLens(raw.lens)) entry.lens = raw.lens;
  if (isLens(raw.workspaceLens)) entry.workspaceLens = raw.workspaceLens;
  if (Array.isArray(raw.columns)) {
    const columns = [...new Set(raw.columns.filter(nonEmpty).map((c) => c.trim()))].slice(0, 12);
    if (columns.length) entry.columns = columns;
  }
  if (nonEmpty(raw.sort)) entry.sort = raw.sort;
  if (raw.dir === 'asc' || raw.dir === 'desc') entry.dir = raw.dir;
  if (nonEmpty(raw.groupBy)) entry.groupBy = raw.groupBy;
  if (nonEmpty(raw.dateField)) entry.dateField = raw.dateField;
  return entry;
}

/** The stored memory with keys normalised and entries of other shapes dropped. */
export function parseCollectionMemory(text: string | null | undefined): Map<string, CollectionEntry> {
  const result = new Map<string, CollectionEntry>();
  if (!text) return result;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return result;
  }
  if (!isPlainObject(value)) return result;
  for (const [key, raw] of Object.entries(value as Record<string, unknown>)) {
    const normal = normalizeStoredKey(key);
    const entry = readCollectionEntry(raw);
    if (!normal || !entry) continue;
    const existing = result.get(normal);
    if (!existing || existing.updatedAt < entry.updatedAt) result.set(normal, entry);
  }
  return result;
}

/** Merges `patch` into the entry with `updatedAt` = now; answers the text to store (the 120 newest entries). */
export function updateCollectionMemory(
  memory: Map<string, CollectionEntry>,
  key: string,
  patch: Omit<CollectionEntry, 'updatedAt'>,
  now: number,
): string {
  const merged = readCollectionEntry({ ...memory.get(key), ...patch, updatedAt: now });
  if (merged) memory.set(key, merged);
  const kept = [...memory.entries()].sort((a, b) => b[1].updatedAt - a[1].updatedAt).slice(0, COLLECTION_MEMORY_LIMIT);
  memory.clear();
  for (const [k, v] of kept) memory.set(k, v);
  return JSON.stringify(Object.fromEntries(kept));
}

/** The memory of a workspace in a storage; failures read as empty and writes are dropped. */
export class CollectionMemory {
  constructor(private readonly storage: Pick<Storage, 'getItem' | 'setItem'> | null) {}

  read(workspaceId: string | null): Map<string, CollectionEntry> {
    try {
      return parseCollectionMemory(this.storage?.getItem(collectionMemoryKey(workspaceId)));
    } catch {
      return new Map();
    }
  }

  get(workspaceId: string | null, kind: string, value: string): CollectionEntry | null {
    const key = collectionKey(kind, value);
    return key ? (this.read(workspaceId).get(key) ?? null) : null;
  }

  update(workspaceId: string | null, kind: string, value: string, patch: Omit<CollectionEntry, 'updatedAt'>, now = Date.now()): void {
    const key = collectionKey(kind, value);
    if (!key) return;
    const text = updateCollectionMemory(this.read(workspaceId), key, patch, now);
    try {
      this.storage?.setItem(collectionMemoryKey(workspaceId), text);
    } catch {
      // Storage full or unavailable: the choice holds for this run only.
    }
  }
}

// ---- file list grouping -------------------------------------------------------------------

/** A file name's year and month by a daily format (tokens YYYY, YY, MM, M, DD, D), or null. */
export function dateFromName(stem: string, format: string): { year: number; month: number; day: number } | null {
  const tokens: string[] = [];
  let pattern = '';
  const re = /YYYY|YY|MM|M|DD|D|\[([^\]]*)\]|./g;
  for (const m of format.matchAll(re)) {
    const token = m[0];
    if (token === 'YYYY') pattern += '(\\d{4})';
    else if (token === 'YY' || token === 'MM' || token === 'DD') pattern += '(\\d{2})';
    else if (token === 'M' || token === 'D') pattern += '(\\d{1,2})';
    else {
      pattern += (m[1] ?? token).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      continue;
    }
    tokens.push(token);
  }
  if (!tokens.some((t) => t.startsWith('Y')) || !tokens.some((t) => t.startsWith('M'))) return null;
  const match = new RegExp(`^${pattern}$`).exec(stem);
  if (!match) return null;
  let year = 0;
  let month = 0;
  let day = 1;
  tokens.forEach((token, i) => {
    const n = Number(match[i + 1]);
    if (token === 'YYYY') year = n;
    else if (token === 'YY') year = 2000 + n;
    else if (token.startsWith('M')) month = n;
    else day = n;
  });
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  return { year, month, day };
}

/** The fixed part of the daily folder before any "{{", without trailing slashes. */
export function dailyRoot(dailyFolder: string): string {
  const cut = dailyFolder.indexOf('{{');
  return (cut >= 0 ? dailyFolder.slice(0, cut) : dailyFolder).replace(/\\/g, '/').replace(/^\/+|\/+$/g, '');
}

export interface ListFile {
  path: string;
  name: string;
}

export interface FileGroup<T> {
  /** "2026-12" for a month, "" for other files, or a folder path. */
  key: string;
  zh: string;
  en: string;
  items: T[];
}

const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
const stemOf = (name: string) => name.replace(/\.[^.]*$/, '');

/** Month groups when the folder is the daily folder or enough names are dates; else null. */
export function monthGroups<T extends ListFile>(files: readonly T[], folder: string, dailyFolder: string, dailyFormat: string): FileGroup<T>[] | null {
  const root = dailyRoot(dailyFolder);
  const inDaily = root !== '' && (folder === root || folder.startsWith(`${root}/`));
  const dated = files.map((file) => ({ file, date: dateFromName(stemOf(file.name), dailyFormat) }));
  const count = dated.filter((d) => d.date).length;
  if (!inDaily && count < 8 && !(count >= 4 && count >= files.length * 0.6)) return null;
  const months = new Map<string, { year: number; month: number; items: { file: T; at: number }[] }>();
  const other: T[] = [];
  for (const { file, date } of dated) {
    if (!date) {
      other.push(file);
      continue;
    }
    const key = `${date.year}-${String(date.month).padStart(2, '0')}`;
    const group = months.get(key) ?? { year: date.year, month: date.month, items: [] };
    group.items.push({ file, at: date.year * 10000 + date.month * 100 + date.day });
    months.set(key, group);
  }
  const groups: FileGroup<T>[] = [...months.entries()]
    .sort((a, b) => (a[0] < b[0] ? 1 : a[0] > b[0] ? -1 : 0))
    .map(([key, g]) => ({
      key,
      zh: `${g.year} 年 ${g.month} 月`,
      en: `${MONTHS[g.month - 1]} ${g.year}`,
      items: g.items.sort((a, b) => b.at - a.at).map((i) => i.file),
    }));
  if (other.length) groups.push({ key: '', zh: '其他文件', en: 'Other files', items: other });
  return groups;
}

/** The index of the folder's note (stem equal to the folder name, any case), or -1. */
export function folderNoteIndex(folder: string, files: readonly ListFile[]): number {
  const name = folder.slice(folder.lastIndexOf('/') + 1).toLowerCase();
  if (!name) return -1;
  return files.findIndex((file) => /\.(md|markdown)$/i.test(file.name) && stemOf(file.name).toLowerCase() === name);
}

// ---- outline ------------------------------------------------------------------------------

export interface OutlineHeading {
  level: number;
  text: string;
  pos: number;
}

export interface OutlineNode {
  key: string;
  heading: OutlineHeading;
  children: OutlineNode[];
}

/** Headings as a tree from the smallest level, each keyed "<level>:<text>#<occurrence>". */
export function outlineTree(headings: readonly OutlineHeading[]): OutlineNode[] {
  const seen = new Map<string, number>();
  const roots: OutlineNode[] = [];
  const stack: OutlineNode[] = [];
  for (const heading of headings) {
    const base = `${heading.level}:${heading.text}`;
    const occurrence = seen.get(base) ?? 0;
    seen.set(base, occurrence + 1);
    const node: OutlineNode = { key: `${base}#${occurrence}`, heading, children: [] };
    while (stack.length && stack[stack.length - 1]!.heading.level >= heading.level) stack.pop();
    (stack.length ? stack[stack.length - 1]!.children : roots).push(node);
    stack.push(node);
  }
  return roots;
}

export const OUTLINE_COLLAPSED_PREFIX = 'velk.outline-collapsed:';
export const OUTLINE_COLLAPSED_LIMIT = 400;

/** The collapsed keys kept: the last 400, as stored text (null to remove the entry). */
export function collapsedText(keys: Iterable<string>): string | null {
  const list = [...keys].slice(-OUTLINE_COLLAPSED_LIMIT);
  return list.length ? JSON.stringify(list) : null;
}

export function parseCollapsed(text: string | null | undefined): Set<string> {
  if (!text) return new Set();
  try {
    const value: unknown = JSON.parse(text);
    return new Set(Array.isArray(value) ? value.filter((k): k is string => typeof k === 'string').slice(-OUTLINE_COLLAPSED_LIMIT) : []);
  } catch {
    return new Set();
  }
}
