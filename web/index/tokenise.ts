// Search tokens: word runs of any script, CJK runs as overlapping pairs.

const cjk = '\\u3400-\\u4DBF\\u4E00-\\u9FFF\\u3040-\\u30FF\\uAC00-\\uD7AF';
const tokenRe = new RegExp(
  `([${cjk}]+)|((?:(?![${cjk}])[\\p{L}\\p{N}])(?:(?![${cjk}])[\\p{L}\\p{N}\\p{M}'’_-])*)`, 'gu');

/** Tokens of a text in order, repeats kept. */
export function tokenise(text: string): string[] {
  const out: string[] = [];
  for (const m of text.toLowerCase().matchAll(tokenRe)) {
    if (m[2] !== undefined) { out.push(m[2]); continue; }
    const run = Array.from(m[1]);
    if (run.length === 1) { out.push(run[0]); continue; }
    for (let i = 0; i + 1 < run.length; i++) out.push(run[i] + run[i + 1]);
  }
  return out;
}
