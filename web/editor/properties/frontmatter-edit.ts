// Line-based edits of a note's front matter. Each function takes the whole
// note text (or just its front-matter text) and returns the whole new text or
// throws `FrontmatterEditError`; the YAML is never re-serialised, so comments,
// quoting, line endings and a byte-order mark survive every edit.
import { yamlText } from '../../markdown/yaml-scalar';

import { frontMatterEnd } from '../../markdown/frontmatter';

export class FrontmatterEditError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'FrontmatterEditError';
  }
}

export type PropertyType = 'text' | 'number' | 'boolean' | 'date' | 'list' | 'multiline';
export const PROPERTY_TYPES: PropertyType[] = ['text', 'number', 'boolean', 'date', 'list', 'multiline'];

interface Line {
  text: string;
  eol: string;
}

interface Doc {
  bom: string;
  lines: Line[];
  eol: string;
  /** Index of the opening and closing mark lines, or null without front matter. */
  open: number;
  close: number;
}

function readDoc(text: string): Doc {
  const bom = text.startsWith('\uFEFF') ? '\uFEFF' : '';
  const body = text.slice(bom.length);
  const lines: Line[] = [];
  const re = /([^\r\n]*)(\r\n|\n|\r|$)/g;
  for (let m = re.exec(body); m; m = re.exec(body)) {
    lines.push({ text: m[1], eol: m[2] });
    if (m[2] === '') break;
  }
  const eol = /\r\n/.test(body) ? '\r\n' : '\n';
  const close = frontMatterEnd(lines.map((line) => line.text));
  return { bom, lines, eol, open: close > 0 ? 0 : -1, close };
}

function writeDoc(doc: Doc): string {
  return doc.bom + doc.lines.map((l) => l.text + l.eol).join('');
}

function newLines(doc: Doc, texts: string[]): Line[] {
  return texts.map((text) => ({ text, eol: doc.eol }));
}

/** Replaces lines [from, to) with new ones, keeping the final line's ending when at the end. */
function splice(doc: Doc, from: number, to: number, texts: string[]): void {
  const added = newLines(doc, texts);
  if (to === doc.lines.length && added.length) added[added.length - 1].eol = doc.lines[to - 1]?.eol ?? doc.eol;
  doc.lines.splice(from, to - from, ...added);
}

const KEY_LINE =
  /^([ \t]*)("(?:[^"\\]|\\.)*"|'(?:[^']|'')*'|(?!-[ \t]|-$)[^\s"'#:][^:]*?)([ \t]*:[ \t]*)(.*)$/u;

interface KeyLine {
  indent: string;
  raw: string;
  key: string;
  sep: string;
  value: string;
}

function readKeyLine(text: string): KeyLine | null {
  const m = KEY_LINE.exec(text);
  if (!m) return null;
  const raw = m[2];
  let key = raw;
  if (raw.startsWith('"')) {
    try {
      key = JSON.parse(raw) as string;
    } catch {
      return null;
    }
  } else if (raw.startsWith("'")) key = raw.slice(1, -1).replace(/''/g, "'");
  return { indent: m[1], raw, key, sep: m[3], value: m[4] };
}

export function isValidPropertyKey(key: string): boolean {
  return /^[\p{L}\p{N}_][\p{L}\p{N}_-]*$/u.test(key);
}

function writeKey(key: string): string {
  return /^\p{N}/u.test(key) ? JSON.stringify(key) : key;
}

const isBlank = (text: string) => text.trim() === '';
const isIndented = (text: string) => /^[ \t]/.test(text);
const isListItem = (text: string) => /^[ \t]*-(?:[ \t]|$)/.test(text);

interface KeyBlock {
  line: number;
  /** One past the block's last non-blank line. */
  end: number;
  head: KeyLine;
  list: boolean;
  complex: boolean;
}

/** The block of the top-level key on line `line`. */
function blockAt(doc: Doc, line: number, head: KeyLine): KeyBlock {
  let end = line + 1;
  let list = false;
  let complex = false;
  for (let i = line + 1; i < doc.close; i++) {
    const text = doc.lines[i].text;
    if (isBlank(text)) continue;
    if (!isIndented(text) && !isListItem(text)) break;
    if (isListItem(text)) list = true;
    else complex = true;
    end = i + 1;
  }
  return { line, end, head, list, complex };
}

type Found = { block: KeyBlock; nested: false } | { nested: true } | null;

function findKey(doc: Doc, key: string): Found {
  for (let i = doc.open + 1; i < doc.close; i++) {
    const text = doc.lines[i].text;
    if (isBlank(text) || text.trimStart().startsWith('#')) continue;
    const head = readKeyLine(text);
    if (!head || head.key !== key) continue;
    if (head.indent) return { nested: true };
    return { block: blockAt(doc, i, head), nested: false };
  }
  return null;
}

