// ATX headings as the editor reads them: one to six `#` indented at most three
// spaces, then a space, a tab or the line's end; an optional closing run of `#`
// after a space is not part of the text.

export interface AtxHeading {
  level: number;
  /** The heading's text, trimmed, without the closing `#` run. */
  text: string;
}

const atxRe = /^ {0,3}(#{1,6})(?=[ \t]|$)(.*)$/;

/** The ATX heading on `line` (block quote markers already taken off), or null. */
export function atxHeading(line: string): AtxHeading | null {
  const m = atxRe.exec(line.endsWith('\r') ? line.slice(0, -1) : line);
  if (!m) return null;
  const text = m[2].trim().replace(/(?:^|[ \t]+)#+$/, '').trim();
  return { level: m[1].length, text };
}
