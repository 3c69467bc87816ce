import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { EditorSelection, EditorState, Transaction, type TransactionSpec } from '@codemirror/state';
import { Decoration, EditorView, WidgetType, type DecorationSet } from '@codemirror/view';
import { codeBlockLineNumbersFacet } from '../core/extension-slots';
import { markedState, parsedToEnd } from '../live-preview/test-support';
import { markdownSupport as markedStateLanguage } from '../core/markdown-language';
import { editorFocusField } from '../live-preview/reveal';
import { focusEffect } from '../live-preview/reveal';
import { buildBlockRanges } from './builder';
import { blockField, catchUpEngine, fullBuildLimit, isStructural, tocRefresher } from './engine';
import { damagesDelimiters, delimiterGuard, emptyMathToRemove, fenceCursorFilter } from './guards';
import { registerBlockRenderers, blockRenderers } from './renderers';
import { scrollStats } from './runtime';
import { blockWindowEffect, revealAtEffect, revealedBlocks, tocField } from './state';

class Probe extends WidgetType {
  constructor(readonly label: string) { super(); }
  override eq(other: Probe): boolean { return other.label === this.label; }
  toDOM(): HTMLElement { return document.createElement('span'); }
}

const engine = [revealedBlocks, tocField, blockField];

function state(marked: string, focused = true): EditorState {
  return markedState(marked, { focused, extensions: engine });
}

function step(s: EditorState, spec: TransactionSpec): EditorState {
  const next = s.update(spec).state;
  ensureSyntaxTree(next, next.doc.length, 5000);
  return next;
}

