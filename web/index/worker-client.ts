// Parses notes in a module worker; any failure gives the worker up for the page's life and
// parses on the main thread instead, with the same result.

import { type NoteParse, parseNote } from './extract';

export const WORKER_TIMEOUT = 60_000;

interface WorkerLike {
  postMessage(message: unknown): void;
  terminate(): void;
  addEventListener(type: 'message' | 'error', listener: (event: MessageEvent | Event) => void): void;
}

type Pending = { resolve: (r: NoteParse) => void; reject: (e: Error) => void; timer: ReturnType<typeof setTimeout> };

export function createParseWorker(): WorkerLike {
  return new Worker(new URL('./parse-worker.ts', import.meta.url), { type: 'module' });
}

export class MetadataWorkerClient {
  private worker: WorkerLike | null = null;
  private disabled = false;
  private seq = 0;
  private pending = new Map<number, Pending>();

  constructor(
    private readonly create: () => WorkerLike = createParseWorker,
    private readonly onFallback: (reason: string) => void = reportFallback,
  ) {}

  get usable(): boolean { return !this.disabled; }

  /** Starts the worker when needed; whether parses now run off the main thread. */
  ready(): boolean { return !!this.start(); }

  private start(): WorkerLike | null {
    if (this.worker || this.disabled) return this.worker;
    try {
      if (typeof Worker === 'undefined' && this.create === createParseWorker) throw new Error('workers unavailable');
      const worker = this.create();
      worker.addEventListener('message', (event) => this.answer((event as MessageEvent).data));
      worker.addEventListener('error', () => this.disable('metadata worker crashed'));
      this.worker = worker;
    } catch {
      this.disabled = true;
    }
    return this.worker;
  }

  private answer(data: { id: number; result?: NoteParse; error?: string }): void {
    const waiting = this.pending.get(data?.id);
    if (!waiting) return;
    this.pending.delete(data.id);
    clearTimeout(waiting.timer);
    if (data.result) waiting.resolve(data.result);
    else waiting.reject(new Error(data.error ?? 'metadata worker returned no result'));
  }

  private disable(reason: string): void {
    if (this.disabled) return;
    this.disabled = true;
    if (reason !== 'disposed') this.onFallback(reason);
    this.worker?.terminate();
    this.worker = null;
    for (const waiting of this.pending.values()) {
      clearTimeout(waiting.timer);
      waiting.reject(new Error(reason));
    }
    this.pending.clear();
  }

  private viaWorker(worker: WorkerLike, path: string, text: string): Promise<NoteParse> {
    const id = ++this.seq;
    return new Promise<NoteParse>((resolve, reject) => {
      const timer = setTimeout(() => this.disable('metadata worker timeout'), WORKER_TIMEOUT);
      this.pending.set(id, { resolve, reject, timer });
      worker.postMessage({ id, path, text });
    });
  }

  /** The note's parse result; from the worker when it works, else computed here. */
  async parse(path: string, text: string): Promise<NoteParse> {
    const worker = this.start();
    if (worker) {
      try { return await this.viaWorker(worker, path, text); } catch { /* parsed here below */ }
    }
    return parseNote(path, text);
  }

  destroy(): void { this.disable('disposed'); }
}

/** Keeps the reason where diagnostics look and tells the page (it turns on its light mode). */
export function reportFallback(reason: string): void {
  if (typeof window === 'undefined') return;
  (window as unknown as { __velkWorkerFallback?: string }).__velkWorkerFallback = reason;
  window.dispatchEvent(new CustomEvent('velk:worker-fallback', { detail: { reason } }));
}
