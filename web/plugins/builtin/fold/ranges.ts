// What a line folds: a heading's section, or the body of a fenced code block
// (not diagrams, not inside quotes or list items, at least three lines).

import { syntaxTree } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';
import { fencedLineFlags, fenceOpener } from '../../../markdown/fences';
import { detectDiagramKind } from '../../../markdown/syntax';

export interface FoldSettings {
  foldHeadings: boolean;
  foldFences: boolean;
  rememberFolds: boolean;
}

export const DEFAULT_FOLD_SETTINGS: FoldSettings = { foldHeadings: true, foldFences: true, rememberFolds: true };

export interface FoldRange {
  from: number;
  to: number;
}

const HEADING = /^ {0,3}(#{1,6})[ \t]/;

function headingLevel(text: string): number {
  return HEADING.exec(text)?.[1]!.length ?? 0;
}

/** A heading's section: up to the line before the next heading of the same or a higher level. */
export function headingFoldRange(state: EditorState, lineNumber: number): FoldRange | null {
  const doc = state.doc;
  const line = doc.line(lineNumber);
  const level = headingLevel(line.text);
  if (!level) return null;
  const below: string[] = [];
  for (let n = lineNumber + 1; n <= doc.lines; n++) below.push(doc.line(n).text);
  const fenced = fencedLineFlags(below);
  for (let n = lineNumber + 1; n <= doc.lines; n++) {
    if (fenced[n - lineNumber - 1]) continue;
    const text = below[n - lineNumber - 1]!;
    const next = headingLevel(text);
    if (next && next <= level) return n - 1 > lineNumber ? { from: line.to, to: doc.line(n - 1).to } : null;
  }
  return lineNumber < doc.lines ? { from: line.to, to: doc.length } : null;
}

/** A fenced code block's body: from its second line to the end of its last line. */
export function fenceFoldRange(state: EditorState, lineNumber: number): FoldRange | null {
  const doc = state.doc;
  const line = doc.line(lineNumber);
  if (!fenceOpener(line.text)) return null;
  const node = syntaxTree(state).resolveInner(line.from + line.text.search(/[`~]/), 1);
  let code = node;
  while (code.name !== 'FencedCode' && code.parent) code = code.parent;
  if (code.name !== 'FencedCode' || doc.lineAt(code.from).number !== lineNumber) return null;
  for (let up = code.parent; up; up = up.parent) if (up.name === 'Blockquote' || up.name === 'ListItem') return null;
  const last = doc.lineAt(code.to);
  if (last.number - lineNumber < 2) return null;
  const info = code.getChild('CodeInfo');
  const language = info ? doc.sliceString(info.from, info.to) : '';
  const textNode = code.getChild('CodeText');
  if (detectDiagramKind(language, textNode ? doc.sliceString(textNode.from, textNode.to) : '')) return null;
  return { from: doc.line(lineNumber + 1).from, to: last.to };
}

/** The range a line folds under the settings, or null. */
export function foldRangeAt(state: EditorState, lineNumber: number, settings: Pick<FoldSettings, 'foldHeadings' | 'foldFences'>): FoldRange | null {
  return (settings.foldHeadings ? headingFoldRange(state, lineNumber) : null)
    ?? (settings.foldFences ? fenceFoldRange(state, lineNumber) : null);
}
