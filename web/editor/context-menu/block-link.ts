// Copy Block Link: a wiki link to the block at the cursor, reusing the line's
// block id or appending a new one.

import type { EditorState, TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { pairText, uiText } from '../../i18n/texts';

const BLOCK_ID_AT_END = /(?:^|\s)\^([A-Za-z0-9-]+)$/;
const ID_LENGTH = 6;

export type BlockLinkPlan =
  | { error: 'empty-line' }
  | { id: string; link: string; edit?: TransactionSpec };

/** Six random base-36 characters. */
export function randomBlockId(random: () => number = Math.random): string {
  let id = '';
  while (id.length < ID_LENGTH) id += Math.floor(random() * 36).toString(36);
  return id;
}

/** The block id the line ends with, if any. */
export function blockIdOf(lineText: string): string | null {
  return BLOCK_ID_AT_END.exec(lineText.trimEnd())?.[1] ?? null;
}

function usedIds(state: EditorState): Set<string> {
  const ids = new Set<string>();
  for (let n = 1; n <= state.doc.lines; n++) {
    const id = blockIdOf(state.doc.line(n).text);
    if (id) ids.add(id);
  }
  return ids;
}

/** What Copy Block Link does on the line at `pos` of a note named `noteName` (without ".md"). */
export function planBlockLink(state: EditorState, pos: number, noteName: string, newId: () => string = randomBlockId): BlockLinkPlan {
  const line = state.doc.lineAt(pos);
  if (!line.text.trim()) return { error: 'empty-line' };
  const linkTo = (id: string) => `[[${noteName}#^${id}]]`;
  const existing = blockIdOf(line.text);
  if (existing) return { id: existing, link: linkTo(existing) };
  const taken = usedIds(state);
  let id = newId();
  for (let tries = 0; taken.has(id) && tries < 100; tries++) id = newId();
  const from = line.from + line.text.trimEnd().length;
  const insert = ` ^${id}`;
  return {
    id,
    link: linkTo(id),
    edit: {
      changes: { from, to: line.to, insert },
      selection: { anchor: from + insert.length },
      userEvent: 'input.plugin',
      scrollIntoView: true,
    },
  };
}

export interface BlockLinkHost {
  /** The open note's file name, or null without a document. */
  noteFileName(): string | null;
  writeClipboard(text: string): Promise<void>;
  toast(message: string, options: { kind: 'success' | 'error' | 'info'; timeout?: number }): void;
}

/** Copies the link to the block at the cursor (or at `pos`). */
export async function copyBlockLink(view: EditorView | null, host: BlockLinkHost, pos?: number): Promise<boolean> {
  const fileName = host.noteFileName();
  if (!view || fileName === null) {
    host.toast(uiText('ui.noDocument', 'No document is open'), { kind: 'error' });
    return false;
  }
  const plan = planBlockLink(view.state, pos ?? view.state.selection.main.head, fileName.replace(/\.md$/i, ''));
  if ('error' in plan) {
    host.toast(uiText('block.emptyLine', 'An empty line cannot be a block reference'), { kind: 'error' });
    return false;
  }
  if (plan.edit && view.state.readOnly) {
    host.toast(pairText('只读文档不能添加块 ID', 'A read-only document cannot take a block id'), { kind: 'error' });
    return false;
  }
  if (plan.edit) view.dispatch(plan.edit);
  try {
    await host.writeClipboard(plan.link);
    host.toast(uiText('block.linkCopied', 'Block link copied: {link}').replace('{link}', plan.link), { kind: 'success', timeout: 2500 });
    return true;
  } catch {
    host.toast(uiText('block.copyFailed', 'Copy failed, copy it by hand: {link}').replace('{link}', plan.link), { kind: 'error', timeout: 6000 });
    return false;
  }
}
