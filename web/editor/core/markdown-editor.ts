// The editing surface of one pane: a CodeMirror view whose state holds the
// note dialect, the live preview or source mode, the settings and the
// extensions of plugins, each in its own compartment so they can change at
// once. A failing update rebuilds the state from the current text; plugin
// extensions that break the view are dropped and reported.

import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap, indentWithTab, redo as redoCommand, undo as undoCommand } from '@codemirror/commands';
import { markdownKeymap, pasteURLAsLink } from '@codemirror/lang-markdown';
import { bracketMatching, codeFolding, foldService, indentUnit } from '@codemirror/language';
import { highlightSelectionMatches, search, searchKeymap } from '@codemirror/search';
import {
  ChangeSet, Compartment, EditorSelection, EditorState, Prec, Transaction, type Extension, type TransactionSpec,
} from '@codemirror/state';
import {
  crosshairCursor, drawSelection, dropCursor, EditorView, highlightActiveLine, highlightSpecialChars, keymap,
  lineNumbers, rectangularSelection,
} from '@codemirror/view';
import { EDITOR_PHRASES } from '../../i18n/strings';
import { uiLanguage, uiText } from '../../i18n/texts';
import { cmClassHighlighter } from '../code-highlight';
import { livePreview, sourceMarks } from '../live-preview/plugin';
import {
  focusEffect, hideAlwaysFacet, outlineDocumentFacet, pointerEffect, refreshEffect, sidenoteLayoutFacet,
} from '../live-preview/reveal';
import { editorHostFacet, shortcutRunnerFacet, sidenoteRenderFacet, staleCompositionFacet, type EditorCallbacks, type EditorHost } from './editor-host';
import {
  clampBottomInset, clampCursorBlinkRate, clampTabSize, defaultEditorSettings, mergeEditorSettings, type EditorSettings,
} from './editor-settings';
import { codeBlockLineNumbersFacet, codeBlockWrapFacet, EditorSlotSet } from './extension-slots';
import { defaultExperimentalFlags, type ExperimentalFlags } from './experimental-flags';
import {
  endStaleComposition, guardCoordinateLookups, interceptDispatch, isPluginDecorationError, type DispatchSpecs,
} from './codemirror-patches';

export { isPluginDecorationError } from './codemirror-patches';
import { markdownSupport } from './markdown-language';
import { visibleSyntaxHighlighting } from './syntax-highlight';
import { focusMode, typewriterMode } from './writing-modes';

export type EditorMode = 'live' | 'source';

export interface PluginExtensionGroup {
  id: string;
  name?: string;
  extensions: Extension[];
}

/** Folds a list item's more deeply indented lines. */
const listItemFolding = foldService.of((state, lineStart, lineEnd) => {
  const line = state.doc.lineAt(lineStart);
  const m = /^((?:[ \t>]*>[ \t]?)?)([ \t]*)(?:[-*+]|\d{1,9}[.)])[ \t]/.exec(line.text);
  if (!m) return null;
  const indent = m[2].length;
  let last = 0;
  for (let n = line.number + 1; n <= state.doc.lines; n++) {
    const text = state.doc.line(n).text;
    if (!text.trim()) continue;
    const rest = text.slice(/^(?:[ \t>]*>[ \t]?)?/.exec(text)![0].length);
    if (/^[ \t]*/.exec(rest)![0].length <= indent) break;
    last = n;
  }
  return last ? { from: lineEnd, to: state.doc.line(last).to } : null;
});

/** Copy with an empty selection copies the current line as plain text (not on an empty line). */
const copyLineWhenEmpty = EditorView.domEventHandlers({
  copy(event, view) {
    const sel = view.state.selection;
    if (sel.ranges.some((r) => !r.empty) || !view.contentDOM.contains(document.activeElement)) return false;
    const line = view.state.doc.lineAt(sel.main.head);
    if (!line.text || !event.clipboardData) return false;
    event.clipboardData.setData('text/plain', line.text);
    event.preventDefault();
    return true;
  },
});

let lastCoordsReport = 0;

type VimModule = typeof import('@replit/codemirror-vim');
let vimModule: VimModule | null = null;
let vimLoading: Promise<VimModule> | null = null;

