// The history popover of the tab bar: visited documents, open tabs and recently closed tabs,
// searchable, with "close other tabs" and clearing the history.
import type { DocLocation, OpenDocument } from '../documents';
import { relativeLabel } from '../documents';
import { pairText } from '../i18n/texts';
import { clampPosition } from '../ui/menu';
import { closeTooltips } from '../ui/tooltip';
import type { ClosedTab, HistoryEntry } from './lists';
import { el } from '../ui/dom';

export const HISTORY_TAB_KEY = 'velk.history.tab';
const WIDTH = 320;
const GAP = 4;

export type HistoryTab = 'all' | 'open' | 'closed';

export type RowAction = { kind: 'activate'; doc: OpenDocument } | { kind: 'open'; location: DocLocation } | { kind: 'reopen'; record: ClosedTab };

export interface HistoryRow {
  key: string;
  name: string;
  detail: string;
  at?: number;
  pinned?: boolean;
  outline?: boolean;
  locked?: boolean;
  active?: boolean;
  action: RowAction;
}

export interface HistorySource {
  /** Visited entries, oldest first (the navigation history). */
  visited: readonly HistoryEntry[];
  open: readonly OpenDocument[];
  closed: readonly ClosedTab[];
  activeId: string | null;
  keyOf(location: DocLocation): string;
  workspaceName(id: string): string | null;
  isPinned(doc: OpenDocument): boolean;
  isLocked(doc: OpenDocument): boolean;
}

function stripExtension(name: string): string {
  return name.replace(/\.(md|markdown|txt)$/i, '');
}

function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

function detailOf(location: DocLocation, source: HistorySource): string {
  switch (location.kind) {
    case 'workspace':
    case 'attachment':
      return source.workspaceName(location.workspaceId) ?? location.workspaceId;
    case 'untitled':
      return pairText('未保存文档', 'Unsaved note');
    default:
      return pairText('本地文件', 'Local file');
  }
}

function nameOf(location: DocLocation): string {
  return 'path' in location && typeof location.path === 'string' ? stripExtension(baseName(location.path)) : '';
}

function openRow(doc: OpenDocument, source: HistorySource): HistoryRow {
  return {
    key: source.keyOf(doc.location),
    name: stripExtension(doc.name),
    detail: detailOf(doc.location, source),
    ...(doc.touchedAt ? { at: doc.touchedAt } : {}),
    pinned: source.isPinned(doc),
    locked: source.isLocked(doc),
    active: doc.id === source.activeId,
    action: { kind: 'activate', doc },
  };
}

function closedRow(record: ClosedTab, source: HistorySource): HistoryRow {
  return {
    key: source.keyOf(record.location),
    name: stripExtension(record.name),
    detail: detailOf(record.location, source),
    at: record.closedAt,
    action: { kind: 'reopen', record },
  };
}

/** The rows of a popover tab, filtered by the search text (name or detail, any case). */
export function historyRows(tab: HistoryTab, source: HistorySource, query = ''): HistoryRow[] {
  let rows: HistoryRow[];
  if (tab === 'open') rows = source.open.map((d) => openRow(d, source));
  else if (tab === 'closed') rows = source.closed.map((r) => closedRow(r, source));
  else {
    const seen = new Set<string>();
    rows = [];
    const add = (row: HistoryRow) => {
      if (seen.has(row.key)) return;
      seen.add(row.key);
      rows.push(row);
    };
    for (const entry of [...source.visited].reverse()) {
      if (entry.kind !== 'doc') continue;
      const key = source.keyOf(entry.location);
      const open = source.open.find((d) => source.keyOf(d.location) === key);
      if (open) add(openRow(open, source));
      else add({ key, name: nameOf(entry.location), detail: detailOf(entry.location, source), action: { kind: 'open', location: entry.location } });
    }
    for (const doc of source.open) add(openRow(doc, source));
    for (const record of source.closed) add(closedRow(record, source));
  }
  const q = query.trim().toLowerCase();
  return q ? rows.filter((r) => r.name.toLowerCase().includes(q) || r.detail.toLowerCase().includes(q)) : rows;
}

export function storedHistoryTab(value: string | null): HistoryTab {
  return value === 'open' || value === 'closed' ? value : 'all';
}

export interface HistoryPopoverHost {
  source(): HistorySource;
  run(action: RowAction): void;
  /** Closes every other unpinned tab. */
  closeOthers(): void;
  /** Asks, then empties the visited history, the inner jumps and the closed tabs. */
  clear(): Promise<boolean>;
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
}

