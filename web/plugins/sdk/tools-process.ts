// A running external tool as a plugin sees it: ordered writes to its input, its output
// streams delivered in sequence order (queued until a callback is registered), its exit,
// and a one-shot run with a time limit and an output limit built on top.
import { toBase64 } from '../../lock';
import { asPlainObject } from '../../platform/decode';

/** Queued output beyond this kills the process (reason `output_limit`). */
export const MAX_QUEUED_BYTES = 33_554_432;
export const DEFAULT_RUN_TIMEOUT_MS = 120_000;
export const MAX_RUN_TIMEOUT_MS = 600_000;
export const DEFAULT_MAX_OUTPUT_BYTES = 33_554_432;

export type ExitReason = 'exit' | 'killed' | 'timeout' | 'output_limit';

export interface ToolExit {
  code: number | null;
  signal: string | null;
  reason: ExitReason;
}

export interface ToolProcessStats {
  bytesIn: number;
  bytesOut: number;
  queuedBytes: number;
  deliveredChunks: number;
  droppedChunks: number;
}

export type DataCallback = (chunk: Uint8Array, info: { sequence: number }) => void;
export type StderrCallback = (chunk: Uint8Array) => void;
export type ExitCallback = (code: number | null, signal: string | null, exit: ToolExit) => void;

/** A tool error: the text keeps its machine code prefix, `code` carries it. */
export class ToolError extends Error {
  readonly code: string;
  constructor(message: string, code: string) {
    super(message);
    this.name = 'ToolError';
    this.code = code;
  }
}

const TOOL_CODES = new Set([
  'tool_not_declared', 'tool_denied', 'tool_revoked', 'tool_unavailable', 'tool_download_failed', 'tool_spawn_failed',
  'invalid_request', 'timeout', 'output_limit',
]);

/** Turns a native error text (or any thrown value) into a `ToolError`. */
export function toolError(reason: unknown): ToolError {
  if (reason instanceof ToolError) return reason;
  const message = reason instanceof Error ? reason.message : String(reason);
  const code = /^([a-z_]+): /.exec(message)?.[1];
  return new ToolError(message, code && TOOL_CODES.has(code) ? code : 'tool_failed');
}

/** What a process needs of the native side, bound to its handle. */
export interface ProcessLink {
  write(base64: string): Promise<void>;
  end(): Promise<void>;
  kill(reason: string): Promise<void>;
  /** Called once after the exit event (closes the channel). */
  closed(): void;
}

type Stream = 'stdout' | 'stderr';

class StreamState {
  /** The next sequence number to deliver. */
  next = 0;
  /** Chunks that arrived ahead of their turn, by sequence. */
  readonly ahead = new Map<number, Uint8Array>();
  /** Chunks in order that wait for a callback. */
  readonly queue: { chunk: Uint8Array; sequence: number }[] = [];
}