/** Vim keys load on first use: most people never switch them on. */
function loadVim(): Promise<VimModule> {
  vimLoading ??= import('@replit/codemirror-vim').then(
    (module) => (vimModule = module),
    (error: unknown) => {
      vimLoading = null;
      throw error;
    },
  );
  return vimLoading;
}

/** What an editor is built with beyond its host, callbacks and settings. */
export interface EditorConfig {
  /** The extension slots of the editor's group (none given: a bare editor). */
  slots?: EditorSlotSet;
  /** The experimental flags in force for this editor (all off unless given). */
  experimental?: Readonly<ExperimentalFlags>;
}

export class MarkdownEditor {
  readonly host: EditorHost;
  readonly slots: EditorSlotSet;
  readonly experimental: Readonly<ExperimentalFlags>;
  readonly callbacks: EditorCallbacks;
  settings: EditorSettings;
  readonly view: EditorView;

  readonly mode = new Compartment();
  readonly settingsCompartment = new Compartment();
  readonly cursorCompartment = new Compartment();
  readonly lineNumbersCompartment = new Compartment();
  readonly readOnlyCompartment = new Compartment();
  readonly hostCompartment = new Compartment();
  readonly pluginCompartment = new Compartment();
  readonly sdkCompartment = new Compartment();
  readonly obsidianFields = new Compartment();
  readonly sidenoteCompartment = new Compartment();
  readonly sidenoteRenderCompartment = new Compartment();
  readonly blockHandleCompartment = new Compartment();
  readonly outlineCompartment = new Compartment();
  readonly wysiwygCompartment = new Compartment();

  currentMode: EditorMode = 'live';
  private destroyed = false;
  outlineRequested = false;
  sidenoteEnabled = true;
  marqueeEnabled = false;
  pluginExtensions: Extension[] = [];
  pluginExtensionGroups: PluginExtensionGroup[] = [];
  sdkExtensions: Extension[] = [];
  cursorBlinkMs = 1200;
  bottomInset = 0;

  private currentHost: EditorHost;
  private readOnly = false;
  private rebuilding = false;
  private readonly pending: Transaction[] = [];
  /** The last state createState built, until any compartment of the view changes. */
  private freshState: EditorState | null = null;

  constructor(parent: HTMLElement, host: EditorHost = {}, callbacks: EditorCallbacks = {}, settings?: Partial<EditorSettings>,
    config: EditorConfig = {}) {
    this.host = host;
    this.slots = config.slots ?? new EditorSlotSet();
    this.experimental = config.experimental ?? defaultExperimentalFlags;
    this.currentHost = host;
    this.callbacks = callbacks;
    this.settings = mergeEditorSettings({ ...defaultEditorSettings }, settings);
    this.preloadVim();
    this.view = new EditorView({ parent, state: this.createState('') });
    const view = this.view;
    interceptDispatch(view, (original, specs) => this.guardedDispatch(original, specs));
    guardCoordinateLookups(view, (name, error) => this.coordinateLookupFailed(name, error));
    view.dom.addEventListener('mousedown', (event) => {
      if (event.detail >= 2) view.dispatch({ effects: pointerEffect.of({ doubleClickUntil: performance.now() + 350 }) });
    }, true);
    view.dom.addEventListener('keydown', (event) => this.selectAllFromWidget(event), true);
    document.fonts?.ready.then(() => view.requestMeasure()).catch(() => undefined);
  }

  // --- states

  /** A fresh state with the full extension stack. */
  createState(text: string, selection?: EditorSelection | { anchor: number; head?: number }): EditorState {
    const clamp = (pos: number) => Math.max(0, Math.min(text.length, pos));
    let sel: EditorSelection | undefined;
    if (selection instanceof EditorSelection) {
      sel = EditorSelection.create(selection.ranges.map((r) => EditorSelection.range(clamp(r.anchor), clamp(r.head))), selection.mainIndex);
    } else if (selection) {
      sel = EditorSelection.single(clamp(selection.anchor), clamp(selection.head ?? selection.anchor));
    }
    const state = EditorState.create({ doc: text, selection: sel, extensions: this.extensionStack() });
    this.freshState = state;
    return state;
  }

