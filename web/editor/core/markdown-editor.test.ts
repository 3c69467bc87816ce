import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorState, StateField, type Extension } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, WidgetType } from '@codemirror/view';
import { MarkdownEditor, replayChanges, type EditorConfig } from './markdown-editor';
import { completionStatus, startCompletion, type CompletionContext } from '@codemirror/autocomplete';
import { EditorSlotSet } from './extension-slots';
import { sidenoteRenderFacet } from './editor-host';
import { copyHtmlCommand } from '../clipboard/commands';
import { parsedToEnd } from '../live-preview/test-support';
import { getCM, Vim } from '@replit/codemirror-vim';
import { hideAlwaysFacet, outlineDocumentFacet } from '../live-preview/reveal';
import {
  clampCursorBlinkRate, clampTypewriterLine, editorSettingsFromPreferences, mergeEditorSettings, defaultEditorSettings,
} from './editor-settings';
import { readExperimentalFlags, storeExperimentalFlags } from './experimental-flags';
import { buildDefaultPreferences } from '../../prefs/preferences';
import { typewriterScrollTop, wantsTypewriterAlign, focusedLines } from './writing-modes';
import { WritingModeBadges } from './writing-mode-badges';

const editors: MarkdownEditor[] = [];
function makeEditor(text = '', settings = {}, config?: EditorConfig): MarkdownEditor {
  const parent = document.createElement('div');
  document.body.append(parent);
  const editor = new MarkdownEditor(parent, {}, {}, settings, config);
  editor.setState(editor.createState(text));
  editors.push(editor);
  return editor;
}
afterEach(() => {
  for (const e of editors.splice(0)) {
    e.destroy();
    e.view.dom.parentElement?.remove();
  }
  vi.restoreAllMocks();
});