/** Standard Base64 to bytes; null when the text is not Base64. */
function decodeBase64(text: string): Uint8Array | null {
  let binary: string;
  try {
    binary = atob(text);
  } catch {
    return null;
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const EXIT_REASONS: readonly string[] = ['exit', 'killed', 'timeout', 'output_limit'];

export class ToolProcessHandle {
  readonly handleId: number;
  private readonly link: ProcessLink;
  private readonly streams: Record<Stream, StreamState> = { stdout: new StreamState(), stderr: new StreamState() };
  private readonly dataCallbacks: DataCallback[] = [];
  private readonly stderrCallbacks: StderrCallback[] = [];
  private readonly exitCallbacks: ExitCallback[] = [];
  private readonly counts: ToolProcessStats = { bytesIn: 0, bytesOut: 0, queuedBytes: 0, deliveredChunks: 0, droppedChunks: 0 };
  private exit: ToolExit | null = null;
  private limitKilled = false;
  /** Writes and the end of input go out strictly in call order. */
  private inputChain: Promise<unknown> = Promise.resolve();
  private readonly report: (...parts: unknown[]) => void;

  constructor(handleId: number, link: ProcessLink, report: (...parts: unknown[]) => void = (...parts) => console.error(...parts)) {
    this.handleId = handleId;
    this.link = link;
    this.report = report;
  }

  get exited(): ToolExit | null {
    return this.exit;
  }

  /** One event of the process's channel. */
  handleEvent(message: unknown): void {
    const event = asPlainObject(message);
    if (!event || this.exit) return;
    if (event.kind === 'data') this.takeData(event);
    else if (event.kind === 'exit') this.takeExit(event);
  }

  write(data: Uint8Array | string): Promise<void> {
    const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : data;
    const sent = this.inputChain.then(() => {
      this.counts.bytesIn += bytes.length;
      return this.link.write(toBase64(bytes));
    });
    this.inputChain = sent.catch(() => {});
    return sent.catch((error) => Promise.reject(toolError(error)));
  }

  end(): Promise<void> {
    const ended = this.inputChain.then(() => this.link.end());
    this.inputChain = ended.catch(() => {});
    return ended.catch((error) => Promise.reject(toolError(error)));
  }

  kill(reason: string = 'killed'): Promise<void> {
    return this.link.kill(reason).catch(() => {});
  }

  onData(callback: DataCallback): void {
    this.dataCallbacks.push(callback);
    this.drain('stdout');
  }

  onStderr(callback: StderrCallback): void {
    this.stderrCallbacks.push(callback);
    this.drain('stderr');
  }

  onExit(callback: ExitCallback): void {
    if (this.exit) this.call(() => callback(this.exit!.code, this.exit!.signal, { ...this.exit! }));
    else this.exitCallbacks.push(callback);
  }

  stats(): ToolProcessStats {
    return { ...this.counts };
  }

  private takeData(event: Record<string, unknown>): void {
    const stream: Stream | null = event.stream === 'stdout' || event.stream === 'stderr' ? event.stream : null;
    const sequence = event.sequence;
    const chunk = typeof event.data === 'string' ? decodeBase64(event.data) : null;
    if (!stream || !chunk || typeof sequence !== 'number' || !Number.isInteger(sequence)) return;
    const state = this.streams[stream];
    if (sequence < state.next || state.ahead.has(sequence)) return;
    this.counts.bytesOut += chunk.length;
    state.ahead.set(sequence, chunk);
    this.counts.queuedBytes += chunk.length;
    while (state.ahead.has(state.next)) {
      const next = state.ahead.get(state.next)!;
      state.ahead.delete(state.next);
      state.queue.push({ chunk: next, sequence: state.next });
      state.next += 1;
    }
    this.drain(stream);
    if (!this.limitKilled && this.counts.queuedBytes > MAX_QUEUED_BYTES) {
      this.limitKilled = true;
      void this.kill('output_limit');
    }
  }

  private takeExit(event: Record<string, unknown>): void {
    const reason = typeof event.reason === 'string' && EXIT_REASONS.includes(event.reason) ? (event.reason as ExitReason) : 'exit';
    const exit: ToolExit = {
      code: typeof event.code === 'number' ? event.code : null,
      signal: typeof event.signal === 'string' ? event.signal : null,
      reason,
    };
    // Whatever is still held back goes out now, in order, gaps skipped.
    for (const stream of ['stdout', 'stderr'] as const) {
      const state = this.streams[stream];
      for (const sequence of [...state.ahead.keys()].sort((a, b) => a - b)) {
        state.queue.push({ chunk: state.ahead.get(sequence)!, sequence });
      }
      state.ahead.clear();
      this.drain(stream);
      this.counts.droppedChunks += state.queue.length;
      for (const { chunk } of state.queue) this.counts.queuedBytes -= chunk.length;
      state.queue.length = 0;
    }
    this.exit = exit;
    this.link.closed();
    for (const callback of this.exitCallbacks.splice(0)) this.call(() => callback(exit.code, exit.signal, { ...exit }));
  }

  /** Delivers a stream's queued chunks when it has callbacks. */
  private drain(stream: Stream): void {
    const state = this.streams[stream];
    const callbacks = stream === 'stdout' ? this.dataCallbacks : this.stderrCallbacks;
    if (!callbacks.length) return;
    for (const { chunk, sequence } of state.queue.splice(0)) {
      this.counts.queuedBytes -= chunk.length;
      this.counts.deliveredChunks += 1;
      for (const callback of callbacks) {
        this.call(() => (stream === 'stdout' ? (callback as DataCallback)(chunk, { sequence }) : (callback as StderrCallback)(chunk)));
      }
    }
  }

  private call(run: () => void): void {
    try {
      run();
    } catch (error) {
      this.report('[tools] callback', error);
    }
  }
}

export interface ToolRunOptions {
  stdin?: Uint8Array | string;
  cwd?: string;
  env?: Record<string, string>;
  timeoutMs?: number;
  maxOutputBytes?: number;
  onStdout?: (chunk: Uint8Array) => void;
  onStderr?: (chunk: Uint8Array) => void;
}

export interface ToolResult {
  code: number | null;
  signal: string | null;
  stdout: Uint8Array;
  stderr: string;
}

function joined(chunks: Uint8Array[]): Uint8Array {
  const all = new Uint8Array(chunks.reduce((sum, chunk) => sum + chunk.length, 0));
  let at = 0;
  for (const chunk of chunks) {
    all.set(chunk, at);
    at += chunk.length;
  }
  return all;
}

const positive = (value: number | undefined, fallback: number): number =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback;

const timeoutError = () => new ToolError('timeout: 工具执行超时', 'timeout');
const outputLimitError = () => new ToolError('output_limit: 输出超过上限', 'output_limit');

/** Runs a spawned process to its end with collected output and both limits. */
export function collectRun(process: ToolProcessHandle, options: ToolRunOptions, report: (...parts: unknown[]) => void): Promise<ToolResult> {
  const limit = positive(options.maxOutputBytes, DEFAULT_MAX_OUTPUT_BYTES);
  const timeoutMs = Math.min(positive(options.timeoutMs, DEFAULT_RUN_TIMEOUT_MS), MAX_RUN_TIMEOUT_MS);
  return new Promise<ToolResult>((resolve, reject) => {
    const stdout: Uint8Array[] = [];
    const stderr: Uint8Array[] = [];
    let total = 0;
    let settled = false;
    const settle = (finish: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      finish();
    };
    const fail = (error: ToolError, reason: ExitReason) => {
      void process.kill(reason);
      settle(() => reject(error));
    };
    const timer = setTimeout(() => fail(timeoutError(), 'timeout'), timeoutMs);
    const take = (chunks: Uint8Array[], chunk: Uint8Array, pass?: (chunk: Uint8Array) => void) => {
      if (settled) return;
      chunks.push(chunk);
      pass?.(chunk);
      total += chunk.length;
      if (total > limit) fail(outputLimitError(), 'output_limit');
    };
    process.onData((chunk) => take(stdout, chunk, options.onStdout));
    process.onStderr((chunk) => take(stderr, chunk, options.onStderr));
    process.onExit((code, signal, exit) => {
      if (exit.reason === 'output_limit') return settle(() => reject(outputLimitError()));
      if (exit.reason === 'timeout') return settle(() => reject(timeoutError()));
      settle(() => resolve({ code, signal, stdout: joined(stdout), stderr: new TextDecoder().decode(joined(stderr)) }));
    });
    if (options.stdin !== undefined) void process.write(options.stdin).catch((error) => report('[tools] stdin', error));
    void process.end().catch(() => {});
  });
}
