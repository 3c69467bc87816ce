// Heading levels of the selected lines: set, remove, raise and lower.

import { syntaxTree } from '@codemirror/language';
import { type ChangeSpec, type EditorState, type Line, type StateCommand } from '@codemirror/state';
import { isOutline, readPrefix, selectedLinesOutsideCode } from './line-prefix';

/** The heading level of a line: ATX markers, or a setext underline on the next line. */
function headingLevel(state: EditorState, line: Line): { level: number; setextUnderline: Line | null } {
  const atx = readPrefix(line.text).heading;
  if (atx) return { level: /^#+/.exec(atx)![0].length, setextUnderline: null };
  const node = syntaxTree(state).resolveInner(line.from, 1);
  for (let n: typeof node | null = node; n; n = n.parent) {
    const setext = /^SetextHeading([12])$/.exec(n.name);
    if (!setext) continue;
    const underline = state.doc.lineAt(n.to);
    if (underline.number === line.number) break;
    return { level: Number(setext[1]), setextUnderline: underline };
  }
  return { level: 0, setextUnderline: null };
}

/** Gives each touched line outside code the level `next(current)` (0 removes the heading); outline notes have none. */
function changeLevels(next: (level: number) => number): StateCommand {
  return ({ state, dispatch }) => {
    if (state.readOnly || isOutline(state)) return false;
    const changes: ChangeSpec[] = [];
    for (const line of selectedLinesOutsideCode(state)) {
      const { level, setextUnderline } = headingLevel(state, line);
      const wanted = Math.max(0, Math.min(6, next(level)));
      if (wanted === level && !setextUnderline) continue;
      const prefix = readPrefix(line.text);
      const at = line.from + prefix.quote.length + prefix.indent.length + prefix.list.length;
      changes.push({ from: at, to: at + prefix.heading.length, insert: wanted ? '#'.repeat(wanted) + ' ' : '' });
      if (setextUnderline) changes.push({ from: line.to, to: setextUnderline.to });
    }
    if (!changes.length) return false;
    const set = state.changes(changes);
    dispatch(state.update({ changes: set, selection: state.selection.map(set, 1), userEvent: 'input.heading', scrollIntoView: true }));
    return true;
  };
}

/** Heading level n on each selected line; the same level again removes it; 0 removes any. */
export function setHeading(level: number): StateCommand {
  return changeLevels((current) => (level === 0 || current === level ? 0 : level));
}

/** Raises the level (a paragraph becomes level 6, level 1 stays). */
export const headingUp: StateCommand = changeLevels((level) => (level === 0 ? 6 : Math.max(1, level - 1)));

/** Lowers the level (level 6 becomes a paragraph, a paragraph stays). */
export const headingDown: StateCommand = changeLevels((level) => (level === 0 || level === 6 ? 0 : level + 1));