function events(name: string): unknown[] {
  const got: unknown[] = [];
  window.addEventListener(name, (e) => got.push((e as CustomEvent).detail));
  return got;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('settings', () => {
  it('reads the preference record, with line numbers only when exactly true', () => {
    const prefs = buildDefaultPreferences('en');
    expect(editorSettingsFromPreferences(prefs)).toMatchObject({ tabSize: 2, lineNumbers: false, spellcheck: true });
    expect(editorSettingsFromPreferences({ ...prefs, showLineNumbers: 'yes' as unknown as boolean }).lineNumbers).toBe(false);
  });

  it('merges only known keys of the right type', () => {
    const merged = mergeEditorSettings(defaultEditorSettings, { tabSize: '8' as unknown as number, focusMode: true, bogus: 1 } as never);
    expect(merged).toEqual({ ...defaultEditorSettings, focusMode: true });
  });

  it.each([[30, 40], [90, 70], [55, 55], ['x', 50], [NaN, 50]])('typewriter line %s → %s', (value, expected) => {
    expect(clampTypewriterLine(value)).toBe(expected);
  });

  it.each([[-5, 0], [9000, 5000], [NaN, 1200], [530.6, 531]])('blink rate %s → %s', (value, expected) => {
    expect(clampCursorBlinkRate(value)).toBe(expected);
  });
});

describe('experimental flags', () => {
  const storage = (initial: Record<string, string> = {}) => {
    const data = new Map(Object.entries(initial));
    return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
  };

  it.each([
    [undefined, {}, false],
    [undefined, { 'velk.experimental': '{"wysiwyg":true}' }, true],
    [undefined, { 'velk.experimental': '{"alwaysHideMarks":true}' }, true],
    [undefined, { 'velk.experimental': '[true]' }, false],
    [{ wysiwyg: false }, { 'velk.experimental': '{"wysiwyg":true}' }, false],
    [{ explicitEditOnly: true }, {}, true],
  ])('global %j, stored %j → %s', (global, stored, expected) => {
    expect(readExperimentalFlags(global, storage(stored)).wysiwyg).toBe(expected);
  });

  it('storing wysiwyg merges and drops the legacy keys; a failing storage is ignored', () => {
    const s = storage({ 'velk.experimental': '{"alwaysHideMarks":true,"other":true}' });
    storeExperimentalFlags({ wysiwyg: false }, s);
    expect(JSON.parse(s.data.get('velk.experimental')!)).toEqual({ other: true, wysiwyg: false });
    expect(() => storeExperimentalFlags({ wysiwyg: true }, { getItem: () => null, setItem: () => { throw new Error('full'); } })).not.toThrow();
  });
});

describe('configuration per editor', () => {
  const marker = (name: string) => EditorView.editorAttributes.of({ 'data-slot': name });
  const labels = (editor: MarkdownEditor) => editor.slots.completionSources()
    .map((source) => (source({} as CompletionContext) as unknown as { options: { label: string }[] }).options[0].label);
  const offering = (label: string) => () => [() => ({ from: 0, options: [{ label }] })];

  it('two editors of one page keep their own slots, flags and completion sources', () => {
    const first = new EditorSlotSet().fill({ blockWidgets: () => marker('first') });
    const second = new EditorSlotSet().fill({ blockWidgets: () => marker('second') });
    first.addCompletionSources('links', 10, offering('first'));
    const a = makeEditor('- a', {}, { slots: first, experimental: { wysiwyg: true } });
    const b = makeEditor('- b', {}, { slots: second });
    const bare = makeEditor('- c');
    expect(a.view.dom.dataset.slot).toBe('first');
    expect(b.view.dom.dataset.slot).toBe('second');
    expect(bare.view.dom.dataset.slot).toBeUndefined();
    // A slot filled later reaches its own editors on their next state, and no others.
    second.fill({ blockWidgets: () => marker('second, refilled') });
    for (const editor of [a, b, bare]) editor.setState(editor.createState(editor.text()));
    expect([a, b, bare].map((e) => e.view.dom.dataset.slot)).toEqual(['first', 'second, refilled', undefined]);
    expect([a, b, bare].map((e) => e.view.state.facet(hideAlwaysFacet))).toEqual([true, false, false]);
    expect([a, b, bare].map(labels)).toEqual([['first'], [], []]);
  });

  it('each editor copies sidenotes as its own switch says', async () => {
    const [margin, footnote] = [makeEditor('a ^[note]'), makeEditor('a ^[note]')];
    footnote.setSidenote(false);
    const copied: string[] = [];
    const host = { clipboard: { writeText: async (text: string) => void copied.push(text) }, notify: () => undefined, keyLabel: () => '' };
    for (const editor of [margin, footnote]) await copyHtmlCommand(editor.view, host as unknown as Parameters<typeof copyHtmlCommand>[1]);
    expect(copied[0]).toContain('<span class="md-sidenote">note</span>');
    expect(copied[1]).toContain('md-sidenote-footnote-ref');
    footnote.setMode('source');
    footnote.setSidenote(true);
    expect(footnote.view.state.facet(sidenoteRenderFacet)).toBe('margin');
  });

  it('completion sources keep their rank, whichever module fills them first, and a second fill replaces the first', () => {
    const slots = new EditorSlotSet();
    const editor = makeEditor('', {}, { slots });
    slots.addCompletionSources('editing', 20, offering('emoji'));
    slots.addCompletionSources('slash', 0, offering('slash'));
    slots.addCompletionSources('links', 10, offering('wiki'));
    slots.addCompletionSources('editing', 20, offering('emoji again'));
    expect(labels(editor)).toEqual(['slash', 'wiki', 'emoji again']);
  });

  it('the editor asks its own completion sources', async () => {
    const slots = new EditorSlotSet();
    slots.addCompletionSources('test', 0, () => [(context) => ({ from: context.pos, options: [{ label: 'own offer' }] })]);
    const editor = makeEditor('x', {}, { slots });
    const other = makeEditor('x');
    for (const e of [editor, other]) {
      e.view.dispatch({ selection: { anchor: 1 } });
      startCompletion(e.view);
    }
    await vi.waitFor(() => expect(completionStatus(editor.view.state)).toBe('active'));
    expect(completionStatus(other.view.state)).toBeNull();
  });
});

describe('modes', () => {
  it('starts live, switches to source and back, keeping the selection', () => {
    const editor = makeEditor('# Title\n\ntext');
    editor.view.dispatch({ selection: { anchor: 10 } });
    expect(editor.view.dom.classList.contains('md-live')).toBe(true);
    editor.setMode('source');
    expect(editor.modeName()).toBe('source');
    expect(editor.view.dom.classList.contains('md-source')).toBe(true);
    expect(editor.view.dom.classList.contains('md-live')).toBe(false);
    expect(editor.view.state.selection.main.head).toBe(10);
    const state = editor.view.state;
    editor.setMode('source');
    expect(editor.view.state).toBe(state);
  });

  it('shows a state prepared in another mode in the current mode', () => {
    const editor = makeEditor('a');
    const prepared = editor.createState('prepared');
    editor.setMode('source');
    editor.setState(prepared);
    expect(editor.view.dom.classList.contains('md-source')).toBe(true);
    expect(editor.text()).toBe('prepared');
  });

  it('shows a fresh state without a second dispatch and brings a kept state up to date', () => {
    const editor = makeEditor('a', { tabSize: 4 });
    const kept = editor.createState('kept');
    editor.updateSettings({ tabSize: 2 });
    editor.setReadOnly(true);
    editor.setState(kept);
    expect([editor.view.state.tabSize, editor.view.state.readOnly]).toEqual([2, true]);
    const update = vi.spyOn(editor.view, 'update');
    editor.setState(editor.createState('fresh'));
    editor.setReadOnly(true);
    expect(update).not.toHaveBeenCalled();
    expect([editor.text(), editor.view.state.tabSize, editor.view.state.readOnly]).toEqual(['fresh', 2, true]);
  });

  it('puts vim only into source mode', async () => {
    const editor = makeEditor('abc');
    editor.updateSettings({ vimMode: true });
    expect(getCM(editor.view)).toBeNull();
    editor.setMode('source');
    await vi.waitFor(() => expect(getCM(editor.view)).not.toBeNull());
    const cm = getCM(editor.view);
    Vim.handleKey(cm!, 'x', 'user');
    expect(editor.text()).toBe('bc');
    editor.updateSettings({ vimMode: false });
    expect(getCM(editor.view)).toBeNull();
  });

  it('makes outline behaviour active only in live mode, hiding markup', () => {
    const editor = makeEditor('- a');
    editor.setOutline(true);
    expect(editor.outlineActive).toBe(true);
    expect(editor.view.state.facet(outlineDocumentFacet)).toBe(true);
    expect(editor.view.state.facet(hideAlwaysFacet)).toBe(true);
    editor.setMode('source');
    expect(editor.outlineActive).toBe(false);
    expect(editor.view.state.facet(outlineDocumentFacet)).toBe(false);
  });

  it('read-only mode blocks editing and marks the root', () => {
    const editor = makeEditor('a');
    editor.setReadOnly(true);
    expect(editor.view.state.readOnly).toBe(true);
    expect(editor.view.dom.classList.contains('is-readonly')).toBe(true);
    expect(editor.view.contentDOM.getAttribute('contenteditable')).toBe('false');
    // The root's class attribute is rewritten by the editor when its own classes change.
    editor.setMode('source');
    editor.setState(editor.createState('other'));
    editor.setMode('live');
    expect(editor.view.dom.classList.contains('is-readonly')).toBe(true);
    editor.setReadOnly(false);
    expect(editor.view.state.readOnly).toBe(false);
    expect(editor.view.dom.classList.contains('is-readonly')).toBe(false);
  });

  it('applies settings to the content element and the tab size', () => {
    const editor = makeEditor('a', { spellcheck: false, tabSize: 2 });
    expect(editor.view.contentDOM.getAttribute('spellcheck')).toBe('false');
    expect(editor.view.contentDOM.getAttribute('autocorrect')).toBe('off');
    expect(editor.view.contentDOM.id).toBe('write');
    expect(editor.view.state.tabSize).toBe(2);
    editor.updateSettings({ focusMode: true, typewriterMode: true });
    expect(editor.view.dom.classList.contains('md-focus-mode')).toBe(true);
    expect(editor.view.dom.classList.contains('md-typewriter-mode')).toBe(true);
  });

  it('clamps blink rate and bottom inset', () => {
    const editor = makeEditor('a');
    editor.setCursorBlinkRate(-5);
    expect(editor.cursorBlinkMs).toBe(0);
    editor.setBottomInset(-3.4);
    expect(editor.bottomInset).toBe(0);
    editor.setBottomInset(12.6);
    expect(editor.bottomInset).toBe(13);
  });
});

describe('crash recovery', () => {
  /** A field whose update throws while `armed` says so. */
  function crashingField(armed: { count: number }): Extension {
    return StateField.define<number>({
      create: () => 0,
      update(value, tr) {
        if (tr.docChanged && armed.count > 0) {
          armed.count--;
          throw new Error('field crashed');
        }
        return value;
      },
    });
  }

  it('rebuilds the state after a crashing update and replays the change', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const recoveries = events('velk:editor-recovery');
    const editor = makeEditor('hello');
    const armed = { count: 0 };
    editor.setPluginExtensions([crashingField(armed)]);
    armed.count = 1;
    editor.view.dispatch({ changes: { from: 5, insert: '!' }, userEvent: 'input.type' });
    await flush();
    expect(recoveries).toContainEqual({ reason: 'dispatch-crash', error: 'field crashed' });
    expect(editor.text()).toBe('hello!');
    editor.view.dispatch({ changes: { from: 0, insert: '>' } });
    expect(editor.text()).toBe('>hello!');
  });

  it('queues typing that arrives while a rebuild waits for a composition, and applies it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const editor = makeEditor('你好');
    const armed = { count: 0 };
    editor.setPluginExtensions([crashingField(armed)]);
    const input = (editor.view as unknown as { inputState: { composing: number } }).inputState;
    input.composing = 1;
    armed.count = 1;
    editor.view.dispatch({ changes: { from: 2, insert: '世' }, userEvent: 'input.type.compose' });
    editor.view.dispatch({ changes: { from: 2, insert: '界' }, userEvent: 'input.type.compose' });
    await flush();
    expect(editor.text()).toBe('你好');
    input.composing = -1;
    editor.view.contentDOM.dispatchEvent(new Event('compositionend'));
    await flush();
    await flush();
    expect(editor.text()).toBe('你好世界');
  });

  it('maps concurrent queued changes over each other', () => {
    const base = EditorState.create({ doc: 'abc' });
    const a = base.update({ changes: { from: 0, insert: 'X' } });
    const b = base.update({ changes: { from: 3, insert: 'Y' }, selection: { anchor: 4 } });
    const other = EditorState.create({ doc: 'zzz' }).update({ changes: { from: 0, insert: 'Q' } });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const out = replayChanges(EditorState.create({ doc: 'abc' }), base, [a, b, other]);
    expect(out.doc.toString()).toBe('XabcY');
    expect(out.selection.main.head).toBe(5);
  });

  it('drops plugin extensions that give block decorations and names their plugins', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const disabled = events('velk:plugin-extensions-disabled');
    class Block extends WidgetType {
      toDOM() { return document.createElement('div'); }
    }
    const bad = ViewPlugin.define(() => ({}), {
      decorations: () => Decoration.set([Decoration.replace({ widget: new Block(), block: true }).range(0, 1)]),
    });
    const editor = makeEditor('text stays');
    editor.setPluginExtensions([bad], [{ id: 'p1', name: 'Plugin One', extensions: [bad] }, { id: 'p2', extensions: [] }]);
    await flush();
    await flush();
    expect(editor.pluginExtensions).toEqual([]);
    expect(editor.text()).toBe('text stays');
    expect(disabled).toHaveLength(1);
    expect(disabled[0]).toMatchObject({ plugins: [{ id: 'p1', name: 'Plugin One' }, { id: 'p2', name: 'p2' }] });
    editor.setState(editor.createState('next'));
    expect(editor.text()).toBe('next');
  });

  it('answers the cursor when a coordinate lookup throws', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const recovered = events('velk:editor-coords-recovered');
    const editor = makeEditor('abc');
    editor.view.dispatch({ selection: { anchor: 2 } });
    vi.spyOn(EditorView.prototype, 'posAtCoords').mockImplementation(() => { throw new Error('no layout'); });
    const fresh = makeEditor('abcdef');
    fresh.view.dispatch({ selection: { anchor: 4 } });
    expect(fresh.view.posAtCoords({ x: 1, y: 1 })).toBe(4);
    expect(recovered).toEqual([{ name: 'posAtCoords', message: 'no layout' }]);
  });
});

