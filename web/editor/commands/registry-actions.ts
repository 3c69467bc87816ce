// The registry's editing commands: what each id does to the active pane's
// editor. The shell installs them over the catalogue's placeholders.

import { moveLineDown, moveLineUp, redo, selectLine, selectParentSyntax, undo } from '@codemirror/commands';
import { foldCode, unfoldCode } from '@codemirror/language';
import { findNext, findPrevious, openSearchPanel } from '@codemirror/search';
import { EditorSelection, type StateCommand } from '@codemirror/state';
import { EditorView, type Command } from '@codemirror/view';
import { openReplacePanel } from '../find/panel';
import { BLOCKS, insertBlock, insertCodeFence, insertFrontMatter, insertParagraph } from './blocks';
import { clearFormat, plainText } from './clear-format';
import type { FormatName } from './format-runs';
import { toggleFormat } from './formats';
import { headingDown, headingUp, setHeading } from './headings';
import { isOutline } from './line-prefix';
import { insertLink } from './links';
import { continueNumbering, cycleList, indentList, listLine, moveListItem, outdentList, restartNumbering, toggleList } from './lists';
import { insertCallout, toggleQuote } from './quotes';
import { deleteWord, selectWord, smartSelectAll } from './selection';
import { insertSoftBreak } from './soft-break';
import { setTaskDone, toggleTask } from './task-toggle';

function browserCommand(name: 'cut' | 'copy'): Command {
  return (view) => {
    view.focus();
    return view.dom.ownerDocument.execCommand(name);
  };
}

/** Jump to Selection: scrolls the selection into view. */
const jumpToSelection: Command = (view) => {
  view.dispatch({ effects: EditorView.scrollIntoView(view.state.selection.main, { y: 'center' }) });
  return true;
};

/** A new item in an outline: a child below the line, or a sibling after the item's subtree. */
function newOutlineItem(child: boolean): StateCommand {
  return ({ state, dispatch }) => {
    if (state.readOnly || !isOutline(state)) return false;
    const line = state.doc.lineAt(state.selection.main.head);
    const item = listLine(line);
    if (!item) return false;
    const marker = item.marker.number !== null ? `${child ? 1 : item.marker.number + 1}${item.marker.bullet} ` : item.marker.task !== null ? '- [ ] ' : `${item.marker.bullet} `;
    let at = line.to;
    if (!child) {
      for (let n = line.number + 1; n <= state.doc.lines; n++) {
        const next = state.doc.line(n);
        if (next.text.trim() && /^[ \t]*/.exec(next.text)![0].length <= item.indent) break;
        if (next.text.trim()) at = next.to;
      }
    }
    const insert = `\n${item.prefix.quote}${item.prefix.indent}${child ? '  ' : ''}${marker}`;
    dispatch(state.update({ changes: { from: at, insert }, selection: EditorSelection.cursor(at + insert.length), userEvent: 'input.outline', scrollIntoView: true }));
    return true;
  };
}

const FORMAT_IDS: Record<string, FormatName> = {
  'fmt.strong': 'strong', 'fmt.emphasis': 'emphasis', 'fmt.underline': 'underline', 'fmt.code': 'code',
  'fmt.strike': 'strike', 'fmt.superscript': 'superscript', 'fmt.subscript': 'subscript', 'fmt.comment': 'comment',
  'fmt.inlineMath': 'inlineMath', 'fmt.kbd': 'kbd',
};

/** Registry id → the command it runs on the active view. */
export const EDITOR_COMMANDS: Readonly<Record<string, Command>> = {
  ...Object.fromEntries([1, 2, 3, 4, 5, 6].map((n) => [`para.h${n}`, setHeading(n)])),
  'para.paragraph': setHeading(0),
  'para.headingUp': headingUp,
  'para.headingDown': headingDown,
  'para.code': insertCodeFence,
  'para.math': insertBlock(BLOCKS.math),
  'para.callout': insertCallout('note'),
  'para.quote': toggleQuote,
  'para.orderedList': toggleList('ordered'),
  'para.bulletList': toggleList('bullet'),
  'para.taskList': toggleList('task'),
  'para.toggleTask': toggleTask,
  'para.cycleList': cycleList,
  'para.taskDone': setTaskDone(true),
  'para.taskUndone': setTaskDone(false),
  'para.indent': indentList,
  'para.outdent': outdentList,
  'para.insertBefore': insertParagraph('before'),
  'para.insertAfter': insertParagraph('after'),
  'para.linkReference': insertBlock(BLOCKS.linkReference),
  'para.hr': insertBlock(BLOCKS.rule),
  'para.toc': insertBlock(BLOCKS.toc),
  'para.yaml': insertFrontMatter,
  ...Object.fromEntries(Object.entries(FORMAT_IDS).map(([id, format]) => [id, toggleFormat(format)])),
  'fmt.link': (view) => insertLink(view)(view),
  'fmt.clear': clearFormat,
  'fmt.plain': plainText,
  'edit.undo': undo,
  'edit.redo': redo,
  'edit.cut': browserCommand('cut'),
  'edit.copy': browserCommand('copy'),
  'edit.selectAll': smartSelectAll,
  'edit.selectScope': selectParentSyntax,
  'edit.selectLine': selectLine,
  'edit.selectWord': selectWord,
  'edit.deleteWord': deleteWord,
  'edit.moveLineUp': moveLineUp,
  'edit.moveLineDown': moveLineDown,
  'edit.softBreak': insertSoftBreak,
  'edit.find': openSearchPanel,
  'edit.replace': openReplacePanel,
  'edit.findNext': findNext,
  'edit.findPrevious': findPrevious,
  'list.moveUp': moveListItem(-1),
  'list.moveDown': moveListItem(1),
  'list.fold': foldCode,
  'list.unfold': unfoldCode,
  'list.restartNumbering': restartNumbering,
  'list.continueNumbering': continueNumbering,
  'list.newSibling': newOutlineItem(false),
  'list.newChild': newOutlineItem(true),
  'view.jumpToSelection': jumpToSelection,
};
