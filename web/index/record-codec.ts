// The stored form of a metadata record: its JSON text as UTF-8, deflated, after a 4-byte
// (little-endian) count of the UTF-8 bytes. A record's JSON is mostly repeated keys and link
// lines, so it shrinks about four times, and the database reads and writes bytes in proportion
// to it. Deflating runs in the parse workers (the platform's own deflate); inflating is
// synchronous, so a record restored packed is read when asked for, into one reused buffer:
// the count sizes it, and reading ten thousand records leaves no buffers behind.

import { inflateSync } from 'fflate';

const decoder = new TextDecoder('utf-8', { fatal: true });
const HEADER = 4;
/** Larger records than this (64 MB) are not trusted: the count is damaged. */
const MAX_TEXT_BYTES = 64 << 20;
let scratch = new Uint8Array(64 << 10);

/**
 * The packed bytes of a text. The stream's own writer and reader: going through a Blob's stream
 * and a Response costs twice the time per record in the web view, for the same bytes.
 */
export async function deflateText(text: string): Promise<Uint8Array<ArrayBuffer>> {
  const utf8 = new TextEncoder().encode(text);
  const stream = new CompressionStream('deflate-raw');
  const writer = stream.writable.getWriter();
  void writer.write(utf8).catch(() => undefined);
  void writer.close().catch(() => undefined);
  const reader = stream.readable.getReader();
  const chunks: Uint8Array[] = [];
  let length = HEADER;
  for (let next = await reader.read(); !next.done; next = await reader.read()) {
    chunks.push(next.value);
    length += next.value.length;
  }
  const out = new Uint8Array(length);
  new DataView(out.buffer).setUint32(0, utf8.length, true);
  let at = HEADER;
  for (const chunk of chunks) { out.set(chunk, at); at += chunk.length; }
  return out;
}

/** The text of packed bytes; throws when they are not a whole record of UTF-8. */
export function inflateText(bytes: Uint8Array): string {
  if (bytes.length < HEADER) throw new Error('record too short');
  const size = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(0, true);
  if (size > MAX_TEXT_BYTES) throw new Error('record too large');
  if (scratch.length < size) scratch = new Uint8Array(Math.max(size, scratch.length * 2));
  const out = inflateSync(bytes.subarray(HEADER), { out: scratch.subarray(0, size) });
  if (out.length !== size) throw new Error('record cut short');
  return decoder.decode(out);
}
