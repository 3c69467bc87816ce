// The "Document properties" dialog: name, location, time, size, key properties and statistics.
import { pairText, uiText } from '../i18n/texts';
import { parseFrontMatter } from '../markdown/frontmatter';
import { formatSize, textStatistics, utf8Length } from './statistics';

export const SHOWN_PROPERTIES = ['title', 'author', 'tags', 'aliases', 'date', 'created', 'updated', 'status', 'category', 'description', 'summary'];
const MAX_PROPERTIES = 6;

export interface PropertiesSubject {
  name: string;
  /** The location line: "workspace › path", a full path, "File on disk" or "Not saved". */
  location: string;
  mtime?: number;
  text: string;
  selection: string;
  speed: number;
}

export type Row = [label: string, value: string];
export interface Section { title: string; rows: Row[] }

const pad = (n: number) => String(n).padStart(2, '0');

export function formatTime(ms: number | undefined): string {
  if (!ms || !Number.isFinite(ms) || ms <= 0) return '—';
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

function valueText(value: unknown): string {
  if (Array.isArray(value)) return value.map(valueText).filter(Boolean).join(pairText('、', ', ')) || '—';
  if (value === null || value === undefined || value === '') return '—';
  if (value instanceof Date) return value.toISOString().slice(0, 10);
  return typeof value === 'object' ? JSON.stringify(value) : String(value);
}

/** Up to six of the known properties, in the note's own order. */
export function keyProperties(text: string): Row[] | null {
  const front = parseFrontMatter(text);
  if (!front) return null;
  const rows: Row[] = [];
  for (const [key, value] of Object.entries(front)) {
    if (!SHOWN_PROPERTIES.includes(key.trim().toLowerCase())) continue;
    rows.push([key, valueText(value)]);
    if (rows.length === MAX_PROPERTIES) break;
  }
  return rows;
}

export function propertySections(subject: PropertiesSubject): Section[] {
  const stats = textStatistics(subject.text, subject.speed);
  const min = pairText(' 分钟', ' min');
  const sections: Section[] = [
    {
      title: pairText('文档', 'Document'),
      rows: [
        [pairText('名称', 'Name'), subject.name],
        [pairText('位置', 'Location'), subject.location],
        [pairText('修改时间', 'Modified'), formatTime(subject.mtime)],
        [pairText('大小', 'Size'), formatSize(utf8Length(subject.text))],
      ],
    },
  ];
  const properties = keyProperties(subject.text);
  if (properties) sections.push({ title: pairText('属性', 'Properties'), rows: properties });
  sections.push({
    title: pairText('统计', 'Statistics'),
    rows: [
      [pairText('字数', 'Words'), stats.words.toLocaleString()],
      [pairText('字符数', 'Characters'), stats.characters.toLocaleString()],
      [pairText('段落', 'Paragraphs'), stats.paragraphs.toLocaleString()],
      [pairText('阅读时间', 'Reading time'), `${stats.minutes}${min}`],
    ],
  });
  if (subject.selection) {
    const selected = textStatistics(subject.selection, subject.speed);
    sections.push({
      title: pairText('选中内容', 'Selection'),
      rows: [
        [pairText('选中字数', 'Selected words'), selected.words.toLocaleString()],
        [pairText('选中字符', 'Selected characters'), selected.characters.toLocaleString()],
      ],
    });
  }
  return sections;
}

export function propertiesTable(doc: Document, sections: readonly Section[]): HTMLElement {
  const table = doc.createElement('table');
  table.className = 'doc-properties';
  for (const section of sections) {
    const head = table.insertRow();
    head.className = 'doc-properties-section';
    const cell = doc.createElement('th');
    cell.colSpan = 2;
    cell.textContent = section.title;
    head.append(cell);
    for (const [label, value] of section.rows) {
      const row = table.insertRow();
      const name = doc.createElement('th');
      name.textContent = label;
      const data = doc.createElement('td');
      data.textContent = value;
      row.append(name, data);
    }
  }
  return table;
}

export const closeLabel = () => uiText('ui.close', 'Close');