  private extensionStack(): Extension[] {
    const slots = this.slots.slots;
    const ids = this.callbacks;
    return [
      this.hostCompartment.of(editorHostFacet.of(this.currentHost)),
      shortcutRunnerFacet.of((name) => ids.onShortcut?.(name) ?? this.currentHost.runShortcut?.(name) ?? false),
      staleCompositionFacet.of(() => this.clearStaleComposition()),
      this.readOnlyCompartment.of(this.readOnlyExtension()),
      this.sidenoteRenderCompartment.of(this.sidenoteRenderExtension()),
      this.lineNumbersCompartment.of(this.lineNumbersExtension()),
      this.pluginCompartment.of(this.pluginExtensions),
      this.sdkCompartment.of(this.sdkExtensions),
      this.obsidianFields.of(slots.compatibilityFields?.() ?? []),
      uiLanguage() === 'zh' ? EditorState.phrases.of(EDITOR_PHRASES) : [],
      markdownSupport(),
      history(),
      slots.mouseRules?.() ?? [],
      slots.guards?.() ?? [],
      pasteURLAsLink,
      EditorState.allowMultipleSelections.of(true),
      EditorView.clickAddsSelectionRange.of((event) => event.altKey && event.button === 0),
      this.cursorCompartment.of(drawSelection({ cursorBlinkRate: this.cursorBlinkMs })),
      highlightSpecialChars(),
      dropCursor(),
      rectangularSelection({ eventFilter: (event) => (event.altKey && event.button === 0) || event.button === 1 }),
      crosshairCursor(),
      bracketMatching(),
      codeFolding(),
      listItemFolding,
      highlightSelectionMatches(),
      EditorView.lineWrapping,
      visibleSyntaxHighlighting(cmClassHighlighter),
      search({ top: true, createPanel: slots.findPanel }),
      autocompletion({ override: this.slots.completionSources(), icons: false, activateOnTyping: true }),
      slots.editorKeymap ? Prec.high(slots.editorKeymap()) : [],
      this.mode.of(this.modeExtension()),
      this.outlineCompartment.of(this.outlineExtension()),
      this.wysiwygCompartment.of(this.wysiwygExtension()),
      this.settingsCompartment.of(this.settingsExtension()),
      copyLineWhenEmpty,
      keymap.of([
        ...completionKeymap,
        ...searchKeymap.filter((b) => b.key !== 'Mod-Shift-l' && b.key !== 'Mod-d'),
        ...historyKeymap,
        ...defaultKeymap,
        indentWithTab,
      ]),
      EditorView.updateListener.of((update) => {
        if (update.docChanged) ids.onChange?.(update.view, update);
        if (update.docChanged || update.selectionSet) ids.onSelection?.(update.view);
      }),
      EditorView.updateListener.of((update) => {
        if (update.docChanged || update.selectionSet || update.viewportChanged) {
          requestAnimationFrame(() => update.view.requestMeasure());
        }
      }),
      this.dropHandlers(),
      slots.clipboard?.(this.callbacks) ?? [],
    ];
  }

  private dropHandlers(): Extension {
    return EditorView.domEventHandlers({
      dragover: (event) => {
        if (!event.dataTransfer?.types.includes('application/x-velk-item')) return false;
        event.preventDefault();
        return true;
      },
      drop: (event, view) => {
        const pos = view.posAtCoords({ x: event.clientX, y: event.clientY }) ?? view.state.selection.main.head;
        const raw = event.dataTransfer?.getData('application/x-velk-item');
        if (raw && this.callbacks.onItemDrop) {
          try {
            const item = JSON.parse(raw) as { path?: unknown; kind?: unknown; name?: unknown };
            if (typeof item.path === 'string' && typeof item.kind === 'string' && typeof item.name === 'string'
              && this.callbacks.onItemDrop(view, { path: item.path, kind: item.kind, name: item.name }, pos)) {
              event.preventDefault();
              return true;
            }
          } catch {
            return false;
          }
        }
        const files = Array.from(event.dataTransfer?.files ?? []);
        if (files.length && this.callbacks.onFiles?.(view, files, pos, 'drop')) {
          event.preventDefault();
          return true;
        }
        return false;
      },
    });
  }

  // --- compartment contents

  private readOnlyExtension(): Extension {
    // The class goes through the editor's own attributes: CodeMirror rewrites the root's class
    // attribute on focus changes and reconfigurations, which would drop a class set by hand.
    return this.readOnly
      ? [EditorState.readOnly.of(true), EditorView.editable.of(false), EditorView.editorAttributes.of({ class: 'is-readonly' })]
      : [];
  }

