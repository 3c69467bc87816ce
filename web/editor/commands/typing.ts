// Typing rules: single insertions at an empty cursor that the editor rewrites
// (task box, text on a closing fence, characters at a table's edge, `|` inside
// `[[`, Chinese brackets) and the wrapping of a selection in Markdown pairs.

import { startCompletion } from '@codemirror/autocomplete';
import { EditorSelection, Prec, type Extension, type Text } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { EditorSettings } from '../core/editor-settings';
import { fencedBlockAt, tableAt } from './block-context';
import { inCode, readPrefix } from './line-prefix';

type Handler = (view: EditorView, from: number, to: number, text: string) => boolean;

function insert(view: EditorView, from: number, to: number, text: string, cursor: number, userEvent = 'input.type'): true {
  view.dispatch({ changes: { from, to, insert: text }, selection: EditorSelection.cursor(cursor), userEvent, scrollIntoView: true });
  return true;
}

/**
 * A box just made by `[`: the writer who goes on typing the rest of it
 * (` ] `, `]`, `x] `…) types over the box instead of after it, so typing
 * `- [ ] task` or `- [x] done` in full writes exactly that.
 */
interface TypedBox {
  /** The document and selection right after the box was made or last typed over. */
  doc: Text;
  selection: EditorSelection;
  /** Where the box's `[` stands. */
  open: number;
  /** What may still be typed over: 0 the box's inside, 1 its `]`, 2 the space after it. */
  step: number;
}
const typedBoxes = new WeakMap<EditorView, TypedBox>();

function typeOverBox(view: EditorView, from: number, to: number, text: string): boolean {
  const box = typedBoxes.get(view);
  if (!box) return false;
  typedBoxes.delete(view);
  if (box.doc !== view.state.doc || box.selection !== view.state.selection || from !== to || from !== box.open + 4 || text.length !== 1) return false;
  const next = (step: number) => {
    typedBoxes.set(view, { ...box, doc: view.state.doc, selection: view.state.selection, step });
    return true;
  };
  if (box.step === 0 && (text === 'x' || text === 'X')) {
    view.dispatch({ changes: { from: box.open + 1, to: box.open + 2, insert: text }, userEvent: 'input.type' });
    return next(1);
  }
  if (box.step === 0 && text === ' ') return next(1);
  if (box.step <= 1 && text === ']') return next(2);
  if (box.step === 2 && text === ' ') return true;
  return false;
}

/** `[` after a bare bullet marker becomes a task box. */
const taskBox: Handler = (view, from, to, text) => {
  if (typeOverBox(view, from, to, text)) return true;
  if (text !== '[' || from !== to) return false;
  const line = view.state.doc.lineAt(from);
  if (from !== line.to || !/^[ \t]*[-*] $/.test(line.text) || inCode(view.state, from)) return false;
  insert(view, from, to, '[ ] ', from + 4);
  typedBoxes.set(view, { doc: view.state.doc, selection: view.state.selection, open: from, step: 0 });
  return true;
};

/** Text typed on the closing fence line of a closed block goes to the end of its body. */
const closingFenceText: Handler = (view, from, to, text) => {
  if (from !== to || text.includes('\n')) return false;
  const { state } = view;
  const line = state.doc.lineAt(from);
  const block = fencedBlockAt(state, line.number);
  if (!block?.close || block.close.number !== line.number || block.open.number === line.number) return false;
  const quote = readPrefix(line.text).quote;
  const last = state.doc.line(line.number - 1);
  const bodyEmpty = last.number === block.open.number;
  if (bodyEmpty) return insert(view, last.to, last.to, `\n${quote}${text}`, last.to + 1 + quote.length + text.length);
  return insert(view, last.to, last.to, text, last.to + text.length);
};

/** A character at the very start or end of a table goes on a new paragraph beside it. */
const tableEdge: Handler = (view, from, to, text) => {
  if (from !== to || text.includes('\n') || text === '|') return false;
  const { state } = view;
  const line = state.doc.lineAt(from);
  const table = tableAt(state, line.number);
  if (!table) return false;
  if (line.number === table.first && from === line.from) return insert(view, from, from, `${text}\n\n`, from + text.length);
  if (line.number === table.last && from === line.to) return insert(view, from, from, `\n\n${text}`, from + 2 + text.length);
  return false;
};

/** `|` in a table row after an unclosed `[[` is escaped, so the alias does not split the cell. */
const wikiPipe: Handler = (view, from, to, text) => {
  if (text !== '|' || from !== to) return false;
  const { state } = view;
  const line = state.doc.lineAt(from);
  if (!tableAt(state, line.number)) return false;
  const before = state.sliceDoc(line.from, from);
  const open = before.lastIndexOf('[[');
  if (open < 0 || before.indexOf(']]', open) >= 0) return false;
  return insert(view, from, to, '\\|', from + 2);
};

const OPENERS = '【「';
const CLOSERS = '】」';
const BRACKET_WINDOW_MS = 800;
const REMEMBER_MS = 1000;

