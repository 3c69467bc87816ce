// A user-defined text action of a toolbar: wraps the selection in a prefix
// and suffix, or replaces the matches of a pattern (accepted by the safe
// compiler only), on the selection or on each selected line.

import type { EditorState, TransactionSpec } from '@codemirror/state';
import { compileUserRegExp, isTooComplex } from '../../search';

export interface CustomAction {
  prefix?: string;
  suffix?: string;
  pattern?: string;
  flags?: string;
  replacement?: string;
  perLine?: boolean;
}

export type CustomActionResult = { spec: TransactionSpec } | { error: 'too-complex' | 'invalid' };

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** Reads the action's fields from a stored custom command (strings and a flag, all optional). */
export function customActionOf(command: Record<string, unknown>): CustomAction {
  return {
    prefix: text(command.prefix),
    suffix: text(command.suffix),
    pattern: text(command.pattern),
    flags: typeof command.flags === 'string' ? command.flags : undefined,
    replacement: text(command.replacement),
    perLine: command.perLine === true,
  };
}

export function applyCustomAction(state: EditorState, action: CustomAction): CustomActionResult {
  let transform: (input: string) => string;
  if (action.pattern) {
    const compiled = compileUserRegExp(action.pattern, action.flags ?? 'g');
    if (compiled.error) return { error: isTooComplex(compiled.error) ? 'too-complex' : 'invalid' };
    const regex = compiled.regex;
    transform = (input) => input.replace(regex, action.replacement ?? '');
  } else {
    transform = (input) => `${action.prefix ?? ''}${input}${action.suffix ?? ''}`;
  }
  const range = state.selection.main;
  if (range.empty) {
    const prefix = action.prefix ?? '';
    return { spec: { changes: { from: range.from, insert: prefix + (action.suffix ?? '') }, selection: { anchor: range.from + prefix.length }, userEvent: 'input.toolbar' } };
  }
  if (action.perLine) {
    const first = state.doc.lineAt(range.from);
    const last = state.doc.lineAt(range.to);
    const changes = [];
    for (let n = first.number; n <= last.number; n++) {
      const line = state.doc.line(n);
      changes.push({ from: line.from, to: line.to, insert: transform(line.text) });
    }
    return { spec: { changes, userEvent: 'input.toolbar' } };
  }
  const insert = transform(state.sliceDoc(range.from, range.to));
  return { spec: { changes: { from: range.from, to: range.to, insert }, selection: { anchor: range.from, head: range.from + insert.length }, userEvent: 'input.toolbar' } };
}
