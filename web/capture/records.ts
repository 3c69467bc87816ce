// The capture window's stored records (settings, window bounds, the unsent draft, the tag list)
// read defensively, and the small text rules of the composer.
import { isPlainObject } from '../platform/decode';

export const SETTINGS_KEY = 'velk.capture.settings';
export const BOUNDS_KEY = 'velk.capture.bounds';
export const DRAFT_KEY = 'velk.capture.draft';
export const TAGS_KEY = 'velk.capture.tags';
export const MAX_DRAFT = 200000;
export const MAX_IMAGE_BYTES = 20971520;

export interface CaptureSettings {
  opacity: number;
  sendKey: 'enter' | 'mod-enter';
  blurAction: 'icon' | 'stay';
  clipboardGhost: boolean;
  quickSend: boolean;
  recordSource: boolean;
  recordTime: boolean;
  destination: 'daily';
}

export interface CaptureBounds {
  x: number;
  y: number;
  width: number;
}

export interface CaptureDraft {
  v: 1;
  text: string;
  done: number[];
}

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

function readJson(store: Store, key: string): unknown {
  try {
    const raw = store.getItem(key);
    return raw === null ? null : JSON.parse(raw);
  } catch {
    return null;
  }
}

function writeJson(store: Store, key: string, value: unknown): void {
  try {
    store.setItem(key, JSON.stringify(value));
  } catch {
    // a full storage only loses this record
  }
}

export function readSettings(store: Store): CaptureSettings {
  const s = readJson(store, SETTINGS_KEY);
  const r = isPlainObject(s) ? s : {};
  const opacity = typeof r.opacity === 'number' && r.opacity >= 0.4 && r.opacity <= 1 ? r.opacity : 0.78;
  return {
    opacity,
    sendKey: r.sendKey === 'mod-enter' ? 'mod-enter' : 'enter',
    blurAction: r.blurAction === 'stay' ? 'stay' : 'icon',
    clipboardGhost: r.clipboardGhost !== false,
    quickSend: r.quickSend === true,
    recordSource: r.recordSource !== false,
    recordTime: r.recordTime === true,
    destination: 'daily',
  };
}

export const writeSettings = (store: Store, settings: CaptureSettings) => writeJson(store, SETTINGS_KEY, settings);

export function readBounds(store: Store): CaptureBounds | null {
  const b = readJson(store, BOUNDS_KEY);
  if (!isPlainObject(b)) return null;
  const { x, y, width } = b;
  if (typeof x !== 'number' || typeof y !== 'number' || typeof width !== 'number') return null;
  if (![x, y, width].every(Number.isFinite) || width < 300) return null;
  return { x, y, width };
}

export const writeBounds = (store: Store, bounds: CaptureBounds) =>
  writeJson(store, BOUNDS_KEY, { x: Math.round(bounds.x), y: Math.round(bounds.y), width: Math.round(bounds.width) });

const lineCount = (text: string) => text.split('\n').length;
const cleanDone = (done: unknown, lines: number) =>
  Array.isArray(done) ? [...new Set(done.filter((i): i is number => Number.isInteger(i) && i >= 0 && i < lines))].sort((a, b) => a - b) : [];

export function readDraft(store: Store): CaptureDraft | null {
  const d = readJson(store, DRAFT_KEY);
  if (!isPlainObject(d) || typeof d.text !== 'string' || !d.text.trim()) return null;
  return { v: 1, text: d.text, done: cleanDone(d.done, lineCount(d.text)) };
}

/** Stores the draft; a blank or over-long text deletes the stored one instead. */
export function writeDraft(store: Store, text: string, done: Iterable<number>): void {
  const normalised = text.replace(/\r\n?/g, '\n');
  if (!normalised.trim() || normalised.length > MAX_DRAFT) {
    try {
      store.removeItem(DRAFT_KEY);
    } catch {
      // ignored
    }
    return;
  }
  writeJson(store, DRAFT_KEY, { v: 1, text: normalised, done: cleanDone([...done], lineCount(normalised)) });
}

/** The published tags: non-empty strings, at most four. */
export function readTags(store: Store): string[] {
  const tags = readJson(store, TAGS_KEY);
  return Array.isArray(tags) ? tags.filter((t): t is string => typeof t === 'string' && t !== '').slice(0, 4) : [];
}

/** A tag put in place of the selection, spaced from its neighbours; answers the text and the caret. */
export function insertTag(text: string, from: number, to: number, tag: string): { text: string; caret: number } {
  const before = text.slice(0, from);
  const after = text.slice(to);
  const lead = before !== '' && !/\s$/.test(before) ? ' ' : '';
  const trail = /^\s/.test(after) ? '' : ' ';
  const insert = `${lead}#${tag}${trail}`;
  return { text: before + insert + after, caret: from + insert.length };
}

/** The images a capture may send: at most 20 MiB each. */
export function sendableImages<T extends { size: number }>(files: readonly T[]): { send: T[]; skipped: T[] } {
  const send: T[] = [];
  const skipped: T[] = [];
  for (const file of files) (file.size > MAX_IMAGE_BYTES ? skipped : send).push(file);
  return { send, skipped };
}

/** The text of a dropped file: its first 8000 characters. */
export const droppedText = (text: string) => text.slice(0, 8000);

/** Whether a file name is a text file the composer reads. */
export const isTextFileName = (name: string) => /\.(md|markdown|mdown|mkd|txt)$/i.test(name);

/** Line depth for the task mirror: leading spaces and tabs (a tab counts two), halved, at most 6. */
export function lineDepth(line: string): number {
  const lead = /^[ \t]*/.exec(line)![0];
  const width = [...lead].reduce((n, c) => n + (c === '\t' ? 2 : 1), 0);
  return Math.min(Math.floor(width / 2), 6);
}

/** Indents or outdents every line touched by [from, to]. */
export function shiftLines(text: string, from: number, to: number, outdent: boolean): { text: string; from: number; to: number } {
  const start = text.lastIndexOf('\n', from - 1) + 1;
  const endBreak = text.indexOf('\n', to);
  const end = endBreak < 0 ? text.length : endBreak;
  const lines = text.slice(start, end).split('\n');
  let firstDelta = 0;
  const changed = lines.map((line, i) => {
    let next: string;
    if (!outdent) next = `  ${line}`;
    else if (line.startsWith('  ')) next = line.slice(2);
    else if (line.startsWith('\t') || line.startsWith(' ')) next = line.slice(1);
    else next = line;
    if (i === 0) firstDelta = next.length - line.length;
    return next;
  });
  const block = changed.join('\n');
  const result = text.slice(0, start) + block + text.slice(end);
  if (lines.length === 1) {
    const shift = (p: number) => Math.max(start, p + firstDelta);
    return { text: result, from: shift(from), to: shift(to) };
  }
  return { text: result, from: start, to: start + block.length };
}
