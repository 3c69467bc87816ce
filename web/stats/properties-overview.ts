// The "Properties overview" dialog: every front-matter key of the workspace with its type, how
// many notes have it, sample values and buttons opening sample notes, filtered by a search field.
import { pairText } from '../i18n/texts';
import type { OverviewRow } from '../index';
import type { PropertyType } from '../editor';
import { TYPE_ICONS, TYPE_NAMES } from '../editor';
import type { ModalOptions } from '../ui/modal';
import './properties-overview.css';
import { el } from '../ui/dom';

export interface OverviewHost {
  document: Document;
  rows(): OverviewRow[];
  /** The types the user set for keys (they win over the inferred ones). */
  userTypes(): Record<string, PropertyType>;
  open(path: string): void;
  modal(options: ModalOptions<null>): Promise<unknown>;
}

export function filterOverview(rows: readonly OverviewRow[], query: string): OverviewRow[] {
  const needle = query.trim().toLowerCase();
  return needle ? rows.filter((row) => row.key.toLowerCase().includes(needle)) : [...rows];
}

/** "12 properties", or while filtering "Found 3 / 12 properties". */
export function overviewSummary(shown: number, total: number, filtering: boolean): string {
  return filtering ? `${pairText('找到', 'Found')} ${shown} / ${total} ${pairText('个属性', 'properties')}` : `${total} ${pairText('个属性', 'properties')}`;
}

const fileName = (path: string) => path.slice(path.lastIndexOf('/') + 1);

/** The dialog's body; `close` is called before a note opens. */
export function overviewBody(host: OverviewHost, close: () => void): HTMLElement {
  const doc = host.document;
  const rows = host.rows();
  const types = host.userTypes();
  const body = el(doc, 'div', 'props-overview');
  const bar = el(doc, 'div', 'props-overview-bar');
  const search = el(doc, 'input', 'props-overview-search');
  search.type = 'search';
  search.placeholder = pairText('搜索属性名', 'Search properties');
  search.setAttribute('aria-label', search.placeholder);
  const clearButton = (className: string) => {
    const button = el(doc, 'button', className, pairText('清空搜索', 'Clear search'));
    button.type = 'button';
    button.addEventListener('click', () => {
      search.value = '';
      render();
      search.focus();
    });
    return button;
  };
  const clear = clearButton('props-overview-clear');
  const summary = el(doc, 'div', 'props-overview-summary');
  const list = el(doc, 'div', 'props-overview-list');
  bar.append(search, clear);
  body.append(bar, summary, list);

  const rowElement = (row: OverviewRow) => {
    const type: PropertyType = types[row.key] ?? row.type;
    const item = el(doc, 'div', 'props-overview-row');
    item.dataset.key = row.key;
    const head = el(doc, 'div', 'props-overview-head');
    head.append(
      el(doc, 'span', 'props-overview-icon', TYPE_ICONS[type]),
      el(doc, 'span', 'props-overview-key', row.key),
      el(doc, 'span', 'props-overview-type', pairText(...TYPE_NAMES[type])),
      el(doc, 'span', 'props-overview-count', `${row.count} ${pairText('篇', 'notes')}`),
    );
    item.append(head);
    if (row.values.length) item.append(el(doc, 'div', 'props-overview-values', row.values.join(' · ')));
    const notes = el(doc, 'div', 'props-overview-notes');
    for (const path of row.paths) {
      const button = el(doc, 'button', 'props-overview-note', fileName(path));
      button.type = 'button';
      button.title = path;
      button.setAttribute('aria-label', pairText(`打开 ${path}`, `Open ${path}`));
      button.addEventListener('click', () => {
        close();
        host.open(path);
      });
      notes.append(button);
    }
    item.append(notes);
    return item;
  };

  const render = () => {
    const filtering = search.value.trim() !== '';
    const shown = filterOverview(rows, search.value);
    clear.hidden = !filtering;
    summary.textContent = overviewSummary(shown.length, rows.length, filtering);
    if (shown.length || !filtering) {
      list.replaceChildren(...shown.map(rowElement));
      return;
    }
    const empty = el(doc, 'div', 'props-overview-empty');
    empty.append(
      el(doc, 'strong', '', pairText('没有匹配的属性', 'No matching properties')),
      el(doc, 'p', '', pairText('换个关键词，或清空搜索查看全部', 'Try another keyword, or clear the search')),
      clearButton('props-overview-clear-empty'),
    );
    list.replaceChildren(empty);
  };
  search.addEventListener('input', render);
  search.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowDown') return;
    const first = list.querySelector<HTMLElement>('.props-overview-note');
    if (!first) return;
    event.preventDefault();
    first.focus();
  });
  render();
  return body;
}

export async function showPropertiesOverview(host: OverviewHost): Promise<void> {
  let close: (() => void) | null = null;
  const body = overviewBody(host, () => close?.());
  await host.modal({
    title: pairText('属性总览', 'Properties overview'),
    className: 'props-overview-dialog',
    body,
    dismissValue: null,
    onOpen: (_dialog, done) => {
      close = () => done(null);
      body.querySelector<HTMLInputElement>('.props-overview-search')?.focus();
    },
  });
}