/** The decorations of a set as readable lines. */
function describeSet(s: EditorState, set: DecorationSet): string[] {
  const out: string[] = [];
  set.between(0, s.doc.length, (from, to, deco) => {
    const spec = deco.spec as { widget?: WidgetType; attributes?: { class?: string; [k: string]: string | undefined }; block?: boolean };
    if (spec.widget) out.push(`${from}-${to} ${spec.widget.constructor.name}${spec.widget instanceof Probe ? `:${spec.widget.label}` : ''}`);
    else if (spec.attributes) out.push(`${from} line ${s.doc.lineAt(from).number} ${spec.attributes.class}${spec.attributes['data-code-line'] ? ` #${spec.attributes['data-code-line']}` : ''}`);
    else out.push(`${from}-${to} hide ${JSON.stringify(s.sliceDoc(from, to))}`);
  });
  return out;
}

const fieldList = (s: EditorState) => describeSet(s, s.field(blockField).decorations);
const fullList = (s: EditorState) => describeSet(s, Decoration.set(buildBlockRanges(s, 0, s.doc.length), true));

const saved = { ...blockRenderers };
beforeEach(() => {
  registerBlockRenderers({
    displayFormula: (tex) => new Probe(`formula ${tex}`),
    formulaPreview: (tex) => new Probe(`preview ${tex}`),
    diagram: (kind, source) => new Probe(`diagram ${kind} ${source.length}`),
    diagramPreview: (kind) => new Probe(`diagram preview ${kind}`),
    table: (placement) => new Probe(`table ${placement.lines.length}`),
    properties: (placement) => new Probe(`properties ${placement.display} ${placement.yaml.trim()}`),
  });
});
afterEach(() => {
  for (const key of Object.keys(blockRenderers)) delete (blockRenderers as Record<string, unknown>)[key];
  Object.assign(blockRenderers, saved);
});

describe('block builder', () => {
  it('draws a closed fence as a header with hidden closing mark and numbered code lines', () => {
    const s = markedState('|para\n\n```js title="a.js"\nlet a\nlet b\n```\n', {
      extensions: [...engine, codeBlockLineNumbersFacet.of(true)],
    });
    const list = fieldList(s);
    expect(list).toContain('6 line 3 md-fences cm-s-inner md-code-line md-code-first md-code-header-line');
    expect(list).toContain('6-24 CodeHeaderWidget');
    expect(list).toContain('25 line 4 md-fences cm-s-inner md-code-line #1');
    expect(list).toContain('37-40 hide "```"');
    expect(list).toContain('37 line 6 md-fences cm-s-inner md-code-line md-code-last');
  });

  it('leaves an unclosed fence plain while the cursor is on its first line, and draws it once the cursor leaves', () => {
    expect(fieldList(state('```py|\ncode'))).toEqual([]);
    expect(fieldList(state('```py\ncode|'))).toContain('0-5 CodeHeaderWidget');
  });

  it.each([
    ['a fenced diagram', 'x|\n\n```mermaid\ngraph TD\nA-->B\n```', '3-32 Probe:diagram mermaid 14'],
    ['a math fence', 'x|\n\n```math\na^2\n```', '3-18 Probe:formula a^2'],
    ['display math', 'x|\n\n$$\na+b\n$$', '3-12 Probe:formula a+b'],
    ['a thematic break', 'x|\n\n---\n', '3-6 HrWidget'],
    ['an HTML block', 'x|\n\n<div>hi</div>\n', '3-16 HtmlBlockWidget'],
    ['a section comment', 'x|\n\n<!-- section: body -->\n', '3-25 SectionMarkerWidget'],
    ['an HTML block behind an ideographic space', 'x|\n\n\u3000<div>hi</div>\n', '3-17 HtmlBlockWidget'],
    ['a table of contents', 'x|\n\n[TOC]\n\n# A', '3-8 TocWidget'],
    ['front matter that ends the document', '---\na: 1\n---', '12-12 FrontMatterTailWidget'],
    ['front matter', '---\na: 1\n---\n\nbody|', '0-12 Probe:properties expanded a: 1'],
    ['a table', 'x|\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\nafter', '3-32 Probe:table 3'],
  ])('draws %s as its widget', (_name, marked, entry) => {
    expect(fieldList(state(marked, !marked.startsWith('---')))).toContain(entry);
  });

  it('shows a touched math block as source with $$ chips and a preview below', () => {
    const list = fieldList(state('$$\na|+b\n$$'));
    expect(list).toEqual(expect.arrayContaining([
      '0 line 1 md-math-source', '0-2 MathDelimWidget', '7-9 MathDelimWidget', '9-9 Probe:preview a+b',
    ]));
    expect(list.some((e) => e.includes('formula'))).toBe(false);
  });

  it('keeps a diagram rendered under the cursor and shows its source with a preview once revealed', () => {
    let s = state('```mermaid\ngraph TD\nA-->|B\n```');
    expect(fieldList(s)).toContain('0-29 Probe:diagram mermaid 14');
    s = step(s, { effects: revealAtEffect.of(0) });
    const list = fieldList(s);
    expect(list).toContain('29-29 Probe:diagram preview mermaid');
    expect(list).toContain('0 line 1 md-fences cm-s-inner md-code-line md-code-first md-code-fence');
  });

  it('shows a thematic break and [toc] as source under the cursor', () => {
    expect(fieldList(state('---|\n'))).not.toContain('0-3 HrWidget');
    expect(fieldList(state('[toc]|\n'))).not.toContain('0-5 TocWidget');
  });
});


describe('block field updates', () => {
  const counts = () => ({ ...scrollStats() });
  const delta = (before: Record<string, number>) => {
    const now = scrollStats();
    return { map: now.blockMap - before.blockMap, window: now.blockWindow - before.blockWindow, all: now.blockAll - before.blockAll };
  };
  const doc = 'intro text|\n\n```js\ncode\n```\n\n$$\nx\n$$\n\nlast line';

  it.each([
    ['typing in a paragraph only maps', () => ({ changes: { from: 5, insert: 'x' }, selection: { anchor: 6 } }), { map: 1, window: 0, all: 0 }],
    ['a fence typed at a line start rebuilds a window', (s: EditorState) => ({ changes: { from: s.doc.length - 9, insert: '```' } }), { map: 1, window: 1, all: 0 }],
    ['a new line rebuilds a window', () => ({ changes: { from: 5, insert: '\n' } }), { map: 1, window: 1, all: 0 }],
    ['moving to another line rebuilds the blocks around both positions', (s: EditorState) => ({ selection: { anchor: s.doc.length } }), { map: 0, window: 1, all: 0 }],
    ['moving on the same line keeps the set', () => ({ selection: { anchor: 2 } }), { map: 0, window: 0, all: 0 }],
    ['a focus change rebuilds everything', () => ({ effects: focusEffect.of(false) }), { map: 0, window: 0, all: 1 }],
    ['revealing a block rebuilds everything', () => ({ effects: revealAtEffect.of(12) }), { map: 0, window: 0, all: 1 }],
    // The update's parse runs to the end of the note: one cut short by its time budget would
    // take the (correct) slower path and count as another kind of rebuild.
  ])('%s', (_name, spec, expected) => {
    const s = state(doc);
    const before = counts();
    parsedToEnd(() => s.update(spec(s) as TransactionSpec).state);
    expect(delta(before)).toEqual(expected);
  });

  it.each(Array.from({ length: 12 }, (_, i) => i * 7919 + 3))('keeps the same set under random edits as a fresh full build (seed %i)', (start) => {
    let seed = start;
    const rand = (n: number) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
    const pieces = ['a', ' ', '\n', '```', '$$', '---', '> ', '<div>x</div>', '[toc]', '# h', '|', '~~~', 'word'];
    let s = state('---\nk: v\n---\nstart|\n\n```js\nlet x = 1\n```\n\n$$\na^2\n$$\n\n---\n\n> quote\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\n<div>\nhtml\n</div>\n\nend');
    let caughtUp = 0;
    for (let i = 0; i < 300; i++) {
      const len = s.doc.length;
      const from = rand(len + 1);
      const to = rand(3) === 0 ? Math.min(len, from + rand(6)) : from;
      const insert = rand(4) === 0 ? '' : pieces[rand(pieces.length)];
      const cursor = rand(2) === 0 ? { selection: EditorSelection.cursor(rand(len + 1 - (to - from)) ) } : {};
      let next = s.update({ changes: { from, to, insert }, ...cursor }).state;
      const partial = syntaxTree(next);
      // Where the parser had not finished when the field updated, the catch-up
      // engine rebuilds the visible window (here the whole note) once it has.
      if (ensureSyntaxTree(next, next.doc.length, 5000) !== partial) {
        next = next.update({ effects: blockWindowEffect.of({ from: 0, to: next.doc.length }) }).state;
        caughtUp++;
      }
      s = next;
      expect(fieldList(s), `after step ${i}: ${JSON.stringify(s.doc.toString())}`).toEqual(fullList(s));
    }
    expect(caughtUp).toBeLessThan(150);
  });

  it('gives a note over the full-build limit no full build', () => {
    const long = ('para ' + 'x'.repeat(70) + '\n\n```js\ncode\n```\n\n').repeat(Math.ceil(400000 / 95));
    expect(long.length).toBeGreaterThan(fullBuildLimit);
    const before = counts();
    let s = EditorState.create({ doc: long, extensions: [...markedStateExtensions(), editorFocusField, ...engine] });
    ensureSyntaxTree(s, 130000, 10000);
    s = s.update({ effects: focusEffect.of(true) }).state;
    s = s.update({ effects: blockWindowEffect.of({ from: 100000, to: 110000 }) }).state;
    s = s.update({ changes: { from: 0, insert: 'x' } }).state;
    expect(delta(before).all).toBe(0);
    expect(delta(before).window).toBeGreaterThan(0);
    let inWindow = 0, farAway = 0;
    s.field(blockField).decorations.between(0, s.doc.length, (from) => {
      if (from >= 100000 && from <= 110001) inWindow++;
      if (from > 200000) farAway++;
    });
    expect(inWindow).toBeGreaterThan(0);
    expect(farAway).toBe(0);
  });
});

function markedStateExtensions() {
  return [markedStateLanguage()];
}

describe('structural edits', () => {
  it.each([
    ['plain text', 'ab', 1, 'x', false],
    ['a quote line', '> ab', 3, 'x', true],
    ['a fence run anywhere', 'a b', 1, '```', true],
    ['a table line', '| a |', 2, 'x', true],
    ['a heading', '## a', 3, 'x', true],
    ['a new line', 'ab', 1, '\n', true],
    ['a rule of dashes', '--', 2, '-', true],
  ])('%s', (_name, doc, at, insert, structural) => {
    const s = EditorState.create({ doc });
    expect(isStructural(s.update({ changes: { from: at, insert } }))).toBe(structural);
  });
});

describe('delimiter guard', () => {
  const doc = 'above\n```js\ncode\n```\nbelow';
  const closeEnd = doc.indexOf('```\nbelow') + 3;

  it.each([
    ['typing inside the opening fence', { from: 7, insert: 'x' }, 'input.type', false],
    ['Backspace merging the next line into the closing fence', { from: closeEnd, to: closeEnd + 1 }, 'delete.backward', false],
    ['Backspace merging the opening fence into the line above', { from: 5, to: 6 }, 'delete.backward', false],
    ['deleting the whole block', { from: 6, to: closeEnd }, 'delete.selection', true],
    ['typing the language after the fence', { from: 9, insert: 'x' }, 'input.type', true],
    ['a plugin edit on the fence', { from: 7, insert: 'x' }, 'input.plugin', true],
    ['a find-and-replace on the fence', { from: 6, to: 9, insert: '~~~' }, 'input.replace', true],
    ['a drag-and-drop move', { from: 6, to: 9 }, 'move.drop', true],
    ['a change without user event', { from: 6, to: 9 }, undefined, true],
  ])('%s', (_name, changes, userEvent, kept) => {
    let s = markedState(doc.replace('below', 'below|'), { extensions: [delimiterGuard] });
    const tr = s.update({ changes, ...(userEvent ? { annotations: Transaction.userEvent.of(userEvent) } : {}) });
    s = tr.state;
    expect(tr.docChanged).toBe(kept);
  });

  it('lets the user delete a line break next to a blank line', () => {
    const s = markedState('above\n\n```js\ncode\n```\n\nbelow|');
    expect(damagesDelimiters(s, 6, 7)).toBe(false);
  });
});

describe('fence cursor filter and empty math', () => {
  it.each([
    ['onto the hidden opening fence', 2, 8],
    ['onto the hidden closing fence', 13, 10],
  ])('moves a cursor landing %s', (_name, target, expected) => {
    const s = markedState('```js\ncode\n```\n|tail', { extensions: [...engine, fenceCursorFilter] });
    expect(s.update({ selection: { anchor: target } }).state.selection.main.head).toBe(expected);
  });

  it('leaves the cursor alone on a revealed fence', () => {
    let s = markedState('```js\ncode\n```\n|tail', { extensions: [...engine, fenceCursorFilter] });
    s = s.update({ effects: revealAtEffect.of(0), selection: { anchor: 8 } }).state;
    expect(s.update({ selection: { anchor: 2 } }).state.selection.main.head).toBe(2);
  });

  it('removes an emptied display formula with its line break when the cursor leaves it', () => {
    const before = markedState('a\n$$\n|\n$$\nb');
    const after = before.update({ selection: { anchor: 0 } }).state;
    expect(emptyMathToRemove(before, after)).toEqual({ from: 2, to: 9 });
    const filled = markedState('a\n$$\nx|\n$$\nb');
    expect(emptyMathToRemove(filled, filled.update({ selection: { anchor: 0 } }).state)).toBeNull();
  });
});

describe('table of contents refresh while typing', () => {
  const cases: [string, string, (doc: string) => TransactionSpec, string[]][] = [
    ['typing [toc] lists the headings', '# A\n', (doc) => ({ changes: { from: doc.length, insert: '[toc]' } }), ['A']],
    ['a deletion that joins [to and c] lists them', '# A\n[toxc]', () => ({ changes: { from: 7, to: 8 } }), ['A']],
    ['an edit away from [toc] renames a heading', '# A\n[toc]', () => ({ changes: { from: 3, insert: 'B' } }), ['AB']],
    ['typing without [toc] lists nothing', '# A\n', (doc) => ({ changes: { from: doc.length, insert: '[tok]' } }), []],
  ];
  it.each(cases)('%s', async (_name, text, change, headings) => {
    vi.useFakeTimers();
    const view = new EditorView({ parent: document.body, state: EditorState.create({ doc: text, extensions: [tocField, tocRefresher] }) });
    try {
      view.dispatch(change(text));
      await vi.advanceTimersByTimeAsync(500);
      expect(view.state.field(tocField).map((h) => h.text)).toEqual(headings);
    } finally {
      view.destroy();
      vi.useRealTimers();
    }
  });
});

describe('catching up the viewport', () => {
  it('leaves typing in view to the edit; a structural edit is caught up once typing pauses, not on every keystroke', async () => {
    vi.useFakeTimers();
    const text = Array.from({ length: 40 }, (_, i) => `Line ${i}\n\n$$\nx^${i}\n$$\n`).join('\n');
    const windows: number[] = [];
    const counter = EditorView.updateListener.of((update) => {
      for (const tr of update.transactions) if (tr.effects.some((e) => e.is(blockWindowEffect))) windows.push(tr.state.doc.length);
    });
    const view = new EditorView({
      parent: document.body,
      state: EditorState.create({ doc: text, extensions: [markedStateLanguage(), editorFocusField, ...engine, catchUpEngine, counter] }),
    });
    try {
      await vi.advanceTimersByTimeAsync(1000);
      windows.length = 0;
      const at = view.visibleRanges[0].from + 3;
      for (let i = 0; i < 5; i++) {
        view.dispatch({ changes: { from: at + i, insert: 'x' }, selection: { anchor: at + i + 1 }, userEvent: 'input.type' });
        await vi.advanceTimersByTimeAsync(10);
      }
      expect(windows).toEqual([]);
      // Text typed into a paragraph cannot change a block: the mapped set is exact.
      await vi.advanceTimersByTimeAsync(200);
      expect(windows).toEqual([]);
      for (let i = 0; i < 3; i++) {
        const end = view.state.doc.line(1).to;
        view.dispatch({ changes: { from: end, insert: '\n' }, selection: { anchor: end + 1 }, userEvent: 'input.type' });
        await vi.advanceTimersByTimeAsync(10);
      }
      expect(windows).toEqual([]);
      await vi.advanceTimersByTimeAsync(200);
      expect(windows).toEqual([view.state.doc.length]);
    } finally {
      view.destroy();
      vi.useRealTimers();
    }
  });
});
