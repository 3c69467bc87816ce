// Places in the editor's extension stack that other editor modules fill: block
// widgets, the outline layer, editing keymaps, completion sources, the find
// panel, paste and copy handling. The editor core reads them when it builds a
// state or reconfigures a compartment; an empty slot adds nothing.

import { Facet, type Extension } from '@codemirror/state';
import type { CompletionSource } from '@codemirror/autocomplete';
import type { EditorView, Panel } from '@codemirror/view';
import type { EditorSettings } from './editor-settings';
import type { EditorCallbacks } from './editor-host';

export interface EditorSlots {
  /** The block widgets and their engine (live mode). */
  blockWidgets?(): Extension;
  /** The document line-number gutter (default: the toolkit's own). */
  lineNumbers?(): Extension;
  /** Outline-document behaviour, active only in live mode. */
  outline?(): Extension;
  /** Pending formats and click-to-edit math while markup stays hidden. */
  wysiwyg?(): Extension;
  /** State fields exposed to plugins of the compatibility layer. */
  compatibilityFields?(): Extension;
  /** Mouse and drag rules. */
  mouseRules?(): Extension;
  /** Front-matter and callout guards. */
  guards?(): Extension;
  /** The editor keymap (high precedence) and the live-mode keymap (highest). */
  editorKeymap?(): Extension;
  liveKeymap?(): Extension;
  /** Completion sources in their order, and the option renderer. */
  completionSources?(): CompletionSource[];
  /** The find panel drawn by the program. */
  findPanel?(view: EditorView): Panel;
  /** Margin sidenotes (live mode, while enabled). */
  sidenote?(): Extension;
  /** Marquee selection from the gutter (live mode, while enabled). */
  marquee?(): Extension;
  /** Wiki-link and tag extensions (live mode). */
  linkExtensions?(): Extension;
  /** Setting-dependent typing rules: task box, selection wrapping, CJK brackets, wiki pipe, fences, tables. */
  typingRules?(settings: EditorSettings): Extension;
  /** Source-mode highlighting of marks and code. */
  sourceHighlighter?(): Extension;
  /** Paste, copy and drop handling, given the editor's callbacks. */
  clipboard?(callbacks: EditorCallbacks): Extension;
}

const slots: EditorSlots = {};

/** Fills slots; editors built afterwards (and `refresh`ed ones) use them. */
export function registerEditorSlots(filled: Partial<EditorSlots>): void {
  Object.assign(slots, filled);
}

export function editorSlots(): Readonly<EditorSlots> {
  return slots;
}

/** Line numbers inside code blocks, read by the block widgets. */
export const codeBlockLineNumbersFacet = Facet.define<boolean, boolean>({ combine: (v) => v.some(Boolean) });
/** Wrapping of long lines inside code blocks, read by the block widgets (on unless switched off). */
export const codeBlockWrapFacet = Facet.define<boolean, boolean>({ combine: (v) => (v.length ? v[v.length - 1] : true) });
