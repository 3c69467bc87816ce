// Completion sources of the editing rules: fence languages on an opening
// fence line, and emoji shortcodes after a colon.

import type { Completion, CompletionContext, CompletionResult, CompletionSource } from '@codemirror/autocomplete';
import { languages } from '@codemirror/language-data';
import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import emojiTable from 'markdown-it-emoji/lib/data/full.mjs';
import { fencedBlockAt } from './block-context';

/** Fence languages with a meaning of their own, beside the highlighted languages. */
const SPECIAL_FENCES = ['math', 'asciimath', 'mathml', 'smiles', 'mermaid', 'flow', 'sequence', 'text'];

let fenceNames: string[] | null = null;

/** The fence words of the language catalogue (names and aliases) and the special fences. */
function fenceLanguageNames(): string[] {
  if (fenceNames) return fenceNames;
  const names = new Set<string>(SPECIAL_FENCES);
  for (const language of languages) {
    for (const word of [language.name.toLowerCase(), ...language.alias]) if (/^[\w#+.-]+$/.test(word)) names.add(word);
  }
  fenceNames = [...names].sort();
  return fenceNames;
}

const OPENING_BEFORE_CURSOR = /^((?:[ \t>]*>[ \t]?)?[ \t]{0,3})(`{3,}|~{3,})([\w#+.-]*)$/;

/** Writes the chosen language; on an unclosed fence also the empty line and the closing fence. */
function applyLanguage(name: string) {
  return (view: EditorView, _completion: Completion, from: number, to: number) => {
    const { state } = view;
    const line = state.doc.lineAt(from);
    const match = OPENING_BEFORE_CURSOR.exec(state.sliceDoc(line.from, to));
    const block = fencedBlockAt(state, line.number);
    if (!match || !block || block.close) {
      view.dispatch({ changes: { from, to, insert: name }, selection: EditorSelection.cursor(from + name.length), userEvent: 'input.complete' });
      return;
    }
    const lead = match[1]!;
    const insert = `${name}\n${lead}\n${lead}${match[2]}`;
    view.dispatch({
      changes: { from, to: line.to, insert },
      selection: EditorSelection.cursor(from + name.length + 1 + lead.length),
      userEvent: 'input.block',
    });
  };
}

/** Fence languages on an opening fence line with nothing after the cursor. */
export const fenceLanguageSource: CompletionSource = (context: CompletionContext): CompletionResult | null => {
  const line = context.state.doc.lineAt(context.pos);
  if (context.pos !== line.to) return null;
  const match = OPENING_BEFORE_CURSOR.exec(context.state.sliceDoc(line.from, context.pos));
  if (!match) return null;
  const word = match[3]!;
  if (!word && !context.explicit) return null;
  const names = fenceLanguageNames().filter((name) => name.startsWith(word.toLowerCase()));
  if (!names.length) return null;
  return { from: context.pos - word.length, options: names.map((name) => ({ label: name, type: 'keyword', apply: applyLanguage(name) })), filter: false };
};

const EMOJI_QUERY = /(?:^|[\s(]):([\w+-]{2,})$/;
export const EMOJI_LIMIT = 61;

/** The emoji shortcodes for a query: prefix matches first, then (queries over two characters) names containing it. */
export function emojiMatches(query: string, table: Readonly<Record<string, string>> = emojiTable): { name: string; emoji: string }[] {
  const q = query.toLowerCase();
  const prefix: string[] = [];
  const inside: string[] = [];
  for (const name of Object.keys(table)) {
    if (name.startsWith(q)) prefix.push(name);
    else if (q.length > 2 && name.includes(q)) inside.push(name);
  }
  return [...prefix.sort(), ...inside.sort()].slice(0, EMOJI_LIMIT).map((name) => ({ name, emoji: table[name]! }));
}

export const emojiSource: CompletionSource = (context: CompletionContext): CompletionResult | null => {
  const line = context.state.doc.lineAt(context.pos);
  const match = EMOJI_QUERY.exec(context.state.sliceDoc(line.from, context.pos));
  if (!match) return null;
  const query = match[1]!;
  const options = emojiMatches(query).map(({ name, emoji }, index) => ({
    label: `:${name}:`, displayLabel: `${emoji} :${name}:`, apply: `:${name}:`, boost: -index,
  }));
  if (!options.length) return null;
  return { from: context.pos - query.length - 1, options, filter: false };
};
