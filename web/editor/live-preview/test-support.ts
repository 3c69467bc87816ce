// Helpers of the live-preview tests: a state from text with a `|` cursor (or
// `<` … `>` selection) and a readable list of the decorations built for it.

import { EditorSelection, EditorState, type Extension } from '@codemirror/state';
import { ensureSyntaxTree } from '@codemirror/language';
import { markdownSupport } from '../core/markdown-language';
import { editorFocusField, focusEffect } from './reveal';
import { buildInlineDecorations } from './build';
import type { InlineBuildOptions } from './builder';

export interface StateOptions {
  focused?: boolean;
  extensions?: Extension[];
}

/** A state of `marked` where `|` is the cursor or `<` and `>` bound the selection; focused unless told. */
export function markedState(marked: string, options: StateOptions = {}): EditorState {
  let doc = marked;
  let selection = EditorSelection.single(0);
  const anchor = doc.indexOf('<');
  const cursor = doc.indexOf('|');
  if (cursor >= 0) {
    doc = doc.slice(0, cursor) + doc.slice(cursor + 1);
    selection = EditorSelection.single(cursor);
  } else if (anchor >= 0 && doc.indexOf('>', anchor) > anchor && marked.includes('<') && !marked.includes('|')) {
    const head = doc.indexOf('>', anchor);
    doc = doc.slice(0, anchor) + doc.slice(anchor + 1, head) + doc.slice(head + 1);
    selection = EditorSelection.single(anchor, head - 1);
  }
  let state = EditorState.create({
    doc, selection, extensions: [markdownSupport(), editorFocusField, ...(options.extensions ?? [])],
  });
  ensureSyntaxTree(state, state.doc.length, 5000);
  // A transaction makes the finished parse the state's own tree (the first parse has a short budget).
  state = state.update({}).state;
  if (options.focused !== false) state = state.update({ effects: focusEffect.of(true) }).state;
  return state;
}

/**
 * Runs `work` with every parse in it carried to the end of the document. The language
 * parses within a wall-clock budget per update (it reads `Date.now`), so on a busy machine a
 * parse can stop short and the update takes its slower catch-up path; here the clock stands
 * still while `work` runs, and the outcome no longer depends on the machine's load.
 */
export function parsedToEnd<T>(work: () => T): T {
  const clock = Date.now;
  const frozen = clock();
  Date.now = () => frozen;
  try {
    return work();
  } finally {
    Date.now = clock;
  }
}

/** The decorations of the whole document as lines "kind from-to detail". */
export function decorationList(state: EditorState, options: InlineBuildOptions = {}): string[] {
  const { decorations } = buildInlineDecorations(state, [{ from: 0, to: state.doc.length }], options);
  const out: string[] = [];
  decorations.between(0, state.doc.length, (from, to, deco) => {
    const spec = deco.spec as { class?: string; attributes?: Record<string, string>; widget?: unknown; block?: boolean };
    const text = state.sliceDoc(from, to);
    if (spec.widget) out.push(`${from === to ? 'widget' : 'replace'} ${JSON.stringify(text)} ${(spec.widget as object).constructor.name}`);
    else if (from === to && spec.attributes) out.push(`line ${state.doc.lineAt(from).number} ${spec.attributes.class ?? ''}${spec.attributes.style ? ` {${spec.attributes.style}}` : ''}`);
    else if (from !== to && (spec.class || spec.attributes)) out.push(`mark ${JSON.stringify(text)} ${spec.class ?? ''}`.trimEnd());
    else out.push(`hide ${JSON.stringify(text)}`);
  });
  return out;
}

/** The atomic ranges as the texts they cover. */
export function atomicTexts(state: EditorState): string[] {
  const { atomic } = buildInlineDecorations(state, [{ from: 0, to: state.doc.length }]);
  const out: string[] = [];
  atomic.between(0, state.doc.length, (from, to) => {
    out.push(state.sliceDoc(from, to));
  });
  return out;
}
