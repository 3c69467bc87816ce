// The live-mode keymap (highest precedence): completion keys, the Enter,
// Shift-Enter, Backspace and Delete chains, and the arrow rules at blocks
// and at the document's edges.

import { acceptCompletion, completionStatus, moveCompletionSelection } from '@codemirror/autocomplete';
import { syntaxTree } from '@codemirror/language';
import { EditorSelection, type EditorState, type Extension, type StateCommand } from '@codemirror/state';
import { BlockType, EditorView, keymap, type Command } from '@codemirror/view';
import { staleCompositionFacet } from '../core/editor-host';
import { fencedBlockAt, tableAt } from './block-context';
import { backspaceChain, deleteChain } from './delete-chains';
import { enterChain, enterInLinkText } from './enter-chain';
import { readPrefix } from './line-prefix';
import { insertSoftBreak } from './soft-break';

const ONLY_EMBED = /^\s*(?:!\[[^\]]*\]\([^)]*\)|!\[\[[^\]]*\]\])\s*$/;
const EDGE_BLOCKS = new Set(['FencedCode', 'CodeBlock', 'BlockMath', 'HTMLBlock', 'CommentBlock', 'FrontMatter', 'Blockquote', 'BulletList', 'OrderedList', 'Table']);

/** The top-level block kind at a position, with callouts told apart from quotes. */
function edgeBlock(state: EditorState, pos: number): string | null {
  let node = syntaxTree(state).resolveInner(pos, pos === 0 ? 1 : -1);
  while (node.parent && node.parent.name !== 'Document') node = node.parent;
  if (node.name === 'Blockquote' && /^[ \t]*>[ \t]*\[!/.test(state.doc.lineAt(node.from).text)) return 'Callout';
  return node.name;
}

/** The line of a single empty cursor, or null. */
function cursorLine(state: EditorState) {
  const range = state.selection.main;
  return range.empty && state.selection.ranges.length === 1 ? state.doc.lineAt(range.head) : null;
}

function arrowAtEdge(down: boolean): StateCommand {
  return ({ state, dispatch }) => {
    const line = cursorLine(state);
    if (!line || state.readOnly) return false;
    if (down ? line.number !== state.doc.lines : line.number !== 1) return false;
    if (ONLY_EMBED.test(line.text)) {
      const at = down ? line.to : line.from;
      dispatch(state.update({ changes: { from: at, insert: '\n' }, selection: EditorSelection.cursor(down ? at + 1 : at), userEvent: 'input', scrollIntoView: true }));
      return true;
    }
    const kind = edgeBlock(state, down ? state.doc.length : 0);
    if (!kind || !EDGE_BLOCKS.has(kind) || !line.text.trim()) return false;
    const at = down ? state.doc.length : 0;
    dispatch(state.update({ changes: { from: at, insert: '\n\n' }, selection: EditorSelection.cursor(down ? at + 2 : 0), userEvent: 'input', scrollIntoView: true }));
    return true;
  };
}

/** Leaving a closed fenced block downwards from its last body line or closing line goes below it; up from below goes into its last body line. */
function arrowAtBlock(down: boolean): StateCommand {
  return ({ state, dispatch }) => {
    const line = cursorLine(state);
    if (!line) return false;
    if (down) {
      const block = fencedBlockAt(state, line.number);
      if (!block?.close || readPrefix(line.text).quote || line.number === block.open.number) return false;
      if (line.number !== block.close.number - 1 && line.number !== block.close.number) return false;
      if (block.close.number === state.doc.lines) return false;
      dispatch(state.update({ selection: EditorSelection.cursor(state.doc.line(block.close.number + 1).from), scrollIntoView: true }));
      return true;
    }
    if (line.number === 1) return false;
    const block = fencedBlockAt(state, line.number - 1);
    if (!block?.close || block.close.number !== line.number - 1 || block.close.number - block.open.number < 2) return false;
    dispatch(state.update({ selection: EditorSelection.cursor(state.doc.line(block.close.number - 1).to), scrollIntoView: true }));
    return true;
  };
}

/** Moving into a table from the line above lands in its first cell, from below in its last cell. */
function arrowIntoTable(down: boolean): StateCommand {
  return ({ state, dispatch }) => {
    const line = cursorLine(state);
    if (!line) return false;
    const number = line.number + (down ? 1 : -1);
    if (number < 1 || number > state.doc.lines || tableAt(state, line.number)) return false;
    const table = tableAt(state, number);
    if (!table || (down ? table.first : table.last) !== number) return false;
    const target = state.doc.line(number);
    const text = target.text.trimEnd();
    // The first cell going down, the last cell going up.
    const bar = down ? text.indexOf('|') : text.lastIndexOf('|', text.endsWith('|') ? text.length - 2 : text.length - 1);
    dispatch(state.update({ selection: EditorSelection.cursor(target.from + (bar >= 0 ? Math.min(text.length, bar + 2) : 0)), scrollIntoView: true }));
    return true;
  };
}

/** Within this time after a composition ended, Tab and Enter first clear a composition the view still holds. */
const STALE_COMPOSITION_MS = 300;
const compositionEnded = new WeakMap<EditorView, number>();

const noteCompositionEnd = EditorView.domEventHandlers({
  compositionend: (_event, view) => {
    compositionEnded.set(view, Date.now());
    return false;
  },
});

function clearStaleComposition(view: EditorView): void {
  const ended = compositionEnded.get(view);
  if (ended !== undefined && Date.now() - ended <= STALE_COMPOSITION_MS) view.state.facet(staleCompositionFacet)();
}

/**
 * When the default vertical motion would jump over the neighbouring text line
 * (widgets around it), the cursor goes to that line at the same column.
 */
function toAdjacentTextLine(down: boolean): Command {
  return (view) => {
    const { state } = view;
    const line = cursorLine(state);
    if (!line) return false;
    const number = line.number + (down ? 1 : -1);
    if (number < 1 || number > state.doc.lines) return false;
    const target = view.moveVertically(state.selection.main, down);
    const landed = state.doc.lineAt(target.head).number;
    if (Math.abs(landed - line.number) < 2) return false;
    const adjacent = state.doc.line(number);
    if (view.lineBlockAt(adjacent.from).type !== BlockType.Text) return false;
    const column = state.selection.main.head - line.from;
    view.dispatch({ selection: EditorSelection.cursor(adjacent.from + Math.min(column, adjacent.length)), scrollIntoView: true, userEvent: 'select' });
    return true;
  };
}

/** The edge rules apply only where the default motion has nowhere further to go. */
function atVerticalEdge(down: boolean): Command {
  return (view) => {
    const range = view.state.selection.main;
    const target = view.moveVertically(range, down).head;
    const edge = down ? view.state.doc.length : 0;
    return (target === edge || target === range.head) && arrowAtEdge(down)(view);
  };
}

function first(...commands: (StateCommand | Command)[]): Command {
  return (view) => commands.some((command) => command(view));
}

const whenCompleting = (command: Command): Command => (view) => completionStatus(view.state) === 'active' && command(view);

export function liveKeymap(): Extension {
  return [noteCompositionEnd, keymap.of([
    {
      key: 'Enter',
      run: (view) => {
        clearStaleComposition(view);
        return whenCompleting(acceptCompletion)(view) || first(enterInLinkText, enterChain)(view);
      },
    },
    {
      key: 'Tab',
      run: (view) => {
        clearStaleComposition(view);
        return whenCompleting(acceptCompletion)(view);
      },
    },
    { key: 'ArrowDown', run: (view) => whenCompleting(moveCompletionSelection(true))(view) || first(arrowIntoTable(true), arrowAtBlock(true), atVerticalEdge(true))(view) || toAdjacentTextLine(true)(view) },
    { key: 'ArrowUp', run: (view) => whenCompleting(moveCompletionSelection(false))(view) || first(arrowIntoTable(false), arrowAtBlock(false), atVerticalEdge(false))(view) || toAdjacentTextLine(false)(view) },
    { key: 'Shift-Enter', run: insertSoftBreak },
    { key: 'Backspace', run: backspaceChain },
    { key: 'Delete', run: deleteChain },
  ])];
}
