// Reads front matter into the rows the properties card shows. Line based like
// the edit functions: anything it cannot show as a simple row is marked
// complex (shown, not editable) or counted as ignored.

import { normalizeDate, type PropertyType } from './frontmatter-edit';

export interface PropertyValueView {
  text: string;
  href?: string;
}

export type ScalarKind = 'string' | 'number' | 'boolean' | 'date';

export interface PropertyRow {
  key: string;
  values: PropertyValueView[];
  tags: boolean;
  /** Offset of the row's line within the front-matter text. */
  offset: number;
  multiline?: { text: string; block: { style: '|' | '>' } };
  list?: { values: string[]; style: 'block' | 'flow' | 'inline' };
  scalar?: { text: string; kind: ScalarKind };
  complex: boolean;
  declared?: PropertyType;
  mismatch: boolean;
}

export interface ParsedProperties {
  rows: PropertyRow[];
  ignored: number;
  duplicates: string[];
}

const KEY = /^("(?:[^"\\]|\\.)*"|'(?:[^']|'')*'|[^\s"'#:][^:]*?)[ \t]*:(?:[ \t]+(.*)|[ \t]*)$/;

function unquoteKey(raw: string): string {
  if (raw.startsWith('"')) {
    try {
      return JSON.parse(raw) as string;
    } catch {
      return raw.slice(1, -1);
    }
  }
  if (raw.startsWith("'")) return raw.slice(1, -1).replace(/''/g, "'");
  return raw;
}

