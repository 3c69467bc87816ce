// Checks what the editor's patches of CodeMirror rely on, against the installed
// @codemirror/view. A failure here after an upgrade means: read the patch named
// in the failing case against the new release, mend it, then raise
// PATCHED_VIEW_VERSION.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, WidgetType } from '@codemirror/view';
import {
  endStaleComposition, guardCoordinateLookups, interceptDispatch, isPluginDecorationError, PATCHED_VIEW_VERSION, type DispatchSpecs,
} from './codemirror-patches';

const views: EditorView[] = [];
function makeView(doc: string, extensions = [] as Parameters<typeof EditorState.create>[0] extends infer C ? C extends { extensions?: infer E } ? E : never : never): EditorView {
  const parent = document.body.appendChild(document.createElement('div'));
  const view = new EditorView({ parent, state: EditorState.create({ doc, extensions }) });
  views.push(view);
  return view;
}
afterEach(() => {
  for (const view of views.splice(0)) {
    view.destroy();
    view.dom.parentElement?.remove();
  }
  vi.restoreAllMocks();
});

function installedViewVersion(): string {
  const entry = createRequire(import.meta.url).resolve('@codemirror/view');
  let dir = dirname(entry);
  while (!dir.endsWith(join('node_modules', '@codemirror', 'view'))) dir = dirname(dir);
  return (JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8')) as { version: string }).version;
}

describe('the CodeMirror patches', () => {
  it('were written for the installed @codemirror/view', () => {
    const installed = installedViewVersion();
    expect(installed, `web/editor/core/codemirror-patches.ts was written for @codemirror/view ${PATCHED_VIEW_VERSION}, `
      + `but ${installed} is installed: check each patch there against the new release, then update PATCHED_VIEW_VERSION`)
      .toBe(PATCHED_VIEW_VERSION);
  });

  it('dispatch guard: the view\'s own handlers dispatch through the instance', () => {
    expect(typeof EditorView.prototype.dispatch).toBe('function');
    const view = makeView('one\ntwo');
    const seen: DispatchSpecs[] = [];
    interceptDispatch(view, (dispatch, specs) => {
      seen.push(specs);
      dispatch(...specs);
    });
    view.dispatch({ selection: EditorSelection.single(1, 6) });
    expect(seen).toHaveLength(1);
    // A composition over a selection across lines deletes the selection first, from inside the view.
    view.contentDOM.dispatchEvent(new CompositionEvent('compositionstart', { data: '' }));
    expect(seen).toHaveLength(2);
    expect(view.state.doc.toString()).toBe('oo');
  });

  it('coordinate guard: both lookups are prototype methods, called by the view\'s own mouse handling', () => {
    for (const name of ['posAtCoords', 'posAndSideAtCoords'] as const) expect(typeof EditorView.prototype[name], name).toBe('function');
    const view = makeView('abcdef');
    const fallbacks: string[] = [];
    vi.spyOn(EditorView.prototype, 'posAtCoords').mockImplementation(() => { throw new Error('no layout'); });
    vi.spyOn(EditorView.prototype, 'posAndSideAtCoords').mockImplementation(() => { throw new Error('no layout'); });
    guardCoordinateLookups(view, (name) => {
      fallbacks.push(name);
      return 3;
    });
    expect(view.posAtCoords({ x: 1, y: 1 })).toBe(3);
    expect(view.posAndSideAtCoords({ x: 1, y: 1 })).toEqual({ pos: 3, assoc: 1 });
    expect(fallbacks).toEqual(['posAtCoords', 'posAndSideAtCoords']);
    fallbacks.length = 0;
    // happy-dom reports the selection the press makes from inside the view's update, which the
    // view refuses; by then the press has looked up its position.
    try {
      view.contentDOM.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, clientX: 2, clientY: 2, detail: 1 }));
    } catch {
      // see above
    }
    expect(fallbacks).toContain('posAndSideAtCoords');
  });

  it('composition repair: the private input state has the members it resets, with their meaning', () => {
    const view = makeView('text');
    const input = (view as unknown as { inputState?: Record<string, unknown> }).inputState;
    expect(input).toBeDefined();
    expect(input).toMatchObject({ composing: -1, compositionFirstChange: null });
    expect(typeof input!.compositionEndedAt).toBe('number');
    expect(endStaleComposition(view)).toBe(false);

    view.contentDOM.dispatchEvent(new CompositionEvent('compositionstart', { data: '' }));
    expect(input).toMatchObject({ composing: 0, compositionFirstChange: true });
    input!.composing = 1;
    expect(view.composing).toBe(true);

    const before = Date.now();
    expect(endStaleComposition(view)).toBe(true);
    expect(input).toMatchObject({ composing: -1, compositionFirstChange: null });
    expect(input!.compositionEndedAt).toBeGreaterThanOrEqual(before);
    expect(view.composing).toBe(false);
    expect(endStaleComposition(view)).toBe(false);
  });

  it('plugin decorations: the view refuses them with the messages the editor recognises', () => {
    class Block extends WidgetType {
      toDOM() {
        return document.createElement('div');
      }
    }
    const plugin = (decorations: () => ReturnType<typeof Decoration.set>) => ViewPlugin.define(() => ({}), { decorations });
    const block = plugin(() => Decoration.set([Decoration.replace({ widget: new Block(), block: true }).range(0, 1)]));
    const lineBreak = plugin(() => Decoration.set([Decoration.replace({}).range(1, 4)]));
    for (const [name, extension] of [['block', block], ['line break', lineBreak]] as const) {
      let error: unknown = null;
      try {
        makeView('a\nb\nc', [extension]);
      } catch (thrown) {
        error = thrown;
      }
      expect(error, name).not.toBeNull();
      expect(isPluginDecorationError(error), `${name}: ${String(error)}`).toBe(true);
    }
    expect(isPluginDecorationError(new Error('something else'))).toBe(false);
  });
});
