// Search tokens: word runs of any script, CJK runs as overlapping pairs.
// A hand-written scanner: the same rules as one regular expression with Unicode classes, which
// some engines (the web view's among them) run many times slower.

const isCjk = (c: number) =>
  (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0x3040 && c <= 0x30ff) || (c >= 0xac00 && c <= 0xd7af);
const letterOrDigitRe = /^[\p{L}\p{N}]$/u;
const wordPartRe = /^[\p{L}\p{N}\p{M}'’_-]$/u;
const asciiAlnum = (c: number) => (c >= 0x30 && c <= 0x39) || (c >= 0x61 && c <= 0x7a) || (c >= 0x41 && c <= 0x5a);

/** A word starts with a letter or digit of any script, outside the CJK ranges. */
function startsWord(c: number, ch: string): boolean {
  if (c < 0x80) return asciiAlnum(c);
  return !isCjk(c) && letterOrDigitRe.test(ch);
}

/** A word goes on with letters, digits, combining marks, apostrophes, "_" and "-". */
function continuesWord(c: number, ch: string): boolean {
  if (c < 0x80) return asciiAlnum(c) || c === 0x27 || c === 0x5f || c === 0x2d;
  return !isCjk(c) && (c === 0x2019 || wordPartRe.test(ch));
}

/** Tokens of a text in order, repeats kept. */
export function tokenise(source: string): string[] {
  const text = source.toLowerCase();
  const out: string[] = [];
  let i = 0;
  while (i < text.length) {
    const c = text.codePointAt(i)!;
    const width = c > 0xffff ? 2 : 1;
    if (isCjk(c)) {
      // The CJK ranges are all in the basic plane: one code unit per character.
      let j = i + 1;
      while (j < text.length && isCjk(text.charCodeAt(j))) j++;
      if (j - i === 1) out.push(text[i]);
      else for (let k = i; k + 1 < j; k++) out.push(text.slice(k, k + 2));
      i = j;
      continue;
    }
    if (!startsWord(c, text.slice(i, i + width))) { i += width; continue; }
    let j = i + width;
    while (j < text.length) {
      const d = text.codePointAt(j)!;
      const w = d > 0xffff ? 2 : 1;
      if (!continuesWord(d, text.slice(j, j + w))) break;
      j += w;
    }
    out.push(text.slice(i, j));
    i = j;
  }
  return out;
}
