// A .docx is a zip of XML parts and media. Before any parser sees one, its parts are inflated
// here once, under a cap on every part and on the whole, and its XML is searched for document
// type declarations: Office packages may not carry any (the package format forbids them), and
// a parser that expands their entities turns a 1 KB file into gigabytes. A declared size is
// believed only as an upper bound: inflating stops as soon as a part grows past it.
import { Inflate } from 'fflate';
import { DocxRefusedError } from './import-types';

/** The most one part may inflate to. */
export const DOCX_MAX_PART_BYTES = 64 * 1024 * 1024;
/** The most all parts together may inflate to. */
export const DOCX_MAX_INFLATED_BYTES = 256 * 1024 * 1024;

const PUSH_BYTES = 16 * 1024;
const YIELD_BYTES = 8 * 1024 * 1024;

interface ZipEntry {
  name: string;
  method: number;
  flags: number;
  compressedSize: number;
  size: number;
  localOffset: number;
}

const refuse = (reason: string): never => {
  throw new DocxRefusedError(reason);
};

function u16(bytes: Uint8Array, at: number): number {
  if (at + 2 > bytes.length) refuse('truncated');
  return bytes[at]! | (bytes[at + 1]! << 8);
}

function u32(bytes: Uint8Array, at: number): number {
  if (at + 4 > bytes.length) refuse('truncated');
  return (bytes[at]! | (bytes[at + 1]! << 8) | (bytes[at + 2]! << 16) | (bytes[at + 3]! << 24)) >>> 0;
}

/** The entries of the zip's central directory (what the converters read the package by). */
export function zipEntries(bytes: Uint8Array): ZipEntry[] {
  let end = -1;
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 22 - 0xffff); at--) {
    if (u32(bytes, at) === 0x06054b50) {
      end = at;
      break;
    }
  }
  if (end < 0) refuse('no zip directory');
  const count = u16(bytes, end + 10);
  const offset = u32(bytes, end + 16);
  // Sizes beyond 32 bits (zip64) never belong to a Word file under the size limit.
  if (count === 0xffff || offset === 0xffffffff) refuse('zip64');
  const decoder = new TextDecoder();
  const entries: ZipEntry[] = [];
  let at = offset;
  for (let i = 0; i < count; i++) {
    if (u32(bytes, at) !== 0x02014b50) refuse('damaged zip directory');
    const nameLength = u16(bytes, at + 28);
    const skip = nameLength + u16(bytes, at + 30) + u16(bytes, at + 32);
    if (at + 46 + skip > bytes.length) refuse('truncated');
    entries.push({
      flags: u16(bytes, at + 8),
      method: u16(bytes, at + 10),
      compressedSize: u32(bytes, at + 20),
      size: u32(bytes, at + 24),
      localOffset: u32(bytes, at + 42),
      name: decoder.decode(bytes.subarray(at + 46, at + 46 + nameLength)),
    });
    at += 46 + skip;
  }
  return entries;
}

function compressedData(bytes: Uint8Array, entry: ZipEntry): Uint8Array {
  const at = entry.localOffset;
  if (u32(bytes, at) !== 0x04034b50) refuse(`${entry.name}: damaged`);
  const start = at + 30 + u16(bytes, at + 26) + u16(bytes, at + 28);
  if (start + entry.compressedSize > bytes.length) refuse(`${entry.name}: truncated`);
  return bytes.subarray(start, start + entry.compressedSize);
}

/**
 * Finds a marker in a byte stream fed in pieces. NUL bytes are skipped, so that the UTF-16 and
 * UTF-32 spellings of an ASCII marker are found as well.
 */
class MarkerSearch {
  private matched = 0;
  private readonly marker: Uint8Array;
  found = false;

  constructor(text: string) {
    this.marker = new TextEncoder().encode(text);
  }

