// Where the comments of a YAML text lie, as the `yaml` package reads it: a "#"
// that starts a comment (after a space or at a line's start, outside quoted
// scalars), running to the line's end, in block and flow collections alike.
import { Parser } from 'yaml';

export interface YamlComment {
  /** Offset of the "#". */
  from: number;
  /** Offset of the comment's end (its line's end). */
  to: number;
}

function collect(token: unknown, out: YamlComment[]): void {
  if (Array.isArray(token)) {
    for (const item of token) collect(item, out);
    return;
  }
  if (!token || typeof token !== 'object') return;
  const t = token as { type?: unknown; offset?: unknown; source?: unknown };
  if (t.type === 'comment' && typeof t.offset === 'number' && typeof t.source === 'string') {
    out.push({ from: t.offset, to: t.offset + t.source.length });
    return;
  }
  for (const value of Object.values(token)) if (value && typeof value === 'object') collect(value, out);
}

/** The comments of `text`, in order. */
export function yamlComments(text: string): YamlComment[] {
  const out: YamlComment[] = [];
  for (const token of new Parser().parse(text)) collect(token, out);
  return out.sort((a, b) => a.from - b.from);
}
