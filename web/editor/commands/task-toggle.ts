// Task states from the keyboard: flipping a task box, stepping a keyword
// task through its cycle, and marking tasks complete or incomplete.

import type { ChangeSpec, StateCommand } from '@codemirror/state';
import { nextTaskState, parseTaskLine, setTaskState, type TaskState } from '../../markdown/tasks';
import { readPrefix, selectedLinesOutsideCode } from './line-prefix';

function changeTasks(next: (state: TaskState, checkbox: boolean) => TaskState): StateCommand {
  return ({ state, dispatch }) => {
    if (state.readOnly) return false;
    const changes: ChangeSpec[] = [];
    for (const line of selectedLinesOutsideCode(state)) {
      const quote = readPrefix(line.text).quote.length;
      const text = line.text.slice(quote);
      const task = parseTaskLine(text);
      if (!task) continue;
      const written = setTaskState(text, next(task.state, task.checkbox));
      if (written !== text) changes.push({ from: line.from + quote, to: line.to, insert: written });
    }
    if (!changes.length) return false;
    const set = state.changes(changes);
    dispatch(state.update({ changes: set, selection: state.selection.map(set, 1), userEvent: 'input.task' }));
    return true;
  };
}

/** A task box flips; a keyword task moves to the next state of its cycle. */
export const toggleTask = changeTasks((state, checkbox) => (checkbox ? (state === 'done' ? 'open' : 'done') : nextTaskState(state)));

export function setTaskDone(done: boolean): StateCommand {
  return changeTasks(() => (done ? 'done' : 'open'));
}
