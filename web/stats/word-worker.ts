// Counts the words of long notes off the main thread: request {id, text, speed} → {id, words}.
import { countWords } from './statistics';

interface WordRequest { id: number; text: string; speed?: number }

const scope = self as unknown as { onmessage: ((event: MessageEvent<WordRequest>) => void) | null; postMessage(message: unknown): void };

scope.onmessage = (event) => {
  const { id, text } = event.data;
  scope.postMessage({ id, words: countWords(typeof text === 'string' ? text : '') });
};