describe('writing modes', () => {
  it('focus mode covers the top-level block around the cursor', () => {
    // The parse runs to the end, however busy the machine: the block comes from the syntax tree.
    const editor = parsedToEnd(() => makeEditor('para one\nstill one\n\n- a\n  - b\n\nlast'));
    parsedToEnd(() => editor.view.dispatch({ selection: { anchor: 27 } }));
    const { from, to } = focusedLines(editor.view.state);
    expect(editor.view.state.sliceDoc(from, to)).toBe('- a\n  - b');
  });

  it.each([
    ['select', false, true],
    ['select.pointer', false, false],
    ['input.type', false, true],
    ['input.type', true, false],
  ])('typewriter alignment for %s (line break %s) → %s', (userEvent, lineBreak, expected) => {
    const state = EditorState.create({ doc: 'abc' });
    const tr = state.update({ changes: userEvent.startsWith('input') ? { from: 3, insert: lineBreak ? '\n' : 'x' } : undefined, selection: { anchor: 1 }, userEvent });
    expect(wantsTypewriterAlign(tr)).toBe(expected);
  });

  it('typewriter scroll target is clamped to the scroll range', () => {
    expect(typewriterScrollTop(500, 400, 2000, 50)).toBe(300);
    expect(typewriterScrollTop(100, 400, 2000, 50)).toBe(0);
    expect(typewriterScrollTop(1990, 400, 2000, 30)).toBe(1600);
  });
});

describe('writing-mode badges', () => {
  it('shows the badge of each mode while it is on, marked active', () => {
    const badges = new WritingModeBadges();
    const shown = () => [...badges.element.children].filter((b) => !(b as HTMLElement).hidden).map((b) => b.textContent);
    expect(shown()).toEqual([]);
    badges.update({ focusMode: true, typewriterMode: false });
    expect(shown()).toEqual(['Focus Mode']);
    badges.update({ focusMode: true, typewriterMode: true });
    expect(shown()).toEqual(['Focus Mode', 'Typewriter Mode']);
    expect([...badges.element.children].every((b) => b.classList.contains('is-active'))).toBe(true);
    badges.update({ focusMode: false, typewriterMode: true });
    expect(shown()).toEqual(['Typewriter Mode']);
  });
});
