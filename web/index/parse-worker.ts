// The metadata parse worker: answers {id, path, text} with the note's record, terms and title.

import { parseNote } from './extract';

interface ParseRequest { id: number; path: string; text: string }

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ParseRequest>) => void) | null;
  postMessage(message: unknown): void;
};

scope.onmessage = (event) => {
  const { id, path, text } = event.data;
  try {
    scope.postMessage({ id, result: parseNote(path, text) });
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
};
