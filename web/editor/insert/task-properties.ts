// Reading and writing a task's properties: the task found at the cursor (or
// just above its metadata lines), and the edit that writes new values back.

import type { EditorState, TransactionSpec } from '@codemirror/state';
import { parseTaskLine, readTaskMetaLines, setTaskState, writeTaskFields, writeTaskMeta, type Task, type TaskChanges, type TaskState } from '../../markdown/tasks';
import { dayFrom } from './task-dates';

const META_LINE = /^\s*(?:(?:SCHEDULED|DEADLINE|REMINDER):|priority::)/i;
const INLINE_FIELD = /\[\s*(?:priority|due|scheduled|deadline|remind|reminder)\s*::/i;
/** The most metadata lines kept below one task. */
const META_LIMIT = 4;

export interface FoundTask {
  /** 1-based line number of the task line. */
  line: number;
  task: Task;
  /** The task keeps its metadata as inline fields on its own line. */
  inline: boolean;
}

/** The task on the cursor's line, or up to four lines above across metadata lines only. */
export function findTask(state: EditorState): FoundTask | null {
  const cursorLine = state.doc.lineAt(state.selection.main.head).number;
  for (let n = cursorLine; n >= Math.max(1, cursorLine - META_LIMIT); n--) {
    const text = state.doc.line(n).text;
    const task = parseTaskLine(text);
    if (task) {
      const lines = blockLines(state, n);
      readTaskMetaLines(lines, 0, task);
      const hasMetaLines = lines.slice(1).some((l) => META_LINE.test(l));
      return { line: n, task, inline: INLINE_FIELD.test(text) && !hasMetaLines };
    }
    if (!META_LINE.test(text)) return null;
  }
  return null;
}

/** The task line and the lines below it that may hold its metadata. */
function blockLines(state: EditorState, line: number): string[] {
  const last = Math.min(state.doc.lines, line + META_LIMIT);
  const out: string[] = [];
  for (let n = line; n <= last; n++) out.push(state.doc.line(n).text);
  return out;
}

export interface TaskValues extends TaskChanges {
  state?: TaskState;
}

/** The transaction writing `values` to the task; unnamed values stay as they are. */
export function writeTask(state: EditorState, found: FoundTask, values: TaskValues): TransactionSpec {
  const { state: taskState, ...changes } = values;
  const first = state.doc.line(found.line);
  const lines = blockLines(state, found.line);
  let written: string[];
  if (found.inline) {
    written = [writeTaskFields(lines[0], changes), ...lines.slice(1)];
  } else {
    written = writeTaskMeta(lines, 0, changes);
  }
  if (taskState && taskState !== found.task.state) written[0] = setTaskState(written[0], taskState);
  const last = state.doc.line(found.line + lines.length - 1);
  return { changes: { from: first.from, to: last.to, insert: written.join('\n') }, userEvent: 'input.task' };
}

/** Sets the deadline of the task at the cursor to today plus `days`; null without a task. */
export function setDeadlineIn(state: EditorState, days: number, today = new Date()): TransactionSpec | null {
  const found = findTask(state);
  return found ? writeTask(state, found, { deadline: dayFrom(today, days) }) : null;
}
