// Named editing operations on a view, run by name for plugins. Each answers
// true when it changed something.

import type { EditorView } from '@codemirror/view';
import { BLOCKS, insertBlock, insertCodeFence, insertFootnote, insertFrontMatter, tableTemplate } from './blocks';
import { clearFormat } from './clear-format';
import { focusTableAtCursor } from '../tables/widget';
import { isFormatName } from './format-runs';
import { applyHighlight, removeHighlight, toggleFormat } from './formats';
import { headingDown, headingUp, setHeading } from './headings';
import { insertLink } from './links';
import { cycleList, indentList, outdentList, toggleList } from './lists';
import { insertCallout, toggleQuote } from './quotes';
import { setTaskDone, toggleTask } from './task-toggle';

export type NamedCommand = (view: EditorView, ...args: unknown[]) => boolean;

function headingLevel(value: unknown): number {
  const n = typeof value === 'number' && Number.isFinite(value) ? Math.round(value) : 2;
  return Math.min(6, Math.max(1, n));
}

function count(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback;
}

/** Operations for the plugin SDK's `runCommand`. */
export const NAMED_COMMANDS: Readonly<Record<string, NamedCommand>> = {
  setHeading: (view, level) => setHeading(headingLevel(level))(view),
  shiftHeading: (view, direction) => (direction === -1 ? headingUp : headingDown)(view),
  toggleFormat: (view, name) => isFormatName(name) && toggleFormat(name)(view),
  applyHighlight: (view, colour) => applyHighlight(typeof colour === 'string' ? colour : undefined)(view),
  removeHighlight: (view) => removeHighlight(view),
  clearFormat: (view) => clearFormat(view),
  insertLink: (view) => insertLink(view)(view),
  toggleQuote: (view) => toggleQuote(view),
  toggleTask: (view) => toggleTask(view),
  setTaskStatus: (view, done) => setTaskDone(done === true)(view),
  toggleList: (view, kind) => toggleList(kind === 'ordered' ? 'ordered' : kind === 'task' ? 'task' : 'bullet')(view),
  cycleList: (view) => cycleList(view),
  indentList: (view, direction) => (direction === -1 ? outdentList : indentList)(view),
  insertCodeFence: (view) => insertCodeFence(view),
  insertMathBlock: (view) => insertBlock(BLOCKS.math)(view),
  insertHorizontalRule: (view) => insertBlock(BLOCKS.rule)(view),
  insertToc: (view) => insertBlock(BLOCKS.toc)(view),
  insertFrontMatter: (view) => insertFrontMatter(view),
  insertLinkReference: (view) => insertBlock(BLOCKS.linkReference)(view),
  insertFootnote: (view) => insertFootnote(view),
  insertTable: (view, rows, columns) => {
    const done = insertBlock(tableTemplate(count(rows, 2), count(columns, 3)))(view);
    if (done) focusTableAtCursor(view);
    return done;
  },
  insertCallout: (view, kind) => insertCallout(typeof kind === 'string' && /^[\w-]+$/.test(kind) ? kind : 'info')(view),
};

/** Runs a named operation on a view; false for an unknown name or when nothing changed. */
export function runNamedCommand(view: EditorView, name: string, ...args: unknown[]): boolean {
  if (!Object.hasOwn(NAMED_COMMANDS, name)) return false;
  return NAMED_COMMANDS[name]!(view, ...args);
}