  private lineNumbersExtension(): Extension {
    if (!this.settings.lineNumbers) return [];
    return this.slots.slots.lineNumbers?.() ?? lineNumbers();
  }

  private modeExtension(): Extension {
    const slots = this.slots.slots;
    if (this.currentMode === 'source') {
      return [
        EditorView.editorAttributes.of({ class: 'md-source' }),
        sourceMarks,
        slots.sourceHighlighter?.() ?? [],
        keymap.of(markdownKeymap),
        this.blockHandleCompartment.of([]),
        this.settings.vimMode ? this.vimExtension() : [],
      ];
    }
    return [
      livePreview(),
      this.marqueeEnabled ? slots.marquee?.() ?? [] : [],
      this.blockHandleCompartment.of([]),
      this.sidenoteCompartment.of(this.sidenoteExtension()),
      slots.linkExtensions?.() ?? [],
      slots.blockWidgets?.() ?? [],
      slots.liveKeymap ? Prec.highest(slots.liveKeymap()) : [],
    ];
  }

  /** The margin sidenote layout, when it is switched on and installed. */
  private sidenoteExtension(): Extension {
    const layout = this.sidenoteEnabled ? this.slots.slots.sidenote : undefined;
    return layout ? [sidenoteLayoutFacet.of(true), layout()] : [];
  }

  /** How this editor's copies and embeds write sidenotes, following its sidenote switch. */
  private sidenoteRenderExtension(): Extension {
    return sidenoteRenderFacet.of(this.sidenoteEnabled ? 'margin' : 'footnote');
  }

  /** Outline behaviour applies in live mode only. */
  get outlineActive(): boolean {
    return this.outlineRequested && this.currentMode === 'live';
  }

  private outlineExtension(): Extension {
    return this.outlineActive ? [outlineDocumentFacet.of(true), this.slots.slots.outline?.() ?? []] : [];
  }

  private wysiwygExtension(): Extension {
    if (!this.experimental.wysiwyg && !this.outlineActive) return [];
    return [hideAlwaysFacet.of(true), this.slots.slots.wysiwyg?.() ?? []];
  }

  private settingsExtension(): Extension {
    const s = this.settings;
    const tabSize = clampTabSize(s.tabSize);
    return [
      EditorView.contentAttributes.of({
        spellcheck: s.spellcheck ? 'true' : 'false',
        autocorrect: s.spellcheck ? 'on' : 'off',
        autocapitalize: 'sentences',
        'aria-label': uiText('ui.document', 'Document'),
        id: 'write',
      }),
      indentUnit.of(' '.repeat(tabSize)),
      EditorState.tabSize.of(tabSize),
      codeBlockLineNumbersFacet.of(s.codeBlockLineNumbers),
      codeBlockWrapFacet.of(s.codeBlockWrap),
      s.autoPairBrackets ? [closeBrackets(), keymap.of(closeBracketsKeymap)] : [],
      this.slots.typingRules(s),
      s.focusMode ? focusMode() : [],
      s.highlightActiveLine ? highlightActiveLine() : [],
      s.typewriterMode ? typewriterMode(s.typewriterLine) : [],
      EditorView.scrollMargins.of(() => ({ bottom: this.bottomInset })),
    ];
  }

  /** With Vim keys switched on, their module loads ahead of the first switch to source mode. */
  private preloadVim(): void {
    if (this.settings.vimMode && !vimModule) loadVim().catch(() => undefined);
  }

  /** Vim keys when their module is loaded; otherwise nothing yet, and the mode is set again once it is. */
  private vimExtension(): Extension {
    if (vimModule) return Prec.highest(vimModule.vim());
    void loadVim().then(() => {
      if (this.destroyed || !this.settings.vimMode || this.currentMode !== 'source') return;
      this.reconfigure([this.mode.reconfigure(this.modeExtension())]);
    }, (error: unknown) => console.warn('[velk] Vim keys did not load', error));
    return [];
  }

  private reconfigure(effects: ReturnType<Compartment['reconfigure']>[], extra: TransactionSpec = {}): void {
    this.freshState = null;
    this.view.dispatch({ ...extra, effects: [...effects, ...(extra.effects ? [extra.effects].flat() : [])] });
  }

  // --- showing states

