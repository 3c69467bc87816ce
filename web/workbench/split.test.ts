import { history, undo } from '@codemirror/commands';
import { ChangeSet, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { describe, expect, it } from 'vitest';
import { applyStyleClasses, frontMatterClasses, styleClasses } from './css-classes';
import { placeholderIndex, splitDropZone } from './drop-zone';
import { layoutToStore, parseSplitLayout, planRestore, type SplitLayout } from './split-layout';
import { middleChange, reconcileView, updateStoredState } from './split-sync';

describe('reconciling the other pane', () => {
  it.each([
    ['abcdef', 'abXYef', { from: 2, to: 4, insert: 'XY' }],
    ['aaa', 'aaaa', { from: 3, to: 3, insert: 'a' }],
    ['hello world', 'hello', { from: 5, to: 11, insert: '' }],
    ['', 'new', { from: 0, to: 0, insert: 'new' }],
    ['same', 'same', null],
  ])('%j → %j', (from, to, change) => {
    expect(middleChange(from, to)).toEqual(change);
    if (change) expect(from.slice(0, change.from) + change.insert + from.slice(change.to)).toBe(to);
  });

  it('applies the other pane\'s edit outside the undo history, so undo keeps it', () => {
    const view = new EditorView({ state: EditorState.create({ doc: 'one two', extensions: [history()] }), parent: document.body });
    view.dispatch({ changes: { from: 7, insert: ' three' }, userEvent: 'input.type' });
    expect(reconcileView(view, 'ONE two three')).toBe(true);
    expect(reconcileView(view, 'ONE two three')).toBe(false);
    undo(view);
    expect(view.state.doc.toString()).toBe('ONE two');
    expect(undo(view)).toBe(false);
    view.destroy();
  });

  it('updates a stored state by the same change set, or gives up when the lengths disagree', () => {
    const state = EditorState.create({ doc: 'abc' });
    const changes = ChangeSet.of({ from: 1, insert: 'X' }, 3);
    expect(updateStoredState(state, changes)?.doc.toString()).toBe('aXbc');
    expect(updateStoredState(EditorState.create({ doc: 'abcd' }), changes)).toBeNull();
  });
});

describe('split layout restore', () => {
  const ids = ['a', 'b', 'c'];
  const layout = (over: Partial<SplitLayout> = {}): string =>
    JSON.stringify({ orientation: 'vertical', ratio: 0.4, panes: { b: 2 }, active: ['a', 'b'], focused: 1, widthAuto: true, ...over });
  const when = { cannotSplit: false, lineWidthFull: false, activeId: 'a' };
  it.each([
    ['no stored layout', null, when, { split: false, masks: [1, 1, 1], active: ['a', null] }],
    ['unparsable', '{oops', when, { split: false, masks: [1, 1, 1], active: ['a', null] }],
    ['no document in the second pane', layout({ panes: { zzz: 2 } }), when, { split: false, masks: [1, 1, 1] }],
    ['narrow window', layout(), { ...when, cannotSplit: true }, { split: false, masks: [1, 1, 1] }],
    ['plain split', layout(), when, { split: true, masks: [1, 2, 1], active: ['a', 'b'], focused: 1, orientation: 'vertical', ratio: 0.4, widthAuto: true }],
    ['second-pane only', layout({ panes: { a: 2, b: 2, c: 2 } }), when, { masks: [3, 2, 2], active: ['a', 'b'] }],
    ['stale active ids', layout({ panes: { b: 3, c: 2 }, active: ['gone', 'gone'] }), when, { active: ['a', 'b'] }],
    ['ratio clamped, odd masks as 1', layout({ ratio: 9, panes: { a: 7, b: 2 } }), when, { ratio: 0.75, masks: [1, 2, 1] }],
    ['line width "full"', layout(), { ...when, lineWidthFull: true }, { split: true, widthAuto: false }],
  ])('%s', (_name, raw, conditions, expected) => {
    expect(planRestore(ids, parseSplitLayout(raw as string | null), conditions)).toMatchObject(expected);
  });

  it('stores nothing unless split with a document in the second pane', () => {
    const base = { split: true, orientation: 'horizontal' as const, ratio: 0.9, active: ['a', 'b'] as [string, string], focused: 0 as const, widthAuto: false };
    expect(layoutToStore({ ...base, docs: [{ id: 'a' }] })).toBeNull();
    expect(layoutToStore({ ...base, split: false, docs: [{ id: 'a', panes: 2 }] })).toBeNull();
    const stored = layoutToStore({ ...base, docs: [{ id: 'a' }, { id: 'b', panes: 3 }] });
    expect(stored).toEqual({ orientation: 'horizontal', ratio: 0.75, panes: { b: 3 }, active: ['a', 'b'], focused: 0, widthAuto: false });
    expect(parseSplitLayout(JSON.stringify(stored))).toEqual(stored);
  });
});

describe('style classes from the front matter', () => {
  it('keeps short, plain, distinct names without leading dots, at most 16', () => {
    expect(styleClasses(' .wide, ..a-b_1 , bad name, x<y, wide, ')).toEqual(['wide', 'a-b_1']);
    expect(styleClasses(['ok', 7, 'a'.repeat(65), 'b'.repeat(64)])).toEqual(['ok', 'b'.repeat(64)]);
    expect(styleClasses(Array.from({ length: 20 }, (_, i) => `c${i}`))).toHaveLength(16);
    expect(styleClasses(42)).toEqual([]);
  });

  it('reads list and string forms of the field', () => {
    expect(frontMatterClasses('---\ncssclasses:\n  - a\n  - b\n---\ntext')).toEqual(['a', 'b']);
    expect(frontMatterClasses('---\ncssclasses: a, b\n---\n')).toBe('a, b');
    expect(frontMatterClasses('no front matter')).toBeUndefined();
    expect(frontMatterClasses('---\n: : [\n---\n')).toBeUndefined();
  });

  it('removes classes it added and never takes over the host\'s own', () => {
    const host = document.createElement('div');
    host.className = 'editor-pane own';
    let added = applyStyleClasses(host, ['own', 'wide', 'dark'], new Set());
    expect([...added]).toEqual(['wide', 'dark']);
    added = applyStyleClasses(host, ['dark'], added);
    expect(host.className).toBe('editor-pane own dark');
    applyStyleClasses(host, [], added);
    expect(host.className).toBe('editor-pane own');
  });
});

describe('split drop zone', () => {
  const area = { left: 0, top: 0, width: 1000, height: 500 };
  it.each([
    [500, 100, null],
    [610, 100, null],
    [630, 100, 'right'],
    [100, 320, 'down'],
    [990, 400, 'right'],
    [700, 495, 'down'],
    [1200, 100, null],
  ])('(%i, %i) → %s', (x, y, zone) => {
    expect(splitDropZone(area, x, y)).toBe(zone);
  });
});

describe('tab bar drop placeholder', () => {
  it.each([
    [5, 0],
    [60, 1],
    [149, 1],
    [151, 2],
    [400, 3],
  ])('x=%i lands at %i', (x, index) => {
    expect(placeholderIndex([0, 100, 200].map((left) => ({ left, width: 100 })), x)).toBe(index);
  });
});
