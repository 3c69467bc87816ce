// The metadata parse worker: answers {id, path, text} with the note's record, terms and title,
// packed (see `packParse`).

import { packParse, parseNote } from './extract';

interface ParseRequest { id: number; path: string; text: string }

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ParseRequest>) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
};

scope.onmessage = async (event) => {
  const { id, path, text } = event.data;
  try {
    const result = await packParse(parseNote(path, text));
    scope.postMessage({ id, result }, result.deflated ? [result.deflated.buffer] : []);
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
};
