// The inline formats and where their runs lie: formats with a node of the
// dialect come from the syntax tree, the tag-like ones from the line text.

import { syntaxTree } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';

export type FormatName =
  | 'strong' | 'emphasis' | 'underline' | 'code' | 'strike' | 'highlight'
  | 'superscript' | 'subscript' | 'inlineMath' | 'comment' | 'kbd';

export interface FormatSpec {
  open: string;
  close: string;
  /** The syntax node of the dialect, when the format has one. */
  node?: string;
}

export const FORMATS: Readonly<Record<FormatName, FormatSpec>> = {
  strong: { open: '**', close: '**', node: 'StrongEmphasis' },
  emphasis: { open: '*', close: '*', node: 'Emphasis' },
  underline: { open: '<u>', close: '</u>' },
  code: { open: '`', close: '`', node: 'InlineCode' },
  strike: { open: '~~', close: '~~', node: 'Strikethrough' },
  highlight: { open: '==', close: '==', node: 'Highlight' },
  superscript: { open: '^', close: '^', node: 'Superscript' },
  subscript: { open: '~', close: '~', node: 'Subscript' },
  inlineMath: { open: '$', close: '$', node: 'InlineMath' },
  comment: { open: '<!-- ', close: ' -->' },
  kbd: { open: '<kbd>', close: '</kbd>' },
};

export function isFormatName(name: unknown): name is FormatName {
  return typeof name === 'string' && Object.hasOwn(FORMATS, name);
}

/** One formatted run: the whole run, and its content between the markers. */
export interface FormatRun {
  format: FormatName;
  from: number;
  to: number;
  contentFrom: number;
  contentTo: number;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** The runs of one format that meet the range [from, to]. */
export function formatRuns(state: EditorState, format: FormatName, from: number, to: number): FormatRun[] {
  const spec = FORMATS[format];
  const runs: FormatRun[] = [];
  if (spec.node) {
    syntaxTree(state).iterate({
      from, to,
      enter: (node) => {
        if (node.name !== spec.node) return;
        // The marks are the first and last children; their lengths may differ from the written marker (`__`, `_`, backticks).
        const first = node.node.firstChild;
        const last = node.node.lastChild;
        const contentFrom = first && first.from === node.from ? first.to : node.from + spec.open.length;
        const contentTo = last && last.to === node.to && last !== first ? last.from : node.to - spec.close.length;
        runs.push({ format, from: node.from, to: node.to, contentFrom, contentTo });
      },
    });
    return runs;
  }
  const pattern = new RegExp(`${escapeRegExp(spec.open)}([\\s\\S]*?)${escapeRegExp(spec.close)}`, 'g');
  const firstLine = state.doc.lineAt(from);
  const lastLine = state.doc.lineAt(to);
  for (let n = firstLine.number; n <= lastLine.number; n++) {
    const line = state.doc.line(n);
    for (const m of line.text.matchAll(pattern)) {
      const start = line.from + m.index;
      const end = start + m[0].length;
      if (end < from || start > to) continue;
      runs.push({ format, from: start, to: end, contentFrom: start + spec.open.length, contentTo: end - spec.close.length });
    }
  }
  return runs;
}

/** Every run of every format meeting the range, outermost first. */
export function allFormatRuns(state: EditorState, from: number, to: number): FormatRun[] {
  const runs = (Object.keys(FORMATS) as FormatName[]).flatMap((format) => formatRuns(state, format, from, to));
  return runs.sort((a, b) => a.from - b.from || b.to - a.to);
}

/** The innermost syntax node names around a position (both sides), innermost first. */
export function nodeNamesAt(state: EditorState, pos: number): string[] {
  const names: string[] = [];
  for (let node: ReturnType<ReturnType<typeof syntaxTree>['resolveInner']> | null = syntaxTree(state).resolveInner(pos, 0); node; node = node.parent) {
    names.push(node.name);
  }
  return names;
}
