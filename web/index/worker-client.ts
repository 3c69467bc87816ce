// Parses notes in a few module workers; any failure gives them up for the page's life and
// parses on the main thread instead, with the same result.

import { type NoteParse, type PackedParse, parseNote, unpackParse } from './extract';

export const WORKER_TIMEOUT = 60_000;
/**
 * Idle workers end after this long: each keeps a heap of its own that a large parse pass leaves
 * at tens of megabytes; the next parse starts them again.
 */
export const WORKER_IDLE_END = 5_000;

interface WorkerLike {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  terminate(): void;
  addEventListener(type: 'message' | 'error', listener: (event: MessageEvent | Event) => void): void;
}

type Answer = { id: number; result?: PackedParse; error?: string };
type Pending = { resolve: (answer: Answer) => void; reject: (e: Error) => void; timer: ReturnType<typeof setTimeout> };

export function createParseWorker(): WorkerLike {
  return new Worker(new URL('./parse-worker.ts', import.meta.url), { type: 'module' });
}

/** Workers for a page: half the cores, between 1 and 4 (parsing a large folder is the job). */
export function defaultPoolSize(cores = (globalThis as { navigator?: { hardwareConcurrency?: number } }).navigator?.hardwareConcurrency): number {
  return Math.min(4, Math.max(1, Math.floor((cores ?? 2) / 2)));
}

export class MetadataWorkerClient {
  private workers: { worker: WorkerLike; busy: number }[] = [];
  private disabled = false;
  private seq = 0;
  private pending = new Map<number, Pending & { slot: { busy: number } }>();
  private idleTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly create: () => WorkerLike = createParseWorker,
    private readonly onFallback: (reason: string) => void = reportFallback,
    private readonly size = defaultPoolSize(),
  ) {}

  get usable(): boolean { return !this.disabled; }

  /** Starts the workers when needed; whether parses now run off the main thread. */
  ready(): boolean { return this.start(); }

  private start(): boolean {
    if (this.disabled) return false;
    if (!this.workers.length) {
      try {
        if (typeof Worker === 'undefined' && this.create === createParseWorker) throw new Error('workers unavailable');
        for (let i = 0; i < Math.max(1, this.size); i++) {
          const worker = this.create();
          worker.addEventListener('message', (event) => this.answer((event as MessageEvent).data));
          worker.addEventListener('error', () => this.disable('metadata worker crashed'));
          this.workers.push({ worker, busy: 0 });
        }
      } catch {
        for (const { worker } of this.workers) worker.terminate();
        this.workers = [];
        this.disabled = true;
        return false;
      }
    }
    // Workers given nothing to do end like idle ones (a parse keeps them: see `endWhenIdle`).
    if (!this.pending.size) this.endWhenIdle();
    return true;
  }

  private answer(data: Answer): void {
    const waiting = this.pending.get(data?.id);
    if (!waiting) return;
    this.pending.delete(data.id);
    clearTimeout(waiting.timer);
    waiting.slot.busy--;
    if (data.result) waiting.resolve(data);
    else waiting.reject(new Error(data.error ?? 'metadata worker returned no result'));
    if (!this.pending.size) this.endWhenIdle();
  }

  private endWhenIdle(): void {
    if (this.idleTimer) clearTimeout(this.idleTimer);
    this.idleTimer = setTimeout(() => {
      this.idleTimer = null;
      if (this.pending.size) return;
      for (const { worker } of this.workers) worker.terminate();
      this.workers = [];
    }, WORKER_IDLE_END);
  }

  private disable(reason: string): void {
    if (this.disabled) return;
    this.disabled = true;
    if (this.idleTimer) { clearTimeout(this.idleTimer); this.idleTimer = null; }
    if (reason !== 'disposed') this.onFallback(reason);
    for (const { worker } of this.workers) worker.terminate();
    this.workers = [];
    for (const waiting of this.pending.values()) {
      clearTimeout(waiting.timer);
      waiting.reject(new Error(reason));
    }
    this.pending.clear();
  }

  private viaWorker(message: Record<string, unknown>, transfer: Transferable[] = []): Promise<Answer> {
    const id = ++this.seq;
    // The least busy worker takes the job.
    const slot = this.workers.reduce((a, b) => (b.busy < a.busy ? b : a));
    slot.busy++;
    return new Promise<Answer>((resolve, reject) => {
      const timer = setTimeout(() => this.disable('metadata worker timeout'), WORKER_TIMEOUT);
      this.pending.set(id, { resolve, reject, timer, slot });
      slot.worker.postMessage({ id, ...message }, transfer);
    });
  }

  /** The note's parse result; from a worker when they work, else computed here. */
  async parse(path: string, text: string): Promise<NoteParse> {
    if (this.start()) {
      try {
        const { result } = await this.viaWorker({ path, text });
        return unpackParse(result!);
      } catch { /* parsed here below */ }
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