  /** Shows a prepared state in the current mode, with the current settings, host and extensions. */
  setState(state: EditorState): void {
    // A state built since the compartments last changed already holds what they would be set to.
    let current = state === this.freshState;
    try {
      this.view.setState(state);
    } catch (error) {
      if (!isPluginDecorationError(error)) throw error;
      this.showWithoutPluginExtensions(state, error);
      current = false;
    }
    if (!current) this.reapplyCompartments();
    if (this.view.hasFocus) this.view.dispatch({ effects: focusEffect.of(true) });
  }

  private showWithoutPluginExtensions(state: EditorState, error: unknown): void {
    const saved = { plugin: this.pluginExtensions, groups: this.pluginExtensionGroups, sdk: this.sdkExtensions };
    this.pluginExtensions = [];
    this.pluginExtensionGroups = [];
    this.sdkExtensions = [];
    try {
      this.view.setState(this.createState(state.doc.toString(), state.selection));
    } catch {
      this.pluginExtensions = saved.plugin;
      this.pluginExtensionGroups = saved.groups;
      this.sdkExtensions = saved.sdk;
      console.error('[editor] setState fallback failed');
      throw error;
    }
    reportDisabledExtensions(error, saved.groups);
  }

  private reapplyCompartments(): void {
    this.reconfigure([
      this.mode.reconfigure(this.modeExtension()),
      this.outlineCompartment.reconfigure(this.outlineExtension()),
      this.wysiwygCompartment.reconfigure(this.wysiwygExtension()),
      this.settingsCompartment.reconfigure(this.settingsExtension()),
      this.lineNumbersCompartment.reconfigure(this.lineNumbersExtension()),
      this.hostCompartment.reconfigure(editorHostFacet.of(this.currentHost)),
      this.readOnlyCompartment.reconfigure(this.readOnlyExtension()),
      this.sidenoteRenderCompartment.reconfigure(this.sidenoteRenderExtension()),
      this.cursorCompartment.reconfigure(drawSelection({ cursorBlinkRate: this.cursorBlinkMs })),
      this.pluginCompartment.reconfigure(this.pluginExtensions),
      this.sdkCompartment.reconfigure(this.sdkExtensions),
    ]);
  }

  // --- modes and settings

  modeName(): EditorMode {
    return this.currentMode;
  }

  setMode(mode: EditorMode): void {
    if (mode === this.currentMode) return;
    this.currentMode = mode;
    const head = this.view.state.selection.main.head;
    this.reconfigure([
      this.mode.reconfigure(this.modeExtension()),
      this.lineNumbersCompartment.reconfigure(this.lineNumbersExtension()),
      this.outlineCompartment.reconfigure(this.outlineExtension()),
      this.wysiwygCompartment.reconfigure(this.wysiwygExtension()),
    ], { effects: EditorView.scrollIntoView(head, { y: 'center' }) });
  }

  setOutline(on: boolean): void {
    this.outlineRequested = on;
    this.reconfigure([
      this.outlineCompartment.reconfigure(this.outlineExtension()),
      this.wysiwygCompartment.reconfigure(this.wysiwygExtension()),
    ], { effects: refreshEffect.of(null) });
  }

  setReadOnly(on: boolean): void {
    if (on) this.view.contentDOM.blur();
    if (on === this.readOnly) return;
    this.readOnly = on;
    this.reconfigure([this.readOnlyCompartment.reconfigure(this.readOnlyExtension())]);
  }

  updateSettings(partial: Partial<EditorSettings>): void {
    const before = this.settings;
    this.settings = mergeEditorSettings(before, partial);
    this.preloadVim();
    const effects = [
      this.settingsCompartment.reconfigure(this.settingsExtension()),
      this.lineNumbersCompartment.reconfigure(this.lineNumbersExtension()),
    ];
    if (before.vimMode !== this.settings.vimMode && this.currentMode === 'source') {
      effects.push(this.mode.reconfigure(this.modeExtension()));
    }
    const rerender = before.codeBlockLineNumbers !== this.settings.codeBlockLineNumbers
      || before.codeBlockWrap !== this.settings.codeBlockWrap;
    this.reconfigure(effects, rerender ? { effects: refreshEffect.of(null) } : {});
  }

  setPluginExtensions(extensions: Extension[], groups?: PluginExtensionGroup[]): void {
    this.pluginExtensions = [...extensions];
    this.pluginExtensionGroups = groups ? [...groups] : [{ id: '', extensions: [...extensions] }];
    this.reconfigure([this.pluginCompartment.reconfigure(this.pluginExtensions)]);
  }

