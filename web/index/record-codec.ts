// The stored form of a metadata record: its JSON text, deflated. A record's JSON is mostly
// repeated keys and link lines, so it shrinks about four times, and the database reads and
// writes bytes in proportion to it. Deflating runs in the parse workers (the platform's own
// deflate); inflating is synchronous, so a record restored packed can be read when asked for.

import { inflateSync } from 'fflate';

const decoder = new TextDecoder('utf-8', { fatal: true });

export async function deflateText(text: string): Promise<Uint8Array<ArrayBuffer>> {
  const body = new Blob([new TextEncoder().encode(text)]).stream().pipeThrough(new CompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(body).arrayBuffer());
}

/** The text of deflated bytes; throws when they are not a deflate stream of UTF-8. */
export function inflateText(bytes: Uint8Array): string {
  return decoder.decode(inflateSync(bytes));
}

/** The texts of several deflated records; null for one that does not inflate. */
export function inflateTexts(list: readonly Uint8Array[]): (string | null)[] {
  return list.map((bytes) => { try { return inflateText(bytes); } catch { return null; } });
}
