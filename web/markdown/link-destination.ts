// Inline links as CommonMark reads them: `[label](destination "title")`, where the destination
// is either `<…>` (spaces allowed) or a run without spaces whose parentheses balance, and
// backslash escapes of punctuation stand for the character. Link targets in notes are file
// paths, so percent escapes are decoded too when a destination is taken as a path.

export interface InlineLink {
  /** Offset of "[" (or "!" of an image). */
  start: number;
  /** Offset just after the closing ")". */
  end: number;
  image: boolean;
  label: string;
  /** The destination as written, without its angle brackets. */
  raw: string;
  /** Offsets of `raw` in the text. */
  rawFrom: number;
  rawTo: number;
  /** Whether the destination was written in angle brackets. */
  angle: boolean;
  /** The destination with backslash escapes resolved (percent escapes kept). */
  destination: string;
}

const PUNCTUATION = /[!-/:-@[-`{-~]/;

/** Resolves backslash escapes of ASCII punctuation. */
export function unescapeDestination(raw: string): string {
  return raw.replace(/\\([!-/:-@[-`{-~])/g, '$1');
}

/** Percent-decoded text; text whose escapes do not decode is kept as written. */
export function decodePercent(text: string): string {
  if (!text.includes('%')) return text;
  try { return decodeURIComponent(text); } catch { return text; }
}

/** A destination as a path: escapes resolved, then percent escapes decoded. */
export function destinationPath(destination: string): string {
  return decodePercent(destination);
}

const isSpace = (c: string | undefined) => c === ' ' || c === '\t' || c === '\n' || c === '\r';

function skipSpaces(text: string, at: number): number {
  let newlines = 0;
  while (at < text.length && isSpace(text[at])) {
    if (text[at] === '\n' && ++newlines > 1) return -1;
    at++;
  }
  return at;
}

/**
 * Reads the part of an inline link after "](": the destination, an optional title and the
 * closing ")". `open` is the offset of "(". Null when it is no link destination.
 */
export function readDestination(text: string, open: number): { end: number; raw: string; rawFrom: number; rawTo: number; angle: boolean } | null {
  let at = skipSpaces(text, open + 1);
  if (at < 0) return null;
  let raw: string, rawFrom: number, rawTo: number, angle = false;
  if (text[at] === '<') {
    angle = true;
    rawFrom = at + 1;
    let i = rawFrom;
    for (; i < text.length; i++) {
      const c = text[i];
      if (c === '\\' && i + 1 < text.length && PUNCTUATION.test(text[i + 1]!)) { i++; continue; }
      if (c === '>' || c === '<' || c === '\n') break;
    }
    if (text[i] !== '>') return null;
    rawTo = i;
    at = i + 1;
  } else {
    rawFrom = at;
    let depth = 0;
    let i = at;
    for (; i < text.length; i++) {
      const c = text[i]!;
      if (c === '\\' && i + 1 < text.length && PUNCTUATION.test(text[i + 1]!)) { i++; continue; }
      if (isSpace(c) || c.charCodeAt(0) < 0x20 || c === '\x7f') break;
      if (c === '(') { if (++depth > 32) return null; continue; }
      if (c === ')') { if (depth === 0) break; depth--; }
    }
    if (depth !== 0) return null;
    rawTo = i;
    at = i;
  }
  raw = text.slice(rawFrom, rawTo);
  const beforeTitle = at;
  at = skipSpaces(text, at);
  if (at < 0) return null;
  const quote = text[at];
  if (at > beforeTitle && (quote === '"' || quote === "'" || quote === '(')) {
    const close = quote === '(' ? ')' : quote;
    let i = at + 1;
    for (; i < text.length; i++) {
      const c = text[i];
      if (c === '\\' && i + 1 < text.length) { i++; continue; }
      if (c === close) break;
      if (quote === '(' && c === '(') return null;
    }
    if (i >= text.length) return null;
    at = skipSpaces(text, i + 1);
    if (at < 0) return null;
  }
  if (text[at] !== ')') return null;
  return { end: at + 1, raw, rawFrom, rawTo, angle };
}

/**
 * Every inline link and image of `text` (one line or many). `scan` may be a masked copy of the
 * text (code and the like replaced by spaces, same length): links are found in it and their
 * destinations read from `text`.
 */
export function inlineLinks(text: string, scan: string = text, limit = Infinity): InlineLink[] {
  const found: InlineLink[] = [];
  let from = 0;
  while (found.length < limit) {
    const close = scan.indexOf('](', from);
    if (close < 0) break;
    // The label: back to the nearest "[" on the same line that no other "]" closes first.
    let open = close - 1;
    let depth = 0;
    for (; open >= 0; open--) {
      const c = scan[open];
      if (c === '\n') { open = -1; break; }
      if (c === ']' && scan[open - 1] !== '\\') depth++;
      else if (c === '[' && scan[open - 1] !== '\\') {
        if (depth === 0) break;
        depth--;
      }
    }
    if (open < 0 || open < from - 1) { from = close + 2; continue; }
    // The "](" stands outside masked text; the destination is read from the source.
    const read = readDestination(text, close + 1);
    if (!read) { from = close + 2; continue; }
    const image = open > 0 && text[open - 1] === '!';
    found.push({
      start: image ? open - 1 : open,
      end: read.end,
      image,
      label: text.slice(open + 1, close),
      raw: read.raw,
      rawFrom: read.rawFrom,
      rawTo: read.rawTo,
      angle: read.angle,
      destination: unescapeDestination(read.raw),
    });
    from = read.end;
  }
  return found;
}

/**
 * How a path is written as a link destination, in the style `like` was written in: in angle
 * brackets, percent-escaped, or plain; a path that cannot stand plain (spaces, parentheses,
 * angle brackets) goes into angle brackets unless `like` used percent escapes.
 */
export function formatDestination(path: string, like: { angle: boolean; raw: string }): string {
  const escaped = /%[0-9a-f]{2}/i.test(like.raw);
  if (like.angle) return `<${path.replace(/[<>\\]/g, '\\$&')}>`;
  if (escaped) return encodeURI(path).replace(/[()]/g, (c) => (c === '(' ? '%28' : '%29'));
  if (/[\s()<>]/.test(path) || path.includes('\\')) return `<${path.replace(/[<>\\]/g, '\\$&')}>`;
  return path;
}