function topLevelKeys(doc: Doc): KeyBlock[] {
  const out: KeyBlock[] = [];
  for (let i = doc.open + 1; i < doc.close; i++) {
    const text = doc.lines[i].text;
    if (isBlank(text) || isIndented(text) || text.startsWith('#')) continue;
    const head = readKeyLine(text);
    if (head) out.push(blockAt(doc, i, head));
  }
  return out;
}

/** Splits a value from its trailing comment (the `#` and the whitespace before it). */
function splitComment(value: string): [string, string] {
  let quote = '';
  for (let i = 0; i < value.length; i++) {
    const ch = value[i];
    if (quote) {
      if (ch === '\\' && quote === '"') i++;
      else if (ch === quote) quote = '';
      continue;
    }
    if ((ch === '"' || ch === "'") && (i === 0 || /[\s[,{]/.test(value[i - 1]))) quote = ch;
    else if (ch === '#' && i > 0 && /\s/.test(value[i - 1])) {
      let start = i;
      while (start > 0 && /\s/.test(value[start - 1])) start--;
      return [value.slice(0, start), value.slice(start)];
    }
  }
  if (value.startsWith('#')) return ['', value];
  return [value, ''];
}

// ---- Scalars ---------------------------------------------------------------

export function formatYamlScalar(value: string | number | boolean | null): string {
  if (value === null) return 'null';
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) throw new FrontmatterEditError('不是有效数字');
    return String(value);
  }
  return yamlText(value);
}

const DATE_VALUE = /^\d{4}-\d{2}-\d{2}(?:[ T]\d{2}:\d{2}(?::\d{2})?)?$/;

function checkKey(key: string): void {
  if (!isValidPropertyKey(key)) throw new FrontmatterEditError(`不支持的字段名：${key}`);
}

/** Adds `texts` as new top-level lines, creating the front matter when there is none. */
function appendLines(doc: Doc, texts: string[]): void {
  if (doc.open < 0) {
    const empty = doc.lines.length === 1 && doc.lines[0].text === '';
    const block = newLines(doc, ['---', ...texts, '---']);
    if (empty) doc.lines = block;
    else doc.lines = [...block, { text: '', eol: doc.eol }, ...doc.lines];
    doc.open = 0;
    doc.close = texts.length + 1;
    return;
  }
  let at = doc.open + 1;
  for (let i = doc.close - 1; i > doc.open; i--) {
    if (!isBlank(doc.lines[i].text)) {
      at = i + 1;
      break;
    }
  }
  doc.lines.splice(at, 0, ...newLines(doc, texts));
  doc.close += texts.length;
}

function removeBlock(doc: Doc, block: KeyBlock): void {
  doc.lines.splice(block.line, block.end - block.line);
  doc.close -= block.end - block.line;
  for (let i = doc.open + 1; i < doc.close; i++) if (!isBlank(doc.lines[i].text)) return;
  // Nothing left: drop the whole front matter and one blank line after it.
  let end = doc.close + 1;
  if (end < doc.lines.length && isBlank(doc.lines[end].text)) end++;
  doc.lines.splice(0, end);
  if (!doc.lines.length) doc.lines.push({ text: '', eol: '' });
  doc.open = -1;
  doc.close = -1;
}

function rewriteValue(doc: Doc, block: KeyBlock, value: string, comment: string): void {
  const sep = /[ \t]$/.test(block.head.sep) ? block.head.sep : `${block.head.sep} `;
  const text = value === '' ? `${block.head.raw}${block.head.sep.trimEnd()}${comment}` : `${block.head.raw}${sep}${value}${comment}`;
  doc.lines[block.line] = { ...doc.lines[block.line], text: block.head.indent + text };
}

export type PropertyValue = string | number | boolean | null | undefined;

