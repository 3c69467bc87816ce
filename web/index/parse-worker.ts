// The metadata parse worker: answers {id, path, text} with the note's record, terms and title,
// packed (see `packParse`), and {id, inflate} with the texts of stored records.

import { packParse, parseNote } from './extract';
import { inflateTexts } from './record-codec';

type Request = { id: number; path: string; text: string } | { id: number; inflate: Uint8Array<ArrayBuffer>[] };

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<Request>) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
};

scope.onmessage = async (event) => {
  const request = event.data;
  try {
    if ('inflate' in request) {
      scope.postMessage({ id: request.id, texts: inflateTexts(request.inflate) });
      return;
    }
    const result = await packParse(parseNote(request.path, request.text));
    scope.postMessage({ id: request.id, result }, result.deflated ? [result.deflated.buffer] : []);
  } catch (error) {
    scope.postMessage({ id: request.id, error: error instanceof Error ? error.message : String(error) });
  }
};
