// Where the editor reaches past CodeMirror's public surface, all in one place:
// the dispatch guard, the coordinate-lookup fallback, the repair of a stale
// input-method composition and the messages by which the view refuses a
// plugin's decorations. Each names what it relies on; the test beside this
// file checks exactly that against the installed @codemirror/view and fails
// with the version when it no longer holds.

import type { Transaction, TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

/** The @codemirror/view release these patches were written for and checked against. */
export const PATCHED_VIEW_VERSION = '6.44.3';

export type DispatchSpecs = (Transaction | TransactionSpec)[];
type Dispatch = (...specs: DispatchSpecs) => void;

/**
 * Routes every dispatch of `view` through `guard`, which is handed the view's own dispatch.
 * Relies on: `dispatch` is a prototype method that the view's own handlers (typing,
 * composition, mouse, clipboard) call as `view.dispatch`, so an own property replaces it for them too.
 */
export function interceptDispatch(view: EditorView, guard: (dispatch: Dispatch, specs: DispatchSpecs) => void): void {
  const original = view.dispatch.bind(view) as Dispatch;
  view.dispatch = ((...specs: DispatchSpecs) => guard(original, specs)) as EditorView['dispatch'];
}

export type CoordinateLookup = 'posAtCoords' | 'posAndSideAtCoords';

/**
 * Gives `posAtCoords` and `posAndSideAtCoords` of `view` a fallback for when they throw (a
 * layout read in the middle of a redraw): `fallback` answers the position to use instead.
 * Relies on: both are prototype methods that the view's own mouse handling calls through the
 * instance, `posAtCoords` answering a position and `posAndSideAtCoords` a `{ pos, assoc }`.
 */
export function guardCoordinateLookups(view: EditorView, fallback: (name: CoordinateLookup, error: unknown) => number): void {
  const target = view as unknown as Record<CoordinateLookup, unknown>;
  for (const name of ['posAtCoords', 'posAndSideAtCoords'] as const) {
    const original = target[name];
    if (typeof original !== 'function') continue;
    target[name] = (...args: unknown[]) => {
      try {
        return (original as (...a: unknown[]) => unknown).apply(view, args);
      } catch (error) {
        const pos = fallback(name, error);
        return name === 'posAtCoords' ? pos : { pos, assoc: 1 };
      }
    };
  }
}

/** The members of the view's private input state that the composition repair reads and resets. */
interface CompositionState {
  /** -1 when no composition runs, 0 once one started, above 0 after its first change. */
  composing: number;
  compositionEndedAt: number;
  compositionFirstChange: boolean | null;
}

function compositionState(view: EditorView): CompositionState | null {
  const input = (view as unknown as { inputState?: CompositionState }).inputState;
  return input && typeof input.composing === 'number' ? input : null;
}

/**
 * Ends an input-method composition the view still believes is running (its end event never
 * came), resetting the private `view.inputState` as the view's own compositionend handler does.
 * Answers whether there was one to end.
 */
export function endStaleComposition(view: EditorView): boolean {
  const input = compositionState(view);
  if (!input || (input.composing < 0 && !view.composing)) return false;
  input.composing = -1;
  input.compositionEndedAt = Date.now();
  input.compositionFirstChange = null;
  return true;
}

/** Messages by which the view refuses decorations a plugin gave (they throw out of `setState` or an update). */
const pluginDecorationErrors = [
  'Block decorations may not be specified via plugins',
  'Decorations that replace line breaks may not be specified via plugins',
];

export function isPluginDecorationError(error: unknown): boolean {
  const message = error instanceof Error ? error.message : String(error);
  return pluginDecorationErrors.includes(message);
}
