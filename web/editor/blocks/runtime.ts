// Small services the block widgets share: idle scheduling, re-measuring,
// "edit source" (reveal a block and keep it where the widget was), the
// diagnostic counters and the page-wide table of code-block handlers.

import type { EditorView } from '@codemirror/view';
import { EditorSelection, type StateEffectType } from '@codemirror/state';

export type ScrollCounter = 'blockMap' | 'blockWindow' | 'blockAll' | 'widgetCreate' | 'widgetDestroy' | 'widgetUpdate';

export interface PhaseStat { count: number; totalMs: number; maxMs: number }

/** A plugin's handler for a fenced code language. */
export type CodeBlockHandler = (source: string, element: HTMLElement, context: { mode: 'editor' | 'export' }) => void | Promise<void>;

interface StatsWindow {
  __velkScrollStats?: Record<ScrollCounter, number>;
  __velkPhaseStats?: Record<string, PhaseStat>;
  __sdkCodeBlocks?: Map<string, CodeBlockHandler>;
}

const win = (typeof window === 'undefined' ? globalThis : window) as unknown as StatsWindow;

export function scrollStats(): Record<ScrollCounter, number> {
  win.__velkScrollStats ??= { blockMap: 0, blockWindow: 0, blockAll: 0, widgetCreate: 0, widgetDestroy: 0, widgetUpdate: 0 };
  return win.__velkScrollStats;
}

export function countScroll(counter: ScrollCounter): void {
  scrollStats()[counter]++;
}

/** Runs `fn` and adds its duration to the phase's statistics. */
export function measurePhase<T>(phase: string, fn: () => T): T {
  const start = performance.now();
  try {
    return fn();
  } finally {
    const ms = performance.now() - start;
    win.__velkPhaseStats ??= {};
    const stat = (win.__velkPhaseStats[phase] ??= { count: 0, totalMs: 0, maxMs: 0 });
    stat.count++;
    stat.totalMs += ms;
    stat.maxMs = Math.max(stat.maxMs, ms);
  }
}

/** The handlers of fenced code languages (lower-case), shared with plugins. */
export function codeBlockHandlers(): Map<string, CodeBlockHandler> {
  win.__sdkCodeBlocks ??= new Map();
  return win.__sdkCodeBlocks;
}

type InputPending = { isInputPending?: () => boolean };

/**
 * Runs `callback` in an idle period, not while user input is pending (then
 * 50 ms later), and after `timeout` ms at the latest. Answers a cancel function.
 * WebKitGTK has no `requestIdleCallback`; a timer stands in for it there.
 */
export function whenIdle(callback: () => void, timeout = 200): () => void {
  let done = false;
  let idleId: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const deadline = setTimeout(run, timeout);
  const ric = (globalThis as { requestIdleCallback?: (cb: () => void, o?: { timeout: number }) => number }).requestIdleCallback;
  const cic = (globalThis as { cancelIdleCallback?: (id: number) => void }).cancelIdleCallback;
  function run(): void {
    if (done) return;
    done = true;
    clearTimeout(deadline);
    if (timer !== null) clearTimeout(timer);
    if (idleId !== null) cic?.(idleId);
    callback();
  }
  function attempt(): void {
    if (done) return;
    const scheduling = (globalThis.navigator as unknown as { scheduling?: InputPending } | undefined)?.scheduling;
    if (scheduling?.isInputPending?.()) {
      timer = setTimeout(attempt, 50);
      return;
    }
    run();
  }
  if (ric) idleId = ric(attempt, { timeout });
  else timer = setTimeout(attempt, 16);
  return () => {
    done = true;
    clearTimeout(deadline);
    if (timer !== null) clearTimeout(timer);
    if (idleId !== null) cic?.(idleId);
  };
}

const remeasurePending = new WeakMap<EditorView, number>();

/** Asks the view to measure again, at most once per 16 ms. */
export function requestRemeasure(view: EditorView): void {
  const last = remeasurePending.get(view);
  const now = performance.now();
  if (last !== undefined && now - last < 16) return;
  remeasurePending.set(view, now);
  setTimeout(() => {
    if (view.dom.isConnected) view.requestMeasure();
  }, 0);
}

/** Set by the block engine: the effect that reveals the block at a position. */
let revealEffect: StateEffectType<number> | null = null;

export function setRevealAtEffect(effect: StateEffectType<number>): void {
  revealEffect = effect;
}

function scrollParents(element: HTMLElement): HTMLElement[] {
  const out: HTMLElement[] = [];
  for (let p = element.parentElement; p; p = p.parentElement) {
    const style = getComputedStyle(p);
    if (/(auto|scroll)/.test(style.overflowY) && p.scrollHeight > p.clientHeight) out.push(p);
  }
  return out;
}

/**
 * Shows a widget's source: puts the cursor at `position` (or `cursor`),
 * reveals the block there and focuses the editor; then, for up to 700 ms or
 * until three measurements find no drift, scrolls so that the source stays
 * where `element` was drawn.
 */
export function revealAt(view: EditorView, position: number, element?: HTMLElement | null, cursor?: number): void {
  const anchorTop = element?.getBoundingClientRect().top ?? null;
  view.dispatch({
    selection: EditorSelection.cursor(cursor ?? position),
    effects: revealEffect ? [revealEffect.of(position)] : [],
    userEvent: 'select',
  });
  view.focus();
  if (anchorTop === null) return;
  const started = performance.now();
  let still = 0;
  const step = () => {
    if (!view.dom.isConnected || performance.now() - started > 700 || still >= 3) return;
    const coords = view.coordsAtPos(Math.min(position, view.state.doc.length));
    const drift = coords ? coords.top - anchorTop : 0;
    if (Math.abs(drift) < 1) still++;
    else {
      still = 0;
      const parents = scrollParents(view.contentDOM);
      (parents[0] ?? view.scrollDOM).scrollTop += drift;
    }
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}