  setSdkExtensions(extensions: Extension[]): void {
    const same = extensions.length === this.sdkExtensions.length && extensions.every((extension, i) => extension === this.sdkExtensions[i]);
    if (same) return;
    this.sdkExtensions = [...extensions];
    this.reconfigure([this.sdkCompartment.reconfigure(this.sdkExtensions)]);
  }

  setSidenote(on: boolean): void {
    this.sidenoteEnabled = on;
    if (!on) this.view.dom.classList.remove('cm-has-sidenote');
    const render = this.sidenoteRenderCompartment.reconfigure(this.sidenoteRenderExtension());
    this.reconfigure(this.currentMode === 'live' ? [render, this.sidenoteCompartment.reconfigure(this.sidenoteExtension())] : [render]);
  }

  setMarqueeSelection(on: boolean): void {
    if (on === this.marqueeEnabled) return;
    this.marqueeEnabled = on;
    if (this.currentMode === 'live') this.reconfigure([this.mode.reconfigure(this.modeExtension())]);
  }

  setHost(host: EditorHost): void {
    this.currentHost = host;
    this.reconfigure([this.hostCompartment.reconfigure(editorHostFacet.of(host))], { effects: refreshEffect.of(null) });
  }

  setBottomInset(px: number): void {
    this.bottomInset = clampBottomInset(px);
    this.reconfigure([this.settingsCompartment.reconfigure(this.settingsExtension())]);
  }

  setCursorBlinkRate(ms: number): void {
    this.cursorBlinkMs = clampCursorBlinkRate(ms);
    this.reconfigure([this.cursorCompartment.reconfigure(drawSelection({ cursorBlinkRate: this.cursorBlinkMs }))]);
  }

  refresh(): void {
    this.view.dispatch({ effects: refreshEffect.of(null) });
  }

  focus(): void {
    this.view.focus();
  }

  undo(): boolean {
    return undoCommand(this.view);
  }

  redo(): boolean {
    return redoCommand(this.view);
  }

  text(): string {
    return this.view.state.doc.toString();
  }

  /** Ends an input-method composition the view still believes is running, and redraws. */
  clearStaleComposition(): void {
    if (endStaleComposition(this.view)) this.view.dispatch({ effects: refreshEffect.of(null) });
  }

  destroy(): void {
    this.destroyed = true;
    this.view.destroy();
  }

  // --- guards

  private selectAllFromWidget(event: KeyboardEvent): void {
    const mod = event.ctrlKey || event.metaKey;
    if (!mod || event.altKey || event.shiftKey || event.key.toLowerCase() !== 'a') return;
    const target = event.target as HTMLElement | null;
    if (!target || target === this.view.contentDOM || !this.view.contentDOM.contains(target)) return;
    if (!(target.isContentEditable || target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement)) return;
    event.preventDefault();
    event.stopPropagation();
    this.view.focus();
    this.view.dispatch({ selection: EditorSelection.single(0, this.view.state.doc.length), userEvent: 'select' });
  }

  /** A coordinate lookup threw: the view measures again and the lookup answers the cursor. */
  private coordinateLookupFailed(name: string, error: unknown): number {
    console.warn(`[editor] ${name} failed, forcing a re-measure`, error);
    this.view.requestMeasure();
    const now = Date.now();
    if (now - lastCoordsReport >= 2000) {
      lastCoordsReport = now;
      const message = error instanceof Error ? error.message : String(error);
      window.dispatchEvent(new CustomEvent('velk:editor-coords-recovered', { detail: { name, message } }));
    }
    return this.view.state.selection.main.head;
  }

  /** Every dispatch runs here: a crash starts a rebuild; while one runs, changes are queued, not dropped. */
  private guardedDispatch(original: (...specs: DispatchSpecs) => void, specs: DispatchSpecs): void {
    if (this.rebuilding) {
      this.queue(specs);
      return;
    }
    const before = this.view.state;
    try {
      original(...specs);
    } catch (error) {
      console.error('[editor] update crashed', error);
      window.dispatchEvent(new CustomEvent('velk:editor-recovery', {
        detail: { reason: 'dispatch-crash', error: error instanceof Error ? error.message : String(error) },
      }));
      if (this.view.state === before) this.queue(specs);
      this.scheduleRebuild();
    }
  }