interface BracketMemory {
  /** Closers and further brackets right after `[[` are swallowed until then. */
  swallowUntil: number;
  /** A single bracket that replaced a selection: its text and where it went. */
  remembered: { text: string; at: number; bracket: string; until: number } | null;
}

const memories = new WeakMap<EditorView, BracketMemory>();

function memoryOf(view: EditorView): BracketMemory {
  let memory = memories.get(view);
  if (!memory) memories.set(view, (memory = { swallowUntil: 0, remembered: null }));
  return memory;
}

/** `ch` is one character of `set` (an empty string is none). */
function oneOf(set: string, ch: string): boolean {
  return ch.length === 1 && set.includes(ch);
}

function onlyBrackets(text: string): boolean {
  return text.length > 0 && [...text].every((ch) => oneOf(OPENERS, ch) || oneOf(CLOSERS, ch));
}

/** Chinese brackets typed or committed by an input method turn into `[[`. */
function chineseBrackets(now: () => number): Handler {
  return (view, from, to, text) => {
    if (!onlyBrackets(text)) return false;
    const { state } = view;
    const memory = memoryOf(view);
    const time = now();
    const openers = [...text].filter((ch) => oneOf(OPENERS, ch)).length;
    if (time < memory.swallowUntil && from === to && state.sliceDoc(from - 2, from) === '[[') return true;
    if (from !== to) {
      const selected = state.sliceDoc(from, to);
      if (openers >= 2) {
        view.dispatch({ changes: { from, to, insert: `[[${selected}]]` }, selection: EditorSelection.range(from + 2, from + 2 + selected.length), userEvent: 'input.type' });
        return true;
      }
      if (oneOf(OPENERS, text)) {
        memory.remembered = { text: selected, at: from, bracket: text, until: time + REMEMBER_MS };
      }
      return false;
    }
    const remembered = memory.remembered;
    if (remembered && time < remembered.until && text === remembered.bracket && state.sliceDoc(from - 1, from) === text && from === remembered.at + 1) {
      memory.remembered = null;
      const insertText = `[[${remembered.text}]]`;
      view.dispatch({ changes: { from: from - 1, to, insert: insertText }, selection: EditorSelection.range(from + 1, from + 1 + remembered.text.length), userEvent: 'input.type' });
      return true;
    }
    let start = from;
    let count = openers;
    const before = state.sliceDoc(from - 2, from);
    if (before === '【】') {
      start -= 2;
      count += 1;
    } else if (oneOf(OPENERS, state.sliceDoc(from - 1, from))) {
      start -= 1;
      count += 1;
    }
    if (count < 2) return false;
    let end = to;
    while (oneOf(CLOSERS, state.sliceDoc(end, end + 1))) end++;
    view.dispatch({ changes: { from: start, to: end, insert: '[[' }, selection: EditorSelection.cursor(start + 2), userEvent: 'input.type' });
    memory.swallowUntil = time + BRACKET_WINDOW_MS;
    startCompletion(view);
    return true;
  };
}

/** Closing brackets an input method adds right after a conversion are swallowed. */
function swallowClosers(now: () => number): Handler {
  return (view, from, to, text) => {
    if (from !== to || !text || ![...text].every((ch) => oneOf(CLOSERS, ch))) return false;
    return now() < memoryOf(view).swallowUntil;
  };
}

const PAIRS: Readonly<Record<string, [string, string]>> = {
  '*': ['*', '*'], _: ['_', '_'], '`': ['`', '`'], '~': ['~', '~'], $: ['$', '$'], '(': ['(', ')'], '[': ['[', ']'],
  '{': ['{', '}'], '"': ['"', '"'], "'": ["'", "'"], '<': ['<', '>'], '=': ['==', '=='],
};

/** Typing a pair character over a single selection wraps it; the text stays selected. */
const wrapSelection: Handler = (view, from, to, text) => {
  const { state } = view;
  if (from === to || state.selection.ranges.length !== 1 || !Object.hasOwn(PAIRS, text)) return false;
  if (view.composing && text !== '`') return false;
  const [open, close] = PAIRS[text]!;
  view.dispatch({
    changes: [{ from, insert: open }, { from: to, insert: close }],
    selection: EditorSelection.range(from + open.length, to + open.length),
    userEvent: 'input.type',
  });
  return true;
};

export interface TypingOptions {
  now?: () => number;
}

/** The typing rules for the editor's settings compartment. */
export function typingRules(settings: Pick<EditorSettings, 'autoPairMarkdown'>, options: TypingOptions = {}): Extension {
  const now = options.now ?? (() => Date.now());
  const handlers: Handler[] = [swallowClosers(now), chineseBrackets(now), closingFenceText, tableEdge, wikiPipe];
  if (settings.autoPairMarkdown) handlers.push(wrapSelection);
  return [
    Prec.high(EditorView.inputHandler.of((view, from, to, text) => taskBox(view, from, to, text))),
    EditorView.inputHandler.of((view, from, to, text) => handlers.some((handler) => handler(view, from, to, text))),
  ];
}