  feed(chunk: Uint8Array): void {
    const marker = this.marker;
    for (let i = 0; i < chunk.length && !this.found; i++) {
      if (this.matched === 0) {
        i = chunk.indexOf(marker[0]!, i);
        if (i < 0) return;
        this.matched = 1;
        continue;
      }
      const byte = chunk[i]!;
      if (byte === 0) continue;
      if (byte === marker[this.matched]) {
        this.matched += 1;
        if (this.matched === marker.length) this.found = true;
      } else {
        this.matched = byte === marker[0] ? 1 : 0;
      }
    }
  }
}

/** Parts the converters read as XML: by name, or by an XML declaration at their start. */
function isXmlPart(name: string, head: Uint8Array): boolean {
  if (/\.(?:xml|rels|vml|svg)$/i.test(name)) return true;
  const start = Array.from(head.subarray(0, 24)).filter((b) => b !== 0 && b !== 0xef && b !== 0xbb && b !== 0xbf && b !== 0xff && b !== 0xfe);
  return String.fromCharCode(...start).trimStart().startsWith('<?xml');
}

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Inflates one part under its limits, feeding the searches; answers its real size. */
async function inflatePart(bytes: Uint8Array, entry: ZipEntry, feed: (chunk: Uint8Array) => void, budget: number): Promise<number> {
  const data = compressedData(bytes, entry);
  const limit = Math.min(entry.size, DOCX_MAX_PART_BYTES, budget);
  if (entry.method === 0) {
    if (data.length !== entry.size) refuse(`${entry.name}: size mismatch`);
    feed(data);
    return data.length;
  }
  if (entry.method !== 8) refuse(`${entry.name}: unknown compression`);
  let total = 0;
  let sinceYield = 0;
  const inflater = new Inflate((chunk) => {
    total += chunk.length;
    if (total > limit) refuse(`${entry.name}: inflates past ${limit} bytes`);
    feed(chunk);
  });
  for (let at = 0; at < data.length; at += PUSH_BYTES) {
    const before = total;
    try {
      inflater.push(data.subarray(at, at + PUSH_BYTES), at + PUSH_BYTES >= data.length);
    } catch (error) {
      if (error instanceof DocxRefusedError) throw error;
      refuse(`${entry.name}: damaged`);
    }
    sinceYield += total - before;
    if (sinceYield >= YIELD_BYTES) {
      sinceYield = 0;
      await nextTurn();
    }
  }
  if (!data.length) inflater.push(new Uint8Array(0), true);
  if (total !== entry.size) refuse(`${entry.name}: size mismatch`);
  return total;
}

/**
 * Checks a .docx before a converter or the preview reads it: a readable zip whose parts each
 * inflate to at most `DOCX_MAX_PART_BYTES` (and all together to `DOCX_MAX_INFLATED_BYTES`),
 * and no XML part with a document type declaration, nor any part with an entity declaration.
 * Throws `DocxRefusedError` otherwise.
 */
export async function checkDocxPackage(input: ArrayBuffer | Uint8Array): Promise<void> {
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  const entries = zipEntries(bytes);
  let declared = 0;
  for (const entry of entries) {
    if (entry.flags & 1) refuse(`${entry.name}: encrypted`);
    if (entry.size > DOCX_MAX_PART_BYTES) refuse(`${entry.name}: ${entry.size} bytes`);
    declared += entry.size;
  }
  if (declared > DOCX_MAX_INFLATED_BYTES) refuse(`${declared} bytes in all`);
  let inflated = 0;
  for (const entry of entries) {
    if (entry.name.endsWith('/') && entry.size === 0) continue;
    const entity = new MarkerSearch('<!ENTITY');
    const doctype = new MarkerSearch('<!DOCTYPE');
    let xml: boolean | null = null;
    const feed = (chunk: Uint8Array) => {
      xml ??= isXmlPart(entry.name, chunk);
      entity.feed(chunk);
      if (xml) doctype.feed(chunk);
      if (entity.found || doctype.found) refuse(`${entry.name}: document type declaration`);
    };
    inflated += await inflatePart(bytes, entry, feed, DOCX_MAX_INFLATED_BYTES - inflated);
  }
}
