// The tidy commands: each runs its pass on the selection (or the whole note),
// shows a preview of what it would change and applies it as one undoable step.

import type { EditorView } from '@codemirror/view';
import { pairText, type TextPair } from '../../i18n/texts';
import { collapseBlankLines, removeBlankLines, tidyInput, tidyTypography, trimLineEnds, padTables, type TidyEdit, type TidyInput, type TidyResult } from './passes';

export interface TidyPass {
  title: TextPair;
  run(input: TidyInput): TidyResult;
  /** One detail line per count of the pass. */
  details(counts: number[]): string[];
  note?: TextPair;
}

const pair = (zh: string, en: string) => pairText(zh, en);

/** The passes shown with a preview, by command id. */
export const TIDY_PASSES: Readonly<Record<string, TidyPass>> = {
  'format.typography': {
    title: { zh: '整理中文排版', en: 'Tidy Chinese typography' },
    run: tidyTypography,
    details: ([added = 0, removed = 0]) => [
      pair(`中英文/数字之间补空格：${added} 处`, `CJK-Latin spacing: ${added}`),
      pair(`删除中文之间的空格：${removed} 处`, `Spaces between CJK characters removed: ${removed}`),
    ],
    note: {
      zh: '代码块、行内代码、公式、链接地址与 URL 会跳过；只处理两个字符直接相邻的情况。',
      en: 'Code blocks, inline code, math, link destinations and URLs are skipped; only characters that touch directly are changed.',
    },
  },
  'format.trimLineEnds': {
    title: { zh: '删除行尾空白', en: 'Trim line ends' },
    run: trimLineEnds,
    details: ([n = 0]) => [pair(`删除行尾空白：${n} 行`, `Trimmed trailing whitespace on ${n} line(s)`)],
  },
  'format.collapseBlankLines': {
    title: { zh: '压缩连续空行', en: 'Collapse blank lines' },
    run: collapseBlankLines,
    details: ([n = 0]) => [pair(`删除多余空行：${n} 行`, `Removed ${n} extra blank line(s)`)],
  },
  'format.padTables': {
    title: { zh: '表格前后补空行', en: 'Pad tables with blank lines' },
    run: padTables,
    details: ([n = 0]) => [pair(`补空行：${n} 处`, `Inserted ${n} blank line(s)`)],
  },
};

/** The pass's input over the main selection, or the whole note when nothing is selected. */
export function passInput(view: EditorView): TidyInput {
  const { from, to } = view.state.selection.main;
  return tidyInput(view.state.doc.toString(), from, to);
}

/** Replaces the edits in one undoable step; the selection maps through them. */
export function applyEdits(view: EditorView, edits: readonly TidyEdit[], userEvent = 'input.format'): void {
  view.dispatch({ changes: edits.map((e) => ({ from: e.from, to: e.to, insert: e.insert })), userEvent, scrollIntoView: true });
}

export interface TidyUi {
  /** Shows the preview; true when the user chose Apply. */
  preview(title: string, body: HTMLElement): Promise<boolean>;
  toast(message: string, undo?: () => void): void;
}

function previewBody(pass: TidyPass, result: TidyResult, wholeDocument: boolean, doc: Document): HTMLElement {
  const body = doc.createElement('div');
  body.className = 'tidy-preview';
  const line = (text: string, className: string) => {
    const el = doc.createElement('div');
    el.className = className;
    el.textContent = text;
    body.append(el);
    return el;
  };
  const changes = result.edits.length;
  line(pair(`将修改 ${changes} 处。`, `Will change ${changes} place(s).`), 'tidy-preview-count');
  line(pair(`范围：${wholeDocument ? '全文' : '选中内容'}`, `Scope: ${wholeDocument ? 'whole document' : 'selection'}`), 'tidy-preview-scope');
  for (const detail of pass.details(result.counts)) line(detail, 'tidy-preview-detail');
  if (result.samples.length) {
    line(pair('示例（前几处）：', 'Examples (first few):'), 'tidy-preview-examples');
    for (const sample of result.samples) line(`${sample.before} → ${sample.after}`, 'tidy-preview-sample');
  }
  if (pass.note) line(pairText(pass.note), 'tidy-preview-note');
  return body;
}

/** Runs a pass with its preview; answers whether anything was changed. */
export async function runTidyPass(view: EditorView, pass: TidyPass, ui: TidyUi): Promise<boolean> {
  const input = passInput(view);
  const result = pass.run(input);
  if (!result.edits.length) {
    ui.toast(pair('没有需要整理的内容。', 'Nothing to tidy.'));
    return false;
  }
  const whole = input.scope.from === 0 && input.scope.to === input.text.length;
  const docBefore = view.state.doc;
  if (!(await ui.preview(pairText(pass.title), previewBody(pass, result, whole, view.dom.ownerDocument)))) return false;
  // The note changed while the preview was open: work from its current text.
  const edits = view.state.doc === docBefore ? result.edits : pass.run(passInput(view)).edits;
  if (!edits.length) return false;
  applyEdits(view, edits);
  return true;
}

/** Removes blank lines at once and offers to undo. */
export function runRemoveBlankLines(view: EditorView, ui: TidyUi, undo: (view: EditorView) => void): boolean {
  const result = removeBlankLines(passInput(view));
  const count = result.counts[0] ?? 0;
  if (!result.edits.length) {
    ui.toast(pair('没有需要删除的空行。', 'No blank lines to remove.'));
    return false;
  }
  applyEdits(view, result.edits);
  ui.toast(pair(`已删除 ${count} 个空行`, `Removed ${count} blank line(s)`), () => undo(view));
  return true;
}
