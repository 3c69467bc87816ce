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
      for (const iter = text.iterLines(); !iter.next().done;) end = this.machine.step(end, iter.value);
    }
    if (!known) this.ends.set(text, (known = new Map()));
    if (known.size >= 16) known.clear();
    known.set(state, end);
    return end;
  }

  /** The state before line `line` (1-based) of `doc`. */
  before(doc: Text, line: number): string {
    let state = this.machine.start;
    let node = doc;
    let rest = line;
    for (;;) {
      if (!node.children) {
        if (rest <= 1) return state;
        for (const iter = node.iterLines(1, rest); !iter.next().done;) state = this.machine.step(state, iter.value);
        return state;
      }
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