  private queue(specs: DispatchSpecs): void {
    try {
      if (specs.length === 1 && isTransaction(specs[0])) this.pending.push(specs[0]);
      else this.pending.push(this.view.state.update(...(specs as TransactionSpec[])));
    } catch (error) {
      console.warn('[editor] a change could not be queued during recovery', error);
    }
  }

  private scheduleRebuild(): void {
    if (this.rebuilding) return;
    this.rebuilding = true;
    if (!this.view.composing) {
      queueMicrotask(() => this.rebuild());
      return;
    }
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      this.view.contentDOM.removeEventListener('compositionend', onEnd);
      clearTimeout(timer);
      if (this.view.composing) {
        this.rebuilding = false;
        this.flushPendingDirectly();
        return;
      }
      this.rebuild();
    };
    const onEnd = () => setTimeout(finish, 0);
    this.view.contentDOM.addEventListener('compositionend', onEnd);
    const timer = setTimeout(finish, 1500);
  }

  /** The rebuild was skipped: the queued changes go through the ordinary path. */
  private flushPendingDirectly(): void {
    const queued = this.pending.splice(0);
    for (const tr of queued) {
      if (tr.startState === this.view.state) this.view.dispatch(tr);
      else if (tr.startState.doc.eq(this.view.state.doc)) this.view.dispatch({ changes: tr.changes, selection: tr.selection, userEvent: tr.annotation(Transaction.userEvent) });
    }
  }

  private rebuild(): void {
    if (!this.view.dom.isConnected) {
      this.rebuilding = false;
      this.pending.length = 0;
      return;
    }
    console.warn('[editor] update crashed, rebuilding editor state');
    const scrollTop = this.view.scrollDOM.scrollTop;
    const base = this.view.state;
    let next = this.createState(base.doc.toString(), base.selection);
    next = replayChanges(next, base, this.pending.splice(0));
    try {
      this.view.setState(next);
    } catch (error) {
      if (!isPluginDecorationError(error)) {
        console.error('[editor] fallback rebuild failed', error);
        this.rebuilding = false;
        return;
      }
      console.error('[editor] rebuild failed', error);
      console.warn('[editor] retrying without plugin editor extensions');
      const groups = this.pluginExtensionGroups;
      this.pluginExtensions = [];
      this.pluginExtensionGroups = [];
      this.sdkExtensions = [];
      try {
        this.view.setState(this.createState(next.doc.toString(), next.selection));
        reportDisabledExtensions(error, groups);
      } catch (again) {
        console.error('[editor] fallback rebuild failed', again);
      }
    } finally {
      this.rebuilding = false;
    }
    this.view.requestMeasure({ read: () => null, write: () => { this.view.scrollDOM.scrollTop = scrollTop; } });
    if (this.pending.length) this.flushPendingDirectly();
  }
}

function isTransaction(value: unknown): value is Transaction {
  return value instanceof Transaction;
}

/**
 * Applies changes queued against `base` to a rebuilt state with the same text:
 * each is mapped over the ones applied before it, so concurrent changes made
 * while the editor rebuilt all land. A change made against another text is
 * dropped with a warning (it cannot be placed).
 */
export function replayChanges(state: EditorState, base: EditorState, queued: readonly Transaction[]): EditorState {
  let applied = ChangeSet.empty(base.doc.length);
  let current = state;
  for (const tr of queued) {
    if (!tr.startState.doc.eq(base.doc)) {
      console.warn('[editor] a change made against another text was dropped during recovery');
      continue;
    }
    const changes = tr.changes.map(applied);
    const selection = tr.selection ? tr.newSelection.map(applied.map(tr.changes)) : undefined;
    try {
      current = current.update({ changes, selection, userEvent: tr.annotation(Transaction.userEvent) }).state;
      applied = applied.compose(changes);
    } catch (error) {
      console.warn('[editor] a queued change failed again and was dropped', error);
    }
  }
  return current;
}

function reportDisabledExtensions(error: unknown, groups: readonly PluginExtensionGroup[]): void {
  const plugins = groups.filter((g) => g.id).map((g) => ({ id: g.id, name: g.name || g.id }));
  window.dispatchEvent(new CustomEvent('velk:plugin-extensions-disabled', {
    detail: { error: error instanceof Error ? error.message : String(error), plugins },
  }));
}

