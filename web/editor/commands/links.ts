// The link command: a URL becomes an autolink, a link at the cursor loses its
// brackets, other text becomes a Markdown or wiki link by preference `linkFormat`.

import { startCompletion } from '@codemirror/autocomplete';
import { syntaxTree } from '@codemirror/language';
import { EditorSelection, type EditorState, type StateCommand } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { nodeNamesAt } from './format-runs';
import { editingOptionsFacet, inCode } from './line-prefix';

const URL_TEXT = /^(?:https?:\/\/|www\.)\S+$/;
const WORD_CHAR = /[\p{L}\p{N}\p{M}_]/u;

function linkAt(state: EditorState, pos: number): { from: number; to: number; text: string } | null {
  for (let node: ReturnType<ReturnType<typeof syntaxTree>['resolveInner']> | null = syntaxTree(state).resolveInner(pos, 0); node; node = node.parent) {
    if (node.name !== 'Link') continue;
    const marks = node.getChildren('LinkMark');
    if (marks.length < 2) return null;
    return { from: node.from, to: node.to, text: state.sliceDoc(marks[0]!.to, marks[1]!.from) };
  }
  return null;
}

function wikiLinkAt(state: EditorState, pos: number): { from: number; to: number; text: string } | null {
  const line = state.doc.lineAt(pos);
  for (const m of line.text.matchAll(/\[\[([^\]\n]*)\]\]/g)) {
    const from = line.from + m.index;
    const to = from + m[0].length;
    if (from < pos && pos < to) return { from, to, text: m[1]! };
  }
  return null;
}

function wordAround(state: EditorState, pos: number): { from: number; to: number } | null {
  const line = state.doc.lineAt(pos);
  let start = pos - line.from;
  let end = start;
  while (start > 0 && WORD_CHAR.test(line.text[start - 1]!)) start--;
  while (end < line.length && WORD_CHAR.test(line.text[end]!)) end++;
  return start === end ? null : { from: line.from + start, to: line.from + end };
}

/** Inserts or removes a link (user event `input.link`); wiki links open completion when a view is given. */
export function insertLink(view?: EditorView): StateCommand {
  return ({ state, dispatch }) => {
    if (state.readOnly) return false;
    const range = state.selection.main;
    const wiki = state.facet(editingOptionsFacet).linkFormat === 'wikilink';
    let { from, to } = range;
    if (range.empty) {
      const link = (wiki ? wikiLinkAt(state, from) : null) ?? linkAt(state, from);
      if (link) {
        const start = state.sliceDoc(link.from, link.to).indexOf(link.text);
        const offset = Math.max(0, Math.min(link.text.length, from - link.from - start));
        dispatch(state.update({ changes: { from: link.from, to: link.to, insert: link.text }, selection: EditorSelection.cursor(link.from + offset), userEvent: 'input.link' }));
        return true;
      }
      if (inCode(state, from) || nodeNamesAt(state, from).some((n) => n === 'URL' || n === 'Autolink' || n === 'InlineCode')) return false;
      const word = wordAround(state, from);
      if (word) ({ from, to } = word);
    } else {
      const text = state.sliceDoc(from, to);
      const lead = /^[\s*_~=`]*/.exec(text)![0].length;
      const trail = /[\s*_~=`]*$/.exec(text.slice(lead))![0].length;
      from += lead;
      to -= trail;
    }
    const text = state.sliceDoc(from, to);
    if (URL_TEXT.test(text)) {
      dispatch(state.update({ changes: { from, to, insert: `<${text}>` }, selection: EditorSelection.range(from + 1, to + 1), userEvent: 'input.link' }));
      return true;
    }
    if (wiki) {
      dispatch(state.update({ changes: { from, to, insert: `[[${text}]]` }, selection: EditorSelection.range(from + 2, to + 2), userEvent: 'input.link' }));
      if (view) startCompletion(view);
      return true;
    }
    const insert = `[${text}](https://)`;
    const urlFrom = from + text.length + 3;
    dispatch(state.update({ changes: { from, to, insert }, selection: EditorSelection.range(urlFrom, urlFrom + 'https://'.length), userEvent: 'input.link' }));
    return true;
  };
}
