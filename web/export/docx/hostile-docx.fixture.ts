// Hostile Word files made on the spot for the tests: a package of small XML parts, then
// patched where a hostile file lies (sizes in the zip directory) or bloated where it bombs.
import { Deflate } from 'fflate';
import JSZip from 'jszip';

type Bytes = Uint8Array<ArrayBuffer>;

const CONTENT_TYPES = '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>';
const RELS = '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>';
const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';

export const documentXml = (body: string, prolog = '<?xml version="1.0" encoding="UTF-8"?>') =>
  `${prolog}<w:document ${W}><w:body>${body}</w:body></w:document>`;

/** A minimal .docx holding the given parts besides its content types and relationships. */
export async function docxOf(parts: Record<string, string | Uint8Array>): Promise<Bytes> {
  const zip = new JSZip();
  zip.file('[Content_Types].xml', CONTENT_TYPES);
  zip.file('_rels/.rels', RELS);
  for (const [name, data] of Object.entries(parts)) zip.file(name, data);
  return new Uint8Array(await zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' }));
}

/** The nested entities that expand a few hundred bytes into gigabytes in a parser that allows them. */
export function laughs(levels = 9): string {
  const lines = ['<!ENTITY l0 "lol">'];
  for (let i = 1; i <= levels; i++) lines.push(`<!ENTITY l${i} "${`&l${i - 1};`.repeat(10)}">`);
  return `<?xml version="1.0"?><!DOCTYPE w:document [${lines.join('')}]>`;
}

/** The part's size as the zip directory (and local header) state it, rewritten. */
export function claimSize(zip: Bytes, name: string, size: number): Bytes {
  const out = zip.slice();
  const view = new DataView(out.buffer);
  const wanted = new TextEncoder().encode(name);
  const matches = (at: number, nameAt: number) => wanted.every((b, i) => out[nameAt + i] === b) && view.getUint16(at, true) === wanted.length;
  for (let at = 0; at + 46 < out.length; at++) {
    const sig = view.getUint32(at, true);
    if (sig === 0x04034b50 && matches(at + 26, at + 30)) view.setUint32(at + 22, size, true);
    if (sig === 0x02014b50 && matches(at + 28, at + 46)) view.setUint32(at + 24, size, true);
  }
  return out;
}

/** Raw deflate of `size` zero bytes, made a megabyte at a time. */
export function deflatedZeros(size: number): Bytes {
  const parts: Uint8Array[] = [];
  const deflate = new Deflate({ level: 9 }, (chunk) => void parts.push(chunk));
  const block = new Uint8Array(1024 * 1024);
  for (let left = size; left > 0; left -= block.length) deflate.push(block.subarray(0, Math.min(left, block.length)), left <= block.length);
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) (out.set(part, at), (at += part.length));
  return out;
}

/** A .docx whose `name` part is `compressed` (raw deflate) claimed to inflate to `size` bytes. */
export function docxWithDeflated(name: string, compressed: Uint8Array, size: number): Bytes {
  const enc = new TextEncoder();
  const files: { name: Uint8Array; method: number; data: Uint8Array; size: number }[] = [
    { name: enc.encode('[Content_Types].xml'), method: 0, data: enc.encode(CONTENT_TYPES), size: CONTENT_TYPES.length },
    { name: enc.encode('_rels/.rels'), method: 0, data: enc.encode(RELS), size: RELS.length },
    { name: enc.encode(name), method: 8, data: compressed, size },
  ];
  const chunks: Uint8Array[] = [];
  const central: Uint8Array[] = [];
  let offset = 0;
  for (const file of files) {
    const local = new Uint8Array(30 + file.name.length);
    const lv = new DataView(local.buffer);
    lv.setUint32(0, 0x04034b50, true);
    lv.setUint16(4, 20, true);
    lv.setUint16(8, file.method, true);
    lv.setUint32(18, file.data.length, true);
    lv.setUint32(22, file.size, true);
    lv.setUint16(26, file.name.length, true);
    local.set(file.name, 30);
    const head = new Uint8Array(46 + file.name.length);
    const hv = new DataView(head.buffer);
    hv.setUint32(0, 0x02014b50, true);
    hv.setUint16(4, 20, true);
    hv.setUint16(6, 20, true);
    hv.setUint16(10, file.method, true);
    hv.setUint32(20, file.data.length, true);
    hv.setUint32(24, file.size, true);
    hv.setUint16(28, file.name.length, true);
    hv.setUint32(42, offset, true);
    head.set(file.name, 46);
    chunks.push(local, file.data);
    central.push(head);
    offset += local.length + file.data.length;
  }
  const centralSize = central.reduce((n, c) => n + c.length, 0);
  const end = new Uint8Array(22);
  const ev = new DataView(end.buffer);
  ev.setUint32(0, 0x06054b50, true);
  ev.setUint16(8, files.length, true);
  ev.setUint16(10, files.length, true);
  ev.setUint32(12, centralSize, true);
  ev.setUint32(16, offset, true);
  const all = [...chunks, ...central, end];
  const out = new Uint8Array(all.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of all) (out.set(c, at), (at += c.length));
  return out;
}
