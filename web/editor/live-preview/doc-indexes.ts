// Facts of a whole document that the inline layer looks up while it builds,
// cached per document (and per piece of it, so that an edit costs the path to
// the edited lines): entity decodings, footnote numbers and definitions, and
// the lines of `%%` comment blocks.

import type { Text } from '@codemirror/state';
import { LineStates } from '../line-states';
import { isMarginFootnoteLabel } from '../../markdown/syntax';

const entityCache = new Map<string, string>();
const entityRe = /^&(?:[A-Za-z0-9]{2,32}|#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6});$/;

/** The character an entity stands for, or the entity itself when it names none. */
export function decodeEntity(source: string): string {
  if (!entityRe.test(source)) return source;
  const cached = entityCache.get(source);
  if (cached !== undefined) return cached;
  let decoded = source;
  const numeric = /^&#([xX])?([0-9A-Fa-f]+);$/.exec(source);
  if (numeric) {
    const code = parseInt(numeric[2], numeric[1] ? 16 : 10);
    decoded = code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : '\ufffd';
  } else if (typeof document !== 'undefined') {
    const area = document.createElement('textarea');
    area.innerHTML = source;
    decoded = area.value;
  }
  entityCache.set(source, decoded);
  return decoded;
}

interface FootnoteIndex {
  numbers: Map<string, number>;
  definitions: Map<string, string>;
}

/** The footnotes of one piece of a document: labels in order of first reference, first definition texts. */
interface FootnotePiece {
  references: readonly string[];
  definitions: ReadonlyMap<string, string>;
}

const noFootnotes: FootnotePiece = { references: [], definitions: new Map() };
const footnotePieces = new WeakMap<Text, FootnotePiece>();
const footnoteIndexes = new WeakMap<Text, FootnoteIndex>();

/**
 * The footnotes of a document node. References and definitions never span a
 * line, so a node's are its children's in order; nodes an edit left alone keep
 * theirs, and a new document costs the path to the edited lines.
 */
function footnotePiece(text: Text): FootnotePiece {
  const cached = footnotePieces.get(text);
  if (cached) return cached;
  const references: string[] = [];
  const seen = new Set<string>();
  const definitions = new Map<string, string>();
  const add = (piece: FootnotePiece) => {
    for (const label of piece.references) {
      if (!seen.has(label)) {
        seen.add(label);
        references.push(label);
      }
    }
    for (const [label, definition] of piece.definitions) if (!definitions.has(label)) definitions.set(label, definition);
  };
  if (text.children) {
    for (const child of text.children) add(footnotePiece(child));
  } else {
    for (const iter = text.iterLines(); !iter.next().done;) {
      const line = iter.value;
      if (!line.includes('[^')) continue;
      for (const m of line.matchAll(/^[ \t]{0,3}\[\^([^\]\s[]+)\]:[ \t]?(.*)$/gm)) {
        if (!definitions.has(m[1])) definitions.set(m[1], m[2]);
      }
      for (const m of line.matchAll(/\[\^([^\]\s[]+)\](?!:)/g)) {
        if (!seen.has(m[1])) {
          seen.add(m[1]);
          references.push(m[1]);
        }
      }
    }
  }
  const piece = references.length || definitions.size ? { references, definitions } : noFootnotes;
  footnotePieces.set(text, piece);
  return piece;
}

const marginFootnoteIndexes = new WeakMap<Text, FootnoteIndex>();

/**
 * Footnote numbers (by first reference) and definition texts of a document.
 * With `marginLayout`, defined footnotes with margin labels take no number.
 */
export function footnoteIndex(doc: Text, marginLayout = false): FootnoteIndex {
  const cache = marginLayout ? marginFootnoteIndexes : footnoteIndexes;
  const cached = cache.get(doc);
  if (cached) return cached;
  const piece = footnotePiece(doc);
  const numbered = marginLayout
    ? piece.references.filter((label) => !(isMarginFootnoteLabel(label) && piece.definitions.has(label)))
    : piece.references;
  const index = {
    numbers: new Map(numbered.map((label, i) => [label, i + 1])),
    definitions: new Map(piece.definitions),
  };
  cache.set(doc, index);
  return index;
}

/** The text of the definition line of footnote `label` (after `[^label]:` and its spaces), or null. */
export function footnoteDefinitionText(doc: Text, label: string): { from: number; to: number; text: string } | null {
  const re = new RegExp(`^[ \\t]{0,3}\\[\\^${label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\]:[ \\t]*`);
  for (let n = 1; n <= doc.lines; n++) {
    const line = doc.line(n);
    if (!line.text.includes('[^')) continue;
    const m = re.exec(line.text);
    if (m) return { from: line.from + m[0].length, to: line.to, text: line.text.slice(m[0].length) };
  }
  return null;
}

const commentFenceRe = /^(?:(?:[ \t]*>)+[ \t]?)?[ \t]*(`{3,}|~{3,})/;

/**
 * One line of the `%%` block scan. State: `''` outside, `%` inside a comment
 * block, else the code fence that is open. A line is comment when the state
 * before or after it is `%`.
 */
function commentBlockStep(state: string, text: string): string {
  if (state !== '%') {
    const fence = commentFenceRe.exec(text)?.[1];
    if (fence) {
      if (state === '') return fence;
      return fence[0] === state[0] && fence.length >= state.length ? '' : state;
    }
    if (state !== '') return state;
  }
  const opens = text.startsWith('%%');
  if (state === '%') return opens ? '' : '%';
  return opens && text.indexOf('%%', 2) < 0 ? '%' : '';
}

const commentBlockStates = new LineStates({ start: '', step: commentBlockStep });
const commentBlockCache = new WeakMap<Text, Uint8Array>();

/** Per line (1-based index), whether it belongs to a `%%` comment block (outside fenced code). */
export function commentBlockLines(doc: Text): Uint8Array {
  const cached = commentBlockCache.get(doc);
  if (cached) return cached;
  const lines = commentBlockLinesIn(doc, 1, doc.lines);
  const indexed = new Uint8Array(doc.lines + 1);
  indexed.set(lines, 1);
  commentBlockCache.set(doc, indexed);
  return indexed;
}

/** The `%%` comment block state a document carries into line `line` (1-based): whether a block is open there. */
export function commentBlockStateBefore(doc: Text, line: number): string {
  return commentBlockStates.before(doc, line);
}

/**
 * Whether each of lines `first`..`last` belongs to a `%%` comment block (index
 * 0 is line `first`). Reads only those lines once the document's pieces were
 * scanned, so it stays cheap on every keystroke.
 */
export function commentBlockLinesIn(doc: Text, first: number, last: number): Uint8Array {
  const flags = new Uint8Array(Math.max(0, last - first + 1));
  if (!flags.length) return flags;
  let state = commentBlockStates.before(doc, first);
  let i = 0;
  for (const iter = doc.iterLines(first, last + 1); !iter.next().done; i++) {
    const next = commentBlockStep(state, iter.value);
    if (state === '%' || next === '%') flags[i] = 1;
    state = next;
  }
  return flags;
}
