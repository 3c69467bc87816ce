// Wiki links as written in a line: `[[target#sub|alias]]` and embeds `![[…]]`. The target is
// the text before the first unescaped `|` (trimmed), the path the target before `#`.

export interface WikiLinkMatch {
  /** Offsets in the scanned text. */
  from: number;
  to: number;
  embed: boolean;
  /** The text between the brackets. */
  body: string;
  /** Offset of the body's start and of the alias separator (-1 without one). */
  bodyFrom: number;
  pipe: number;
  target: string;
  path: string;
  /** The part after `#`, without it ("" when none). */
  subpath: string;
  alias: string | null;
}

/** The offset of the first `|` not escaped by a backslash, or -1. */
export function unescapedPipe(body: string): number {
  for (let i = 0; i < body.length; i++) {
    if (body[i] === '\\') i++;
    else if (body[i] === '|') return i;
  }
  return -1;
}

export function parseWikiBody(body: string): { target: string; path: string; subpath: string; alias: string | null; pipe: number } {
  const pipe = unescapedPipe(body);
  const target = (pipe < 0 ? body : body.slice(0, pipe)).replace(/\\\|/g, '|').trim();
  const hash = target.indexOf('#');
  return {
    target,
    path: (hash < 0 ? target : target.slice(0, hash)).trim(),
    subpath: hash < 0 ? '' : target.slice(hash + 1).trim(),
    alias: pipe < 0 ? null : body.slice(pipe + 1),
    pipe,
  };
}

const wikiRe = /(!?)\[\[([^\n\]]*?)\]{2,}/g;

/** The wiki links of one line of text (or any text without line breaks in its links). */
export function findWikiLinks(text: string): WikiLinkMatch[] {
  const out: WikiLinkMatch[] = [];
  if (!text.includes('[[')) return out;
  for (const m of text.matchAll(wikiRe)) {
    const body = m[2]!;
    if (!body.trim()) continue;
    const from = m.index;
    const bodyFrom = from + m[1]!.length + 2;
    const parsed = parseWikiBody(body);
    // `]]]` belongs to the link: the extra brackets are part of its closing run.
    out.push({ from, to: from + m[0].length, embed: m[1] === '!', body, bodyFrom, ...parsed, pipe: parsed.pipe < 0 ? -1 : bodyFrom + parsed.pipe });
  }
  return out;
}
