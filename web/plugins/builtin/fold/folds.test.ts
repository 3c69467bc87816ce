import { foldedRanges, foldEffect, forceParsing } from '@codemirror/language';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { markdownSupport } from '../../../editor/core/markdown-language';
import { foldAllEffects, foldRecords, restoreEffects, restoringFolds, sectionFolding, toggleFold, unfoldAllEffects } from './folds';
import { DEFAULT_FOLD_SETTINGS, headingFoldRange } from './ranges';

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

function viewOf(doc: string, cursor = 0, onFoldsChanged?: () => void): EditorView {
  const state = EditorState.create({ doc, selection: EditorSelection.cursor(cursor), extensions: [markdownSupport(), sectionFolding(DEFAULT_FOLD_SETTINGS, { onFoldsChanged })] });
  const view = new EditorView({ state, parent: document.body.appendChild(document.createElement('div')) });
  // A state's first parse has a short time budget; on a busy machine it stops early, so the
  // whole tree is forced through the view (which then redraws its buttons).
  forceParsing(view, doc.length, 5000);
  views.push(view);
  return view;
}

function folds(state: EditorState): string[] {
  const out: string[] = [];
  foldedRanges(state).between(0, state.doc.length, (from, to) => void out.push(state.sliceDoc(from, to)));
  return out.sort();
}

const note = '# A\nalpha\n## B\nbeta\n# C\ngamma';

describe('section folding', () => {
  it('draws a button on each line with a range, none on an empty last section', () => {
    const view = viewOf('# A\ntext\n```js\na\nb\n```\n# End');
    const buttons = [...view.dom.querySelectorAll('.md-heading-fold')];
    expect(buttons).toHaveLength(2);
    expect(buttons.every((b) => b.getAttribute('role') === 'button' && b.getAttribute('aria-label') === 'Fold section')).toBe(true);
  });

  it('folding moves a cursor inside the section to the heading end; the button shows it folded', () => {
    const view = viewOf(note, note.indexOf('beta'));
    toggleFold(view, headingFoldRange(view.state, 1)!);
    expect(folds(view.state)).toEqual(['\nalpha\n## B\nbeta']);
    expect(view.state.selection.main.head).toBe(3);
    expect(view.dom.querySelector('.md-heading-fold')!.classList.contains('is-folded')).toBe(true);
    toggleFold(view, headingFoldRange(view.state, 1)!);
    expect(folds(view.state)).toEqual([]);
  });

  it('moving the cursor into a fold unfolds it', () => {
    const view = viewOf(note, 0);
    toggleFold(view, headingFoldRange(view.state, 3)!);
    expect(folds(view.state)).toHaveLength(1);
    view.dispatch({ selection: EditorSelection.cursor(note.indexOf('beta') + 1) });
    expect(folds(view.state)).toEqual([]);
  });

  it('tells about fold changes, not about restores', () => {
    let told = 0;
    const view = viewOf(note, 0, () => told++);
    view.dispatch({ effects: foldAllEffects(view.state) });
    expect(told).toBe(1);
    expect(folds(view.state)).toEqual(['\nalpha\n## B\nbeta', '\nbeta', '\ngamma'].sort());
    view.dispatch({ effects: unfoldAllEffects(view.state) });
    expect(folds(view.state)).toEqual([]);
    expect(told).toBe(2);
    view.dispatch({ effects: restoreEffects(view.state, [{ line: 1, text: '# A' }], DEFAULT_FOLD_SETTINGS), annotations: restoringFolds.of(true) });
    expect(folds(view.state)).toHaveLength(1);
    expect(told).toBe(2);
  });
});

describe('remembered folds', () => {
  const settings = DEFAULT_FOLD_SETTINGS;

  it('records line and text, and restores them on the same text after lines moved', () => {
    const view = viewOf(note, 0);
    view.dispatch({ effects: foldEffect.of(headingFoldRange(view.state, 3)!) });
    const records = foldRecords(view.state);
    expect(records).toEqual([{ line: 3, text: '## B' }]);
    const moved = viewOf(`intro\n## B\n${note}`.replace('## B\nbeta', 'beta\n## B'), 0);
    // The stored line 3 now holds other text, and `## B` stands on two lines: not restored.
    expect(restoreEffects(moved.state, records, settings)).toHaveLength(0);
    const shifted = viewOf(`intro\nmore\n${note}`, 0);
    shifted.dispatch({ effects: restoreEffects(shifted.state, records, settings) });
    expect(folds(shifted.state)).toEqual(['\nbeta']);
  });

  it.each([
    ['skips text found on several lines', '# A\nx\n# A\ny', [{ line: 9, text: '# A' }], 0],
    ['skips text found nowhere', '# A\nx', [{ line: 1, text: '# Gone' }], 0],
    ['places each line once', '# A\nx', [{ line: 1, text: '# A' }, { line: 1, text: '# A' }], 1],
    ['skips a line that no longer folds', '# A', [{ line: 1, text: '# A' }], 0],
  ])('%s', (_name, doc, records, count) => {
    const state = EditorState.create({ doc, extensions: [markdownSupport()] });
    expect(restoreEffects(state, records, settings)).toHaveLength(count);
  });
});

it('a code fence past the first parse gets its button once the background parse reaches it', () => {
  // A state's first parse covers only the start of a long note; the fence lies beyond it.
  const doc = `# A\n${'word '.repeat(1000)}\n\`\`\`js\na\nb\n\`\`\`\n# End`;
  const state = EditorState.create({ doc, extensions: [markdownSupport(), sectionFolding(DEFAULT_FOLD_SETTINGS, {})] });
  const view = new EditorView({ state, parent: document.body.appendChild(document.createElement('div')) });
  views.push(view);
  const before = view.dom.querySelectorAll('.md-heading-fold').length;
  forceParsing(view, doc.length, 5000);
  expect(view.dom.querySelectorAll('.md-heading-fold')).toHaveLength(before + 1);
});
