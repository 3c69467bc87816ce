// Line state machines over a CodeMirror document, remembered per piece of the
// document tree. `Text` is a persistent tree whose leaves hold whole lines, and
// an edit rebuilds only the path from one leaf to the root: every other node is
// shared with the previous document. Remembering each node's end state (for each
// state it was entered with) makes a query after an edit cost the depth of the
// tree times its fan-out, not the length of the document.

import type { Text } from '@codemirror/state';

/** A scanner that reads a document line by line. States are strings so they can be told apart cheaply. */
export interface LineMachine {
  /** The state before the first line. */
  readonly start: string;
  /** The state after `line` when the state before it was `state`. */
  step(state: string, line: string): string;
}

/** A machine's end states per document node; one per machine, shared by every document. */
export class LineStates {
  private readonly ends = new WeakMap<Text, Map<string, string>>();
  /** Per leaf and entry state, the state before each of its lines and after the last. */
  private readonly leafStates = new WeakMap<Text, Map<string, readonly string[]>>();

  constructor(readonly machine: LineMachine) {}

  /** The state after every line of `text` when it was entered in `state`. */
  after(text: Text, state: string = this.machine.start): string {
    let known = this.ends.get(text);
    const cached = known?.get(state);
    if (cached !== undefined) return cached;
    let end = state;
    if (text.children) {
      for (const child of text.children) end = this.after(child, end);
    } else {
      const states = this.statesIn(text, state);
      end = states[states.length - 1];
    }
    if (!known) this.ends.set(text, (known = new Map()));
    if (known.size >= 16) known.clear();
    known.set(state, end);
    return end;
  }

  /**
   * The states of a leaf entered in `state`: index i is the state before its
   * line i + 1, the last the state after it. A leaf holds a few dozen lines
   * and outlives the edits elsewhere, so looking up a line of it after an
   * edit costs no scan unless the edit was in it.
   */
  private statesIn(leaf: Text, state: string): readonly string[] {
    let known = this.leafStates.get(leaf);
    const cached = known?.get(state);
    if (cached) return cached;
    const states = [state];
    let current = state;
    for (const iter = leaf.iterLines(); !iter.next().done;) states.push((current = this.machine.step(current, iter.value)));
    if (!known) this.leafStates.set(leaf, (known = new Map()));
    if (known.size >= 16) known.clear();
    known.set(state, states);
    return states;
  }

  /** The state before line `line` (1-based) of `doc`. */
  before(doc: Text, line: number): string {
    let state = this.machine.start;
    let node = doc;
    let rest = line;
    for (;;) {
      if (!node.children) return rest <= 1 ? state : this.statesIn(node, state)[rest - 1];
      let inner: Text | null = null;
      for (const child of node.children) {
        if (rest <= child.lines) {
          inner = child;
          break;
        }
        state = this.after(child, state);
        rest -= child.lines;
      }
      if (!inner) return state;
      node = inner;
    }
  }
}
