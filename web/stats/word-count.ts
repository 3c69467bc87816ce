// The status bar's word count: the open note's words, or "<selected> / <all> words" with a
// selection. Long notes are counted in a worker; only the newest request's answer is shown.
import { pairText, uiText } from '../i18n/texts';
import { countWords } from './statistics';

export const WORKER_THRESHOLD = 80_000;
const TEXT_DELAY = 300;
const SELECTION_DELAY = 200;

export interface CountSubject {
  /** Identifies the note (a new id starts over). */
  id: string;
  text: string;
  /** The selected text, empty without a selection. */
  selection: string;
}

export type CountState = { kind: 'none' } | { kind: 'attachment'; label: string } | { kind: 'note'; subject: CountSubject };

export interface WordCountHost {
  state(): CountState;
  lightMode(): boolean;
  /** A worker for long notes, or null where none can run. */
  worker?(): WordWorker | null;
  locale?(): string;
}

export interface WordWorker {
  postMessage(message: { id: number; text: string }): void;
  onmessage: ((event: MessageEvent<{ id: number; words: number }>) => void) | null;
}

export function formatCount(n: number, locale?: string): string {
  try {
    return n.toLocaleString(locale);
  } catch {
    return String(n);
  }
}

/** "<n> words" or "<selected> / <all> words". */
export function wordsLabel(words: number, selected: number | null, locale?: string): string {
  const unit = uiText('ui.words', 'words');
  const all = formatCount(words, locale);
  return selected === null ? `${all} ${unit}` : `${formatCount(selected, locale)} / ${all} ${unit}`;
}

export class WordCount {
  readonly element: HTMLElement;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private request = 0;
  private cached: { text: string; words: number } | null = null;
  private pendingText = '';
  private workerRef: WordWorker | null | undefined;

  constructor(doc: Document, private readonly host: WordCountHost) {
    this.element = doc.createElement('span');
    this.element.className = 'statusbar-words';
    this.element.textContent = wordsLabel(0, null);
  }

  /** After a text change (300 ms, three times as long in light mode) or a selection change (200 ms). */
  schedule(kind: 'text' | 'selection' | 'now' = 'text'): void {
    if (this.timer) clearTimeout(this.timer);
    const delay = kind === 'now' ? 0 : kind === 'selection' ? SELECTION_DELAY : TEXT_DELAY * (this.host.lightMode() ? 3 : 1);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.update();
    }, delay);
  }

  /** Counts now (or starts the worker for a long note). */
  update(): void {
    const request = ++this.request;
    const state = this.host.state();
    if (state.kind === 'none') return this.show(wordsLabel(0, null));
    if (state.kind === 'attachment') return this.show(state.label);
    const { text, selection } = state.subject;
    const locale = this.host.locale?.();
    if (selection) return this.show(wordsLabel(countWords(text), countWords(selection), locale));
    if (text.length < WORKER_THRESHOLD) return this.show(wordsLabel(countWords(text), null, locale));
    if (this.cached?.text === text) return this.show(wordsLabel(this.cached.words, null, locale));
    const worker = this.worker();
    const run = () => {
      if (request !== this.request) return;
      if (!worker) return this.show(wordsLabel(countWords(text), null, locale));
      worker.postMessage({ id: request, text });
    };
    const win = this.element.ownerDocument.defaultView as (Window & { requestIdleCallback?: (cb: () => void, o?: { timeout: number }) => number }) | null;
    if (win?.requestIdleCallback) win.requestIdleCallback(run, { timeout: 800 });
    else setTimeout(run, 60);
    this.pendingText = text;
  }

  private worker(): WordWorker | null {
    if (this.workerRef !== undefined) return this.workerRef;
    try {
      this.workerRef = this.host.worker?.() ?? null;
    } catch {
      this.workerRef = null;
    }
    if (this.workerRef) {
      this.workerRef.onmessage = (event) => {
        if (event.data?.id !== this.request) return;
        this.cached = { text: this.pendingText, words: event.data.words };
        this.show(wordsLabel(event.data.words, null, this.host.locale?.()));
      };
    }
    return this.workerRef;
  }

  private show(text: string): void {
    this.element.textContent = text;
  }
}

/** The label of an attachment shown instead of a count. */
export function attachmentLabel(path: string): string {
  const ext = /\.([^./]+)$/.exec(path)?.[1]?.toLowerCase() ?? '';
  if (/^(png|jpe?g|gif|webp|svg|bmp|avif|ico)$/.test(ext)) return pairText('图片', 'Image');
  if (ext === 'pdf') return 'PDF';
  return ext.toUpperCase();
}

/** The Vite-built module worker. */
export function createWordWorker(): WordWorker {
  return new Worker(new URL('./word-worker.ts', import.meta.url), { type: 'module' }) as unknown as WordWorker;
}