function stripComment(value: string): string {
  let quote = '';
  for (let i = 0; i < value.length; i++) {
    const ch = value[i];
    if (quote) {
      if (ch === '\\' && quote === '"') i++;
      else if (ch === quote) quote = '';
    } else if ((ch === '"' || ch === "'") && (i === 0 || /[\s[,{]/.test(value[i - 1]))) quote = ch;
    else if (ch === '#' && (i === 0 || /\s/.test(value[i - 1]))) return value.slice(0, i);
  }
  return value;
}

function unquote(value: string): { text: string; quoted: boolean } {
  const v = value.trim();
  if (v.length >= 2 && v.startsWith('"') && v.endsWith('"')) {
    try {
      return { text: JSON.parse(v) as string, quoted: true };
    } catch {
      return { text: v.slice(1, -1), quoted: true };
    }
  }
  if (v.length >= 2 && v.startsWith("'") && v.endsWith("'")) return { text: v.slice(1, -1).replace(/''/g, "'"), quoted: true };
  return { text: v, quoted: false };
}

const splitTags = (text: string) => text.split(/[,，\s]+/).filter((t) => t !== '');

function splitFlow(inner: string): string[] {
  const out: string[] = [];
  let current = '';
  let quote = '';
  for (const ch of inner) {
    if (quote) {
      if (ch === quote) quote = '';
      current += ch;
    } else if (ch === '"' || ch === "'") {
      quote = ch;
      current += ch;
    } else if (ch === ',') {
      out.push(current);
      current = '';
    } else current += ch;
  }
  out.push(current);
  return out.map((item) => unquote(item).text.trim()).filter((item) => item !== '');
}

function flowIsComplex(inner: string): boolean {
  if (/[[{]/.test(inner)) return true;
  return /"[^"]*,[^"]*"|'[^']*,[^']*'/.test(inner);
}

function valueView(text: string): PropertyValueView {
  const wiki = /^\[\[([^\]|]+)(?:\|([^\]]*))?\]\]$/.exec(text);
  if (wiki) return { text: wiki[2] ?? wiki[1], href: wiki[1] };
  if (/^https?:\/\/\S+$/.test(text)) return { text, href: text };
  return { text };
}

/** Rows of the front-matter text (with its `---` lines), given the declared types. */
export function parseProperties(frontmatter: string, declared: Record<string, PropertyType> = {}): ParsedProperties {
  const lines = frontmatter.split(/\r?\n/);
  const offsets: number[] = [];
  let pos = 0;
  for (const line of frontmatter.split('\n')) {
    offsets.push(pos);
    pos += line.length + 1;
  }
  const rows: PropertyRow[] = [];
  const seen = new Map<string, number>();
  const duplicates = new Set<string>();
  let ignored = 0;
  let current: PropertyRow | null = null;
  const last = lines.length - 1;
  for (let i = 1; i < last; i++) {
    const line = lines[i];
    if (line.trim() === '' || line.trimStart().startsWith('#')) continue;
    const item = /^[ \t]*-(?:[ \t]+(.*)|[ \t]*)$/.exec(line);
    if (item) {
      if (!current) {
        ignored++;
        continue;
      }
      const value = stripComment(item[1] ?? '').trim();
      if (/^[^\s"'][^:]*:(?:\s|$)/.test(value) || /^[|>{]/.test(value) || /^\[(?!\[)/.test(value)) {
        current.complex = true;
      } else if (current.scalar && current.scalar.text !== '') {
        current.complex = true;
      } else {
        const values = current.list?.values ?? [];
        const text = unquote(value).text;
        values.push(...(current.tags ? splitTags(text) : text ? [text] : []));
        current.list = { values, style: 'block' };
        current.scalar = undefined;
      }
      continue;
    }
    if (/^[ \t]/.test(line)) {
      if (current) current.complex = true;
      else ignored++;
      continue;
    }
    const m = KEY.exec(line);
    if (!m) {
      ignored++;
      current = null;
      continue;
    }
    const key = unquoteKey(m[1]);
    const row: PropertyRow = {
      key,
      values: [],
      tags: /^tags?$/i.test(key),
      offset: offsets[i],
      complex: false,
      mismatch: false,
    };
    if (seen.has(key)) duplicates.add(key);
    seen.set(key, (seen.get(key) ?? 0) + 1);
    rows.push(row);
    current = row;
    const value = stripComment(m[2] ?? '').trim();
    const block = /^([|>])[1-9]?[+-]?[1-9]?$/.exec(value);
    if (block) {
      const body: string[] = [];
      let j = i + 1;
      for (; j < last; j++) {
        const l = lines[j];
        if (l.trim() !== '' && !/^[ \t]/.test(l)) break;
        body.push(l);
      }
      while (body.length && body[body.length - 1].trim() === '') body.pop();
      const first = body.find((l) => l.trim() !== '');
      const indent = first ? /^[ \t]*/.exec(first)![0].length : 0;
      const dedented = body.map((l) => l.slice(Math.min(indent, /^[ \t]*/.exec(l)![0].length)));
      const style = block[1] as '|' | '>';
      const text = style === '>' ? foldLines(dedented) : dedented.join('\n');
      row.multiline = { text, block: { style } };
      i = j - 1;
      current = null;
      continue;
    }
    if (value.startsWith('[') && value.endsWith(']') && !value.startsWith('[[')) {
      const inner = value.slice(1, -1);
      if (flowIsComplex(inner)) row.complex = true;
      const items = splitFlow(inner);
      // A complex list is shown as written: a quoted tag with a comma stays one item.
      row.list = { values: row.tags && !row.complex ? items.flatMap(splitTags) : items, style: 'flow' };
      continue;
    }
    if (value.startsWith('{')) {
      row.complex = true;
      continue;
    }
    const { text, quoted } = unquote(value);
    if (row.tags && !quoted && text !== '') {
      row.list = { values: splitTags(text), style: 'inline' };
      continue;
    }
    let kind: ScalarKind = 'string';
    if (!quoted && /^(?:true|false)$/.test(text)) kind = 'boolean';
    else if (!quoted && /^-?(?:\d+(?:\.\d+)?|\.\d+)$/.test(text)) kind = 'number';
    row.scalar = { text, kind };
  }
  for (const row of rows) {
    if (duplicates.has(row.key)) row.complex = true;
    applyDeclared(row, declared[row.key]);
    row.values = viewValues(row);
  }
  return { rows, ignored, duplicates: [...duplicates] };
}

function foldLines(lines: string[]): string {
  let out = '';
  for (const line of lines) {
    if (line.trim() === '') out += '\n';
    else out += out === '' || out.endsWith('\n') ? line : ` ${line}`;
  }
  return out;
}

function viewValues(row: PropertyRow): PropertyValueView[] {
  if (row.multiline) return row.multiline.text ? [{ text: row.multiline.text }] : [];
  if (row.list) return row.list.values.map(valueView);
  if (row.scalar && row.scalar.text !== '') {
    const t = row.scalar.text;
    if (/^\[.*\]$/.test(t) && !t.startsWith('[[')) return splitFlow(t.slice(1, -1)).map(valueView);
    return [valueView(t)];
  }
  return [];
}

function applyDeclared(row: PropertyRow, type: PropertyType | undefined): void {
  if (!type) return;
  row.declared = type;
  if (type === 'multiline') {
    if (!row.multiline) row.mismatch = true;
    return;
  }
  if (row.multiline) {
    row.mismatch = true;
    return;
  }
  if (type === 'list') {
    if (row.scalar) {
      const text = row.scalar.text;
      row.list = { values: text === '' ? [] : text.split(/[,，]/).map((v) => v.trim()).filter(Boolean), style: 'inline' };
      row.scalar = undefined;
    }
    return;
  }
  if (row.list) {
    row.scalar = { text: row.list.values.join(', '), kind: 'string' };
    row.list = undefined;
    row.mismatch = true;
    return;
  }
  const text = row.scalar?.text ?? '';
  if (!row.scalar) return;
  if (type === 'number') {
    row.scalar.kind = 'number';
    if (text !== '' && !/^-?(?:\d+(?:\.\d+)?|\.\d+)$/.test(text)) row.mismatch = true;
  } else if (type === 'boolean') {
    row.scalar.kind = 'boolean';
    if (text !== '' && text !== 'true' && text !== 'false') row.mismatch = true;
  } else if (type === 'date') {
    row.scalar.kind = 'date';
    if (text !== '' && normalizeDate(text) === null) row.mismatch = true;
  } else row.scalar.kind = 'string';
}

/** The type a row is shown and edited as. */
export function effectiveType(row: PropertyRow): PropertyType {
  if (row.declared) return row.declared;
  if (row.multiline) return 'multiline';
  if (row.list) return 'list';
  if (row.scalar?.kind === 'number') return 'number';
  if (row.scalar?.kind === 'boolean') return 'boolean';
  if (row.scalar?.kind === 'date') return 'date';
  return 'text';
}
