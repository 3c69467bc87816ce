// Phones' replacement for the right panel: a sheet with the outline, links, properties and
// counts of the active document.
import { pairText, type TextPair } from '../i18n/texts';
import { modal } from '../ui/modal';
import { wordCount } from './list-rules';
import { el } from '../ui/dom';

export type InfoTab = 'outline' | 'links' | 'properties' | 'stats';

export interface InfoHeading {
  level: number;
  text: string;
  pos: number;
}

export interface InfoLink {
  path: string;
  label?: string;
  context: string;
  line: number;
  missing: boolean;
}

export interface DocumentInfo {
  text: string;
  headings: InfoHeading[];
  /** The workspace path; null for an unsaved document. */
  path: string | null;
  /** The unsaved document's name. */
  name?: string;
  frontMatter: Record<string, unknown>;
  tags: string[];
  /** Backlinks and outgoing links of the path (workspace documents only). */
  links?: { backlinks: InfoLink[]; outgoing: InfoLink[] };
}

export interface DocumentInfoActions {
  goToHeading(heading: InfoHeading): void;
  openLink(link: InfoLink): void;
  openTag(tag: string): void;
}

const T = {
  title: { zh: '文档信息', en: 'Document info' },
  outline: { zh: '大纲', en: 'Outline' },
  links: { zh: '链接', en: 'Links' },
  properties: { zh: '属性', en: 'Properties' },
  stats: { zh: '统计', en: 'Stats' },
  noHeadings: { zh: '这篇文档还没有标题。', en: 'No headings in this note.' },
  backlinks: { zh: '反向链接', en: 'Backlinks' },
  outgoing: { zh: '出链', en: 'Outgoing' },
  unsavedLinks: {
    zh: '未保存文档没有库内路径，保存后才能查看反链和出链。',
    en: 'Unsaved notes have no vault path. Save the note to see backlinks and outgoing links.',
  },
  noLinks: { zh: '没有反向链接或出链。', en: 'No backlinks or outgoing links.' },
  path: { zh: '路径', en: 'Path' },
  unsaved: { zh: '未保存文档', en: 'Unsaved note' },
  noProperties: { zh: '没有属性；可以在正文顶部的属性卡里添加。', en: 'No properties; add them from the property card at the top of the note.' },
  words: { zh: '字数', en: 'Words' },
  characters: { zh: '字符', en: 'Characters' },
  headings: { zh: '标题', en: 'Headings' },
  missing: { zh: '缺失', en: 'missing' },
} as const satisfies Record<string, TextPair>;

const TABS: InfoTab[] = ['outline', 'links', 'properties', 'stats'];

function propertyValue(value: unknown): string {
  if (Array.isArray(value)) return value.map((item) => (typeof item === 'object' && item !== null ? JSON.stringify(item) : String(item))).join(' · ');
  if (value !== null && typeof value === 'object') return JSON.stringify(value);
  return String(value ?? '');
}

/** The body of one tab; `close` closes the sheet after a choice. */
export function renderInfoTab(doc: Document, tab: InfoTab, info: DocumentInfo, actions: DocumentInfoActions, close: () => void): HTMLElement {
  const body = el(doc, 'div', `doc-info-body doc-info-${tab}`);
  const empty = (text: TextPair) => body.append(el(doc, 'p', 'doc-info-empty', pairText(text)));
  if (tab === 'outline') {
    if (!info.headings.length) empty(T.noHeadings);
    for (const heading of info.headings) {
      const item = el(doc, 'button', 'doc-info-heading');
      item.style.paddingLeft = `${8 + 14 * Math.max(0, heading.level - 1)}px`;
      item.append(el(doc, 'span', 'doc-info-level', `H${heading.level}`), el(doc, 'span', 'doc-info-text', heading.text));
      item.addEventListener('click', () => (actions.goToHeading(heading), close()));
      body.append(item);
    }
  } else if (tab === 'links') {
    if (info.path === null || !info.links) return (empty(T.unsavedLinks), body);
    const groups: [TextPair, InfoLink[]][] = [[T.backlinks, info.links.backlinks], [T.outgoing, info.links.outgoing]];
    if (!groups.some(([, links]) => links.length)) return (empty(T.noLinks), body);
    for (const [name, links] of groups) {
      body.append(el(doc, 'h3', 'doc-info-group', `${pairText(name)} · ${links.length}`));
      for (const link of links) {
        const item = el(doc, 'button', `doc-info-link${link.missing ? ' missing' : ''}`);
        item.append(el(doc, 'span', 'doc-info-text', link.label || link.path), el(doc, 'span', 'doc-info-context', link.context));
        if (link.missing) item.title = pairText(T.missing);
        item.addEventListener('click', () => (actions.openLink(link), close()));
        body.append(item);
      }
    }
  } else if (tab === 'properties') {
    const rows = el(doc, 'dl', 'doc-info-properties');
    const row = (key: string, value: string) => rows.append(el(doc, 'dt', '', key), el(doc, 'dd', '', value));
    row(pairText(T.path), info.path ?? (info.name || pairText(T.unsaved)));
    for (const [key, value] of Object.entries(info.frontMatter)) row(key, propertyValue(value));
    body.append(rows);
    for (const tag of info.tags) {
      const button = el(doc, 'button', 'doc-info-tag', `#${tag}`);
      button.addEventListener('click', () => (actions.openTag(tag), close()));
      body.append(button);
    }
    if (!Object.keys(info.frontMatter).length && !info.tags.length) empty(T.noProperties);
  } else {
    const counts: [TextPair, number][] = [[T.words, wordCount(info.text)], [T.characters, info.text.length], [T.headings, info.headings.length]];
    for (const [label, n] of counts) {
      const cell = el(doc, 'div', 'doc-info-stat');
      cell.append(el(doc, 'strong', '', String(n)), el(doc, 'span', '', pairText(label)));
      body.append(cell);
    }
  }
  return body;
}

/** Opens the sheet on `tab` (the outline unless asked otherwise); resolves when it closes. */
export async function openDocumentInfo(info: DocumentInfo, actions: DocumentInfoActions, tab: InfoTab = 'outline', doc: Document = document): Promise<void> {
  const tabs = el(doc, 'div', 'doc-info-tabs');
  tabs.setAttribute('role', 'tablist');
  const holder = el(doc, 'div', 'doc-info-holder');
  await modal<null>({
    title: pairText(T.title),
    className: 'doc-info-sheet',
    body: (() => {
      const wrap = el(doc, 'div', 'doc-info');
      wrap.append(tabs, holder);
      return wrap;
    })(),
    dismissValue: null,
    onOpen: (_dialog, close) => {
      const show = (chosen: InfoTab) => {
        tabs.querySelectorAll('button').forEach((button) => button.setAttribute('aria-selected', String(button.dataset.tab === chosen)));
        holder.replaceChildren(renderInfoTab(doc, chosen, info, actions, () => close(null)));
      };
      for (const name of TABS) {
        const button = el(doc, 'button', 'doc-info-tab', pairText(T[name]));
        button.dataset.tab = name;
        button.setAttribute('role', 'tab');
        button.addEventListener('click', () => show(name));
        tabs.append(button);
      }
      show(tab);
    },
  }, doc);
}
