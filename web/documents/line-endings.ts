// Line endings and the byte-order mark of a document's text. Documents hold their text with
// LF line endings and without a mark; saving puts both back the way the file had them.

const BOM = '\uFEFF';
// Only the start of a long file decides its line-ending style.
const CRLF_PROBE_CHARS = 10_000;

export interface SplitText {
  text: string;
  bom: boolean;
  crlf: boolean;
}

/** Removes a leading U+FEFF and turns every CR LF and lone CR into LF. */
export function splitLineEndings(raw: string): SplitText {
  const bom = raw.startsWith(BOM);
  const rest = bom ? raw.slice(1) : raw;
  const crlf = rest.slice(0, CRLF_PROBE_CHARS).includes('\r\n');
  return { text: rest.replace(/\r\n?/g, '\n'), bom, crlf };
}

/** The text as it goes to disk: CR LF when the file used it, the mark when it had one. */
export function restoreLineEndings(doc: { text: string; bom: boolean; crlf: boolean }): string {
  const text = doc.crlf ? doc.text.replace(/\n/g, '\r\n') : doc.text;
  return doc.bom ? BOM + text : text;
}