function setPropertyIn(doc: Doc, key: string, value: PropertyValue, options: { date?: boolean }): void {
  checkKey(key);
  const text =
    value === undefined
      ? undefined
      : options.date && typeof value === 'string' && DATE_VALUE.test(value)
        ? value
        : formatYamlScalar(value);
  const found = doc.open < 0 ? null : findKey(doc, key);
  if (!found) {
    if (text !== undefined) appendLines(doc, [`${writeKey(key)}: ${text}`]);
    return;
  }
  if (found.nested) throw new FrontmatterEditError(`“${key}”是嵌套字段，暂不支持编辑`);
  const block = found.block;
  if (text === undefined) {
    removeBlock(doc, block);
    return;
  }
  const [old, comment] = splitComment(block.head.value);
  if (block.list || block.complex || /^[|>[{]/.test(old.trim())) {
    throw new FrontmatterEditError(`“${key}”不是单行标量，暂不支持编辑`);
  }
  rewriteValue(doc, block, text, comment);
}

export function setProperty(text: string, key: string, value: PropertyValue, options: { date?: boolean } = {}): string {
  const doc = readDoc(text);
  setPropertyIn(doc, key, value, options);
  return writeDoc(doc);
}

export function setProperties(text: string, entries: Array<{ key: string; value: PropertyValue }>): string {
  const doc = readDoc(text);
  for (const { key, value } of entries) setPropertyIn(doc, key, value, {});
  return writeDoc(doc);
}

export function hasProperty(text: string, key: string): boolean {
  const doc = readDoc(text);
  return doc.open >= 0 && findKey(doc, key) !== null;
}

export function setExistingDateProperty(text: string, key: string, value: string): string {
  return hasProperty(text, key) ? setProperty(text, key, value, { date: true }) : text;
}

export function setListProperty(text: string, key: string, values: string[], options: { keepEmpty?: boolean } = {}): string {
  checkKey(key);
  const items = values.map((v) => v.trim()).filter((v) => v !== '');
  const doc = readDoc(text);
  const found = doc.open < 0 ? null : findKey(doc, key);
  const notList = () => new FrontmatterEditError(`“${key}”不是简单列表，暂不支持编辑`);
  if (!found) {
    if (items.length) appendLines(doc, [`${writeKey(key)}:`, ...items.map((v) => `  - ${formatYamlScalar(v)}`)]);
    else if (options.keepEmpty) appendLines(doc, [`${writeKey(key)}: []`]);
    return writeDoc(doc);
  }
  if (found.nested) throw new FrontmatterEditError(`“${key}”是嵌套字段，暂不支持编辑`);
  const block = found.block;
  const [old, comment] = splitComment(block.head.value);
  const value = old.trim();
  if (block.complex) throw notList();
  if (!items.length) {
    if (!options.keepEmpty) {
      removeBlock(doc, block);
      return writeDoc(doc);
    }
    if (/^[|>{]/.test(value)) throw notList();
    splice(doc, block.line + 1, block.end, []);
    doc.close -= block.end - block.line - 1;
    rewriteValue(doc, block, '[]', comment);
    return writeDoc(doc);
  }
  if (block.list) {
    let first = block.line + 1;
    while (!isListItem(doc.lines[first].text)) first++;
    const indent = /^[ \t]*/.exec(doc.lines[first].text)![0];
    const texts = items.map((v) => `${indent}- ${formatYamlScalar(v)}`);
    splice(doc, first, block.end, texts);
    return writeDoc(doc);
  }
  if (value.startsWith('[')) {
    rewriteValue(doc, block, `[${items.map((v) => formatFlowItem(v)).join(', ')}]`, comment);
  } else if (/^[|>{]/.test(value)) {
    throw notList();
  } else if (value !== '') {
    rewriteValue(doc, block, formatYamlScalar(items.join(', ')), comment);
  } else {
    doc.lines.splice(block.end, 0, ...newLines(doc, items.map((v) => `  - ${formatYamlScalar(v)}`)));
    doc.close += items.length;
  }
  return writeDoc(doc);
}

function formatFlowItem(value: string): string {
  const scalar = formatYamlScalar(value);
  return scalar === value && /[,[\]{}]/.test(value) ? JSON.stringify(value) : scalar;
}

const BLOCK_INDICATOR = /^[|>][1-9]?[+-]?$|^[|>][+-]?[1-9]?$/;

export function setMultilineProperty(
  text: string,
  key: string,
  value: string | undefined,
  options: { keepEmpty?: boolean } = {},
): string {
  checkKey(key);
  const doc = readDoc(text);
  const found = doc.open < 0 ? null : findKey(doc, key);
  if (found?.nested) throw new FrontmatterEditError(`“${key}”是嵌套字段，暂不支持编辑`);
  if (value === undefined || (value === '' && !options.keepEmpty)) {
    if (found && !found.nested) removeBlock(doc, found.block);
    return writeDoc(doc);
  }
  const indicator = /\r?\n$/.test(value) ? '|' : '|-';
  const content = value.replace(/\r?\n$/, '');
  const contentLines = content === '' ? [] : content.split(/\r\n|\n|\r/);
  if (!found) {
    appendLines(doc, [`${writeKey(key)}: ${indicator}`, ...contentLines.map((l) => (l === '' ? '' : `  ${l}`))]);
    return writeDoc(doc);
  }
  const block = found.block;
  const [old] = splitComment(block.head.value);
  if (!BLOCK_INDICATOR.test(old.trim())) throw new FrontmatterEditError(`“${key}”不是多行字段`);
  let end = block.line + 1;
  let indent = '  ';
  let seenIndent = false;
  for (let i = block.line + 1; i < doc.close; i++) {
    const t = doc.lines[i].text;
    if (isBlank(t)) continue;
    if (!isIndented(t)) break;
    if (!seenIndent) {
      indent = /^[ \t]*/.exec(t)![0];
      seenIndent = true;
    }
    end = i + 1;
  }
  const texts = contentLines.map((l) => (l === '' ? '' : indent + l));
  doc.lines.splice(block.line + 1, end - block.line - 1, ...newLines(doc, texts));
  doc.close += texts.length - (end - block.line - 1);
  return writeDoc(doc);
}

export function renameProperty(text: string, oldKey: string, newKey: string): string {
  checkKey(newKey);
  if (oldKey === newKey) return text;
  const doc = readDoc(text);
  const keys = doc.open < 0 ? [] : topLevelKeys(doc);
  const block = keys.find((b) => b.head.key === oldKey);
  if (!block) throw new FrontmatterEditError(`找不到字段：${oldKey}`);
  if (keys.some((b) => b.head.key === newKey)) throw new FrontmatterEditError(`字段已存在：${newKey}`);
  const line = doc.lines[block.line];
  doc.lines[block.line] = { ...line, text: writeKey(newKey) + line.text.slice(block.head.raw.length) };
  return writeDoc(doc);
}

export function moveProperty(text: string, key: string, other: string, before = true): string {
  if (key === other || !isValidPropertyKey(key) || !isValidPropertyKey(other)) return text;
  const doc = readDoc(text);
  if (doc.open < 0) return text;
  const keys = topLevelKeys(doc);
  const index = keys.findIndex((b) => b.head.key === key);
  const target = keys.find((b) => b.head.key === other);
  if (index < 0 || !target) return text;
  // The moved block runs up to the next top-level key (or the end of the body).
  const from = keys[index].line;
  const to = keys[index + 1]?.line ?? doc.close;
  const taken = doc.lines.slice(from, to).map((l) => ({ ...l, eol: l.eol || doc.eol }));
  const targetEnd = keys[keys.indexOf(target) + 1]?.line ?? doc.close;
  let at = before ? target.line : targetEnd;
  doc.lines.splice(from, to - from);
  if (at > from) at -= to - from;
  doc.lines.splice(at, 0, ...taken);
  return writeDoc(doc);
}

export function addTypedProperty(text: string, key: string, type: PropertyType): string {
  checkKey(key);
  if (hasProperty(text, key)) throw new FrontmatterEditError(`字段已存在：${key}`);
  const value = { text: '""', number: '0', boolean: 'false', date: '""', list: '[]', multiline: '|' }[type];
  const doc = readDoc(text);
  appendLines(doc, [`${writeKey(key)}: ${value}`]);
  return writeDoc(doc);
}

export function inferPropertyType(value: string): PropertyType {
  const v = value.trim();
  if (/^(?:true|false)$/i.test(v)) return 'boolean';
  if (/^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/.test(v)) return 'number';
  if (/^\d{4}-\d{2}-\d{2}$/.test(v)) return 'date';
  return 'text';
}

/** `YYYY-MM-DD[ HH:MM[:SS]]`, "" for an empty text, or null when it is no valid date. */
export function normalizeDate(text: string): string | null {
  const t = text.trim();
  if (t === '') return '';
  const m = /^(.*?)(?:(?:\s+|T)(\d{1,2}):(\d{2})(?::(\d{2}))?)?$/.exec(t);
  if (!m) return null;
  const d =
    /^(\d{4})\s*[-/.年]\s*(\d{1,2})\s*[-/.月]\s*(\d{1,2})\s*日?$/.exec(m[1]) ?? /^(\d{4})(\d{2})(\d{2})$/.exec(m[1]);
  if (!d) return null;
  const [y, mo, day] = [Number(d[1]), Number(d[2]), Number(d[3])];
  const date = new Date(Date.UTC(y, mo - 1, day));
  if (mo < 1 || mo > 12 || date.getUTCFullYear() !== y || date.getUTCMonth() !== mo - 1 || date.getUTCDate() !== day) {
    return null;
  }
  const two = (n: number) => String(n).padStart(2, '0');
  let out = `${String(y).padStart(4, '0')}-${two(mo)}-${two(day)}`;
  if (m[2] !== undefined) {
    const [h, min] = [Number(m[2]), Number(m[3])];
    if (h > 23 || min > 59) return null;
    out += ` ${two(h)}:${two(min)}`;
    if (m[4] !== undefined) {
      if (Number(m[4]) > 59) return null;
      out += `:${m[4]}`;
    }
  }
  return out;
}

export function minimalChange(oldText: string, newText: string): { from: number; to: number; insert: string } {
  let start = 0;
  const max = Math.min(oldText.length, newText.length);
  while (start < max && oldText[start] === newText[start]) start++;
  let end = 0;
  while (end < max - start && oldText[oldText.length - 1 - end] === newText[newText.length - 1 - end]) end++;
  return { from: start, to: oldText.length - end, insert: newText.slice(start, newText.length - end) };
}
