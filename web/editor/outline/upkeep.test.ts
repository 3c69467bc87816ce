import { describe, expect, it } from 'vitest';
import { stateOf } from '../commands/test-support';
import { linesOffOutline, normalizeBlanks } from './upkeep';

describe('outline upkeep', () => {
  it.each([
    ['removes blank lines between items, keeping the final line break', '- a\n\n- b‸\n\n', '- a\n- b\n'],
    ['removes blank lines at the start', '\n\n- a‸', '- a'],
    ['keeps the whitespace-only cursor line under a shallower item', '- a\n  ‸\n\n- b', '- a\n  \n- b'],
    ['removes a cursor line that is not indented deeper', '- a\n‸\n- b', '- a\n- b'],
  ])('%s', (_name, text, expected) => {
    const state = stateOf(text);
    const spec = normalizeBlanks(state)!;
    const next = state.update(spec);
    expect(next.state.doc.toString()).toBe(expected);
    expect(next.isUserEvent('input.outline.normalize')).toBe(true);
  });

  it('answers nothing without blank lines', () => expect(normalizeBlanks(stateOf('- a\n- b\n'))).toBeNull());

  it('counts top-level headings and loose paragraphs as off the outline', () => {
    expect(linesOffOutline(stateOf('---\nk: v\n---\n# H\n- a\n  deeper text\nloose\n```\nraw\n```'))).toBe(2);
  });
});
