// The links panel: backlinks and outgoing links of the active note, in two collapsible sections.
import { pairText, uiText } from '../i18n/texts';
import type { LinkRow } from './link-rows';
import { el } from '../ui/dom';

export const MAX_ROWS = 200;
export const COLLAPSED_KEY = 'velk.rightPanel.collapsedLinks';

export interface LinkSource {
  /** The active workspace note, or null. */
  activePath(): string | null;
  backlinks(path: string): LinkRow[];
  outgoing(path: string): LinkRow[];
  open(path: string, line: number): void;
}

type SectionId = 'backlinks' | 'outgoing';

export function readCollapsed(storage: Storage | null): Set<SectionId> {
  try {
    const raw: unknown = JSON.parse(storage?.getItem(COLLAPSED_KEY) ?? '[]');
    return new Set(Array.isArray(raw) ? raw.filter((v): v is SectionId => v === 'backlinks' || v === 'outgoing') : []);
  } catch {
    return new Set();
  }
}

export const moreText = (shown: number, total: number) =>
  pairText(`仅显示前 ${shown} 条，共 ${total} 条`, `Showing the first ${shown} of ${total}`);

export class LinksPanel {
  readonly element: HTMLElement;
  private readonly collapsed: Set<SectionId>;

  constructor(private readonly doc: Document, private readonly source: LinkSource, private readonly storage: Storage | null) {
    this.element = el(doc, 'div', 'rp-links');
    this.collapsed = readCollapsed(storage);
  }

  render(): void {
    const path = this.source.activePath();
    if (!path) {
      this.element.replaceChildren(el(this.doc, 'div', 'rp-empty', uiText('ui.noFile', 'No document open')));
      return;
    }
    const back = this.source.backlinks(path);
    const out = this.source.outgoing(path);
    if (!back.length && !out.length) {
      this.element.replaceChildren(el(this.doc, 'div', 'rp-empty', uiText('ui.noLinksBoth', 'No backlinks or outgoing links')));
      return;
    }
    this.element.replaceChildren(
      this.section('backlinks', uiText('ui.backlinks', 'Backlinks'), back, uiText('ui.noBacklinks', 'No backlinks')),
      this.section('outgoing', uiText('ui.links', 'Outgoing links'), out, uiText('ui.noLinks', 'No outgoing links')),
    );
  }

  private section(id: SectionId, title: string, rows: LinkRow[], empty: string): HTMLElement {
    const doc = this.doc;
    const section = el(doc, 'section', 'rp-section');
    section.dataset.section = id;
    const collapsed = this.collapsed.has(id);
    section.classList.toggle('is-collapsed', collapsed);
    const head = el(doc, 'button', 'rp-section-head');
    head.type = 'button';
    head.title = pairText('点击折叠/展开', 'Click to fold or unfold');
    head.setAttribute('aria-expanded', String(!collapsed));
    head.append(el(doc, 'span', 'rp-section-chevron', collapsed ? '▸' : '▾'), el(doc, 'span', 'rp-section-title', title), el(doc, 'span', 'rp-section-count', String(rows.length)));
    head.addEventListener('click', () => this.toggle(id));
    section.append(head);
    if (collapsed) return section;
    const list = el(doc, 'div', 'rp-list');
    if (!rows.length) list.append(el(doc, 'div', 'rp-empty', empty));
    for (const row of rows.slice(0, MAX_ROWS)) list.append(this.row(row, id));
    if (rows.length > MAX_ROWS) list.append(el(doc, 'div', 'rp-more', moreText(MAX_ROWS, rows.length)));
    section.append(list);
    return section;
  }

  private row(row: LinkRow, section: SectionId): HTMLElement {
    const doc = this.doc;
    const item = el(doc, 'div', 'rp-item');
    item.tabIndex = 0;
    item.setAttribute('role', 'button');
    item.dataset.path = row.path;
    item.title = row.path;
    if (!row.resolved) item.classList.add('rp-item-unresolved');
    const head = el(doc, 'div', 'rp-item-head');
    head.append(el(doc, 'span', 'rp-item-label', row.label));
    if (row.count > 1) head.append(el(doc, 'span', 'rp-item-count', String(row.count)));
    item.append(head);
    if (row.context) item.append(el(doc, 'div', 'rp-item-context', row.context));
    // A backlink opens its source at the link's line; an outgoing row opens its target.
    const open = () => this.source.open(row.path, section === 'backlinks' ? row.line : 0);
    item.addEventListener('click', open);
    item.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      open();
    });
    return item;
  }

  private toggle(id: SectionId): void {
    if (this.collapsed.has(id)) this.collapsed.delete(id);
    else this.collapsed.add(id);
    try {
      this.storage?.setItem(COLLAPSED_KEY, JSON.stringify([...this.collapsed]));
    } catch {
      // Not kept: the sections fold for this run.
    }
    this.render();
  }
}
