// Offers the editor factory to the application's debug hook, when the page has
// one (`window.velkApp.debug`), so in-app tests can build a real editor. No
// hook, no exposure: this module never creates a global of its own.

import { MarkdownEditor } from './markdown-editor';
import type { EditorHost, EditorCallbacks } from './editor-host';
import type { EditorSettings } from './editor-settings';

interface DebugHost {
  velkApp?: { debug?: Record<string, unknown> };
}

/** Registers `createMarkdownEditor` on `velkApp.debug`; answers whether a hook was there. */
export function exposeEditorToDebugHook(win: DebugHost = window as unknown as DebugHost): boolean {
  const debug = win.velkApp?.debug;
  if (!debug || typeof debug !== 'object') return false;
  debug.createMarkdownEditor = (parent: HTMLElement, host?: EditorHost, callbacks?: EditorCallbacks,
    settings?: Partial<EditorSettings>) => new MarkdownEditor(parent, host, callbacks, settings);
  return true;
}
