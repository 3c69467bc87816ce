// Offers the editor factory to the application's debug hook, when the page has
// one (`window.velkApp.debug`), so in-app tests can build a real editor. No
// hook, no exposure: this module never creates a global of its own. Beside it,
// a bare CodeMirror Markdown editor (Markdown, history, wrapping), the peer the
// keystroke benchmark in the real window compares the note editor with.

import { history } from '@codemirror/commands';
import { markdown } from '@codemirror/lang-markdown';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { MarkdownEditor, type EditorConfig } from './markdown-editor';
import type { EditorHost, EditorCallbacks } from './editor-host';
import type { EditorSettings } from './editor-settings';

interface DebugHost {
  velkApp?: { debug?: Record<string, unknown>; editorConfig?(): EditorConfig };
}

/** Registers `createMarkdownEditor` on `velkApp.debug`; answers whether a hook was there. */
export function exposeEditorToDebugHook(win: DebugHost = window as unknown as DebugHost): boolean {
  const debug = win.velkApp?.debug;
  if (!debug || typeof debug !== 'object') return false;
  // Built like the application's own editors unless told otherwise.
  debug.createMarkdownEditor = (parent: HTMLElement, host?: EditorHost, callbacks?: EditorCallbacks,
    settings?: Partial<EditorSettings>, config?: EditorConfig) =>
    new MarkdownEditor(parent, host, callbacks, settings, config ?? win.velkApp?.editorConfig?.());
  debug.createStockEditor = (parent: HTMLElement, text: string) =>
    new EditorView({ parent, state: EditorState.create({ doc: text, extensions: [markdown(), history(), EditorView.lineWrapping] }) });
  return true;
}