/** Opens the popover under (or above) the button; answers a function that closes it. */
export function openHistoryPopover(anchor: HTMLElement, host: HistoryPopoverHost): () => void {
  const doc = anchor.ownerDocument;
  const win = doc.defaultView;
  let tab = storedHistoryTab(readTab(host));
  const box = doc.createElement('div');
  box.className = 'history-popover';
  box.setAttribute('role', 'dialog');
  const head = el(doc, 'div', 'history-popover-head');
  const title = el(doc, 'span', 'history-popover-title', pairText('历史记录', 'History'));
  const clear = el(doc, 'button', 'history-clear', pairText('清除', 'Clear'));
  const closeButton = el(doc, 'button', 'history-close', '×');
  closeButton.title = pairText('关闭', 'Close');
  head.append(title, clear, closeButton);
  const search = el(doc, 'input', 'history-search');
  search.type = 'search';
  search.placeholder = pairText('搜索历史记录', 'Search history');
  const tabs = el(doc, 'div', 'history-popover-tabs');
  const tabLabels: [HistoryTab, string][] = [
    ['all', pairText('全部记录', 'All')],
    ['open', pairText('打开的标签', 'Open tabs')],
    ['closed', pairText('最近关闭', 'Recently closed')],
  ];
  const tabButtons = tabLabels.map(([id, label]) => {
    const b = el(doc, 'button', 'history-tab', label);
    b.type = 'button';
    b.dataset.tab = id;
    b.addEventListener('click', () => {
      tab = id;
      try {
        host.storage?.setItem(HISTORY_TAB_KEY, id);
      } catch {
        // Not remembered.
      }
      draw();
    });
    return b;
  });
  tabs.append(...tabButtons);
  const list = el(doc, 'div', 'history-popover-list');
  const foot = el(doc, 'div', 'history-popover-foot');
  box.append(head, search, tabs, list, foot);

  const emptyText: Record<HistoryTab, string> = {
    all: pairText('还没有访问记录', 'No history yet'),
    open: pairText('没有打开的标签', 'No open tabs'),
    closed: pairText('还没有关闭的标签页', 'No recently closed tabs'),
  };

  function draw(): void {
    for (const b of tabButtons) b.classList.toggle('is-active', b.dataset.tab === tab);
    const source = host.source();
    const rows = historyRows(tab, source, search.value);
    const now = Date.now();
    list.replaceChildren(
      ...(rows.length
        ? rows.map((row) => {
            const item = el(doc, 'div', row.active ? 'history-row is-active' : 'history-row');
            item.setAttribute('role', 'button');
            const marks = [row.pinned ? pairText('已固定', 'Pinned') : '', row.outline ? pairText('大纲笔记', 'Outline note') : '', row.locked ? pairText('只读', 'Read-only') : ''].filter(Boolean);
            item.append(el(doc, 'span', 'history-row-name', row.name));
            if (marks.length) item.append(el(doc, 'span', 'history-row-marks', marks.join(' · ')));
            item.append(el(doc, 'span', 'history-row-detail', row.detail));
            if (row.at) item.append(el(doc, 'span', 'history-row-time', relativeLabel(row.at, now)));
            item.addEventListener('click', () => {
              close();
              host.run(row.action);
            });
            return item;
          })
        : [el(doc, 'div', 'history-empty', emptyText[tab])]),
    );
    foot.replaceChildren();
    if (tab === 'open') {
      const others = el(doc, 'button', 'history-close-others', pairText('关闭其他标签', 'Close other tabs'));
      others.type = 'button';
      others.title = pairText('固定标签会保留', 'Pinned tabs are kept');
      others.disabled = source.open.length < 2;
      others.addEventListener('click', () => {
        close();
        host.closeOthers();
      });
      foot.append(others);
    }
  }

  const onPointer = (event: Event) => {
    if (!(event.target instanceof Node) || !box.contains(event.target)) close();
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    close();
  };
  function close(): void {
    doc.removeEventListener('pointerdown', onPointer, true);
    doc.removeEventListener('keydown', onKey, true);
    box.remove();
  }
  search.addEventListener('input', draw);
  closeButton.addEventListener('click', close);
  clear.addEventListener('click', () => void host.clear().then((done) => done && draw()));
  draw();
  doc.body.append(box);
  closeTooltips(doc);
  const r = anchor.getBoundingClientRect();
  const height = box.offsetHeight;
  const viewH = win?.innerHeight ?? 800;
  const below = r.bottom + GAP;
  const y = below + height > viewH && r.top - GAP - height > 0 ? r.top - GAP - height : below;
  const at = clampPosition(r.left, y, Math.min(WIDTH, box.offsetWidth || WIDTH), height, win?.innerWidth ?? 1200, viewH);
  box.style.left = `${at.x}px`;
  box.style.top = `${at.y}px`;
  doc.addEventListener('pointerdown', onPointer, true);
  doc.addEventListener('keydown', onKey, true);
  search.focus();
  return close;
}

function readTab(host: HistoryPopoverHost): string | null {
  try {
    return host.storage?.getItem(HISTORY_TAB_KEY) ?? null;
  } catch {
    return null;
  }
}
