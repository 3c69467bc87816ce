// The slash menu as a completion source: typing the trigger at a word start
// offers the slash entries; applying one removes the typed text and runs it.

import type { Completion, CompletionContext, CompletionResult, CompletionSource } from '@codemirror/autocomplete';
import { syntaxTree } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { findSlashTrigger } from '../../prefs';
import { insertBlock, tableTemplate } from '../commands/blocks';
import { focusTableAtCursor } from '../tables/widget';
import type { SlashEntry } from './entries';

export interface SlashProvider {
  /** Whether the slash menu is switched on (checked at every keystroke). */
  enabled(): boolean;
  /** The trigger character. */
  trigger(): string;
  entries(state: EditorState, pos: number): readonly SlashEntry[];
  run(commandId: string): unknown;
  /** The toneless pinyin spellings of a command's title. */
  pinyin?(commandId: string): { full: string; initials: string } | undefined;
}

/** Syntax where a typed trigger stays text. */
const NO_MENU = new Set([
  'FencedCode', 'CodeBlock', 'InlineCode', 'InlineMath', 'BlockMath', 'Link', 'Image', 'Autolink', 'URL',
  'FrontMatter', 'HTMLBlock', 'CommentBlock', 'QuoteHtmlBlock', 'Comment', 'HTMLTag',
]);

/** Whether the menu may open at a position (the cursor and the character before it are both checked). */
export function slashAllowedAt(state: EditorState, pos: number): boolean {
  const tree = syntaxTree(state);
  for (const at of [pos, Math.max(0, pos - 1)]) {
    for (const side of [-1, 1] as const) {
      for (let node: ReturnType<typeof tree.resolveInner> | null = tree.resolveInner(at, side); node; node = node.parent) {
        if (NO_MENU.has(node.name)) return false;
      }
    }
  }
  return true;
}

const escapeClass = (ch: string) => ch.replace(/[\\\]^-]/g, '\\$&');

/**
 * Where the typed trigger starts when an entry is applied. The menu may have been
 * computed for an earlier state (a result kept while more was typed), so the
 * trigger is found again on the caret's line; `queryFrom - triggerWidth` is the
 * fallback, both mapped to the current document by the completion.
 */
function triggerStart(view: EditorView, trigger: string, queryFrom: number, to: number, triggerWidth: number): number {
  const line = view.state.doc.lineAt(to);
  const found = findSlashTrigger(view.state.sliceDoc(line.from, to), trigger);
  return found ? line.from + found.from : Math.max(line.from, queryFrom - triggerWidth);
}

function applyEntry(provider: SlashProvider, entry: SlashEntry, triggerWidth: number) {
  return (view: EditorView, _completion: Completion, from: number, to: number) => {
    const start = triggerStart(view, provider.trigger(), from, to, triggerWidth);
    view.dispatch({ changes: { from: start, to }, userEvent: 'input.slash' });
    if (entry.commandId === 'para.table') {
      if (insertBlock(tableTemplate(1, 2))(view)) focusTableAtCursor(view);
      return;
    }
    provider.run(entry.commandId);
  };
}

export function slashCompletionSource(provider: SlashProvider): CompletionSource {
  return (context: CompletionContext): CompletionResult | null => {
    if (!provider.enabled()) return null;
    const { state, pos } = context;
    const line = state.doc.lineAt(pos);
    const trigger = provider.trigger();
    const found = findSlashTrigger(state.sliceDoc(line.from, pos), trigger);
    if (!found) return null;
    if (!slashAllowedAt(state, pos)) return null;
    const triggerFrom = line.from + found.from;
    const queryFrom = pos - found.query.length;
    const options = provider.entries(state, pos).map((entry): Completion => {
      const pinyin = provider.pinyin?.(entry.commandId);
      return {
        label: [pinyin?.full, pinyin?.initials, entry.trigger, entry.label, entry.commandId].filter(Boolean).join(' '),
        displayLabel: `${entry.trigger}  ${entry.label}`,
        detail: entry.detail || undefined,
        section: { name: entry.section, rank: entry.rank },
        boost: entry.boost,
        apply: applyEntry(provider, entry, queryFrom - triggerFrom),
      };
    });
    if (!options.length) return null;
    const stops = trigger === '/' ? '/、' : trigger;
    return { from: queryFrom, options, validFor: new RegExp(`^[^\\s${escapeClass(stops)}]*$`, 'u') };
  };
}
