// Planned text edits ("hunks") in raw file coordinates, a fingerprint to tell whether a file
// changed since the edits were planned, and a capped match counter.

export interface Hunk {
  from: number;
  to: number;
  insert: string;
}

/** Where an applied hunk now stands, and the text it took away. */
export interface ReverseHunk {
  from: number;
  to: number;
  removed: string;
}

/** Sorted, clamped to the text, overlaps with an earlier hunk and edits that change nothing dropped. */
export function normalizeHunks(text: string, hunks: readonly Hunk[]): Hunk[] {
  const clamp = (n: number) => Math.max(0, Math.min(text.length, Number.isFinite(n) ? Math.trunc(n) : 0));
  const sorted = hunks
    .filter((h) => h && typeof h.insert === 'string')
    .map((h) => {
      const from = clamp(h.from);
      return { from, to: Math.max(from, clamp(h.to)), insert: h.insert };
    })
    .sort((a, b) => a.from - b.from || a.to - b.to);
  const out: Hunk[] = [];
  let end = -1;
  for (const h of sorted) {
    if (h.from === h.to && !h.insert) continue;
    if (h.insert === text.slice(h.from, h.to)) continue;
    if (h.from < end) continue;
    out.push(h);
    end = h.to;
  }
  return out;
}

/** The text with the hunks applied; a hunk starting before the previous one ended is ignored. */
export function applyHunks(text: string, hunks: readonly Hunk[]): string {
  const parts: string[] = [];
  let at = 0;
  for (const h of hunks) {
    if (h.from < at) continue;
    parts.push(text.slice(at, h.from), h.insert);
    at = h.to;
  }
  parts.push(text.slice(at));
  return parts.join('');
}

/** For each hunk in order, the range it covers after the edit and the text it removed. */
export function reverseHunks(text: string, hunks: readonly Hunk[]): ReverseHunk[] {
  let shift = 0;
  return hunks.map((h) => {
    const from = h.from + shift;
    shift += h.insert.length - (h.to - h.from);
    return { from, to: from + h.insert.length, removed: text.slice(h.from, h.to) };
  });
}

// cyrb53: a fast 53-bit string hash (public domain), used as a change detector only.
function cyrb53(text: string, seed: number): number {
  let h1 = 0xdeadbeef ^ seed;
  let h2 = 0x41c6ce57 ^ seed;
  for (let i = 0; i < text.length; i++) {
    const ch = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ ch, 2654435761);
    h2 = Math.imul(h2 ^ ch, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507);
  h1 ^= Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507);
  h2 ^= Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return 4294967296 * (2097151 & h2) + (h1 >>> 0);
}

/** The text's fingerprint: its length and two 53-bit hashes, in base 36, joined with ":". */
export function hashText(text: string): string {
  return [text.length, cyrb53(text, 0), cyrb53(text, 2654435769)].map((n) => n.toString(36)).join(':');
}

export const MATCH_COUNT_CAP = 1000;

/** Matches of the expression in the text: 0 or 1 unless global, else up to `cap`. */
export function countMatches(regex: RegExp, text: string, cap = MATCH_COUNT_CAP): number {
  regex.lastIndex = 0;
  if (!regex.global) return regex.test(text) ? 1 : 0;
  let count = 0;
  while (count < cap) {
    const at = regex.lastIndex;
    const m = regex.exec(text);
    if (!m) break;
    count++;
    if (regex.lastIndex <= at || !m[0].length) regex.lastIndex = Math.max(at, m.index) + 1;
    if (regex.lastIndex > text.length) break;
  }
  regex.lastIndex = 0;
  return count;
}
