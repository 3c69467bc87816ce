import { runScopeHandlers } from '@codemirror/view';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { hideAlwaysFacet } from '../live-preview/reveal';
import { markerKeys, visibleStep } from './marker-keys';
import { emptyRunRule } from './pending-formats';
import { marked, stateOf } from './test-support';

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

function press(text: string, key: string, shift = false, wysiwyg = true, ctrl = false): string {
  const view = new EditorView({ state: stateOf(text, [markerKeys(), emptyRunRule(), wysiwyg ? hideAlwaysFacet.of(true) : []]), parent: document.body });
  views.push(view);
  runScopeHandlers(view, new KeyboardEvent('keydown', { key, shiftKey: shift, ctrlKey: ctrl }), 'editor');
  return marked(view.state);
}

describe('keys next to hidden markers', () => {
  it.each<[string, string, string, boolean, string]>([
    ['right steps over an opening marker', 'a‸**bc**', 'ArrowRight', false, 'a**b‸c**'],
    ['right steps over a closing marker', '**ab‸** c', 'ArrowRight', false, '**ab** ‸c'],
    ['left steps over a closing marker', '**ab**‸c', 'ArrowLeft', false, '**a‸b**c'],
    ['shift extends over markers', 'a‸**bc**', 'ArrowRight', true, 'a«**b»c**'],
    ['backspace deletes the visible character before a marker', '**ab**‸c', 'Backspace', false, '**a‸**c'],
    ['delete deletes the visible character after a marker', 'a‸**bc**', 'Delete', false, 'a**‸c**'],
    ['backspace empties a run whole', '**a**‸ x', 'Backspace', false, '‸ x'],
    ['backspace deletes an image before the cursor whole', 'see ![i](a.png)‸ now', 'Backspace', false, 'see ‸ now'],
  ])('%s', (_name, before, key, shift, after) => {
    expect(press(before, key, shift)).toBe(after);
  });

  it('Mod-Backspace and Mod-Delete remove a word of the run, never its markers', () => {
    expect(press('a **one two**‸ b', 'Backspace', false, true, true)).toBe('a **one ‸** b');
    expect(press('a **‸one two** b', 'Delete', false, true, true)).toBe('a **‸ two** b');
    expect(press('a **one**‸ b', 'Backspace', false, true, true)).toBe('a ‸ b');
  });

  it('leaves the keys alone without the wysiwyg layer', () => {
    expect(press('**ab**‸c', 'Backspace', false, false)).toBe('**ab**‸c');
  });

  it('a visible step never lands inside a marker', () => {
    const state = stateOf('x ~~ab~~ y');
    expect(visibleStep(state, 2, true)).toBe(5);
    expect(visibleStep(state, 8, false)).toBe(5);
  });
});
