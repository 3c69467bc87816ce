// Places in the editor's extension stack that other editor modules fill: block
// widgets, the outline layer, editing keymaps, completion sources, the find
// panel, paste and copy handling. A set of slots belongs to the editors it is
// given to (the composition root makes one for the application's panes; a
// bare editor has an empty one), so two editors of one page can be built
// differently. The editor core reads its set when it builds a state or
// reconfigures a compartment; an empty slot adds nothing.

import { Facet, type Extension } from '@codemirror/state';
import type { CompletionSource } from '@codemirror/autocomplete';
import type { EditorView, Panel } from '@codemirror/view';
import type { EditorSettings } from './editor-settings';
import type { EditorCallbacks } from './editor-host';

/** Slots one module fills: a later fill of the same slot replaces it. */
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
  /** The find panel drawn by the program. */
  findPanel?(view: EditorView): Panel;
  /** Margin sidenotes (live mode, while enabled). */
  sidenote?(): Extension;
  /** Marquee selection from the gutter (live mode, while enabled). */
  marquee?(): Extension;
  /** Wiki-link and tag extensions (live mode). */
  linkExtensions?(): Extension;
  /** Source-mode highlighting of marks and code. */
  sourceHighlighter?(): Extension;
  /** Paste, copy and drop handling, given the editor's callbacks. */
  clipboard?(callbacks: EditorCallbacks): Extension;
}

/** Where a module's completion sources stand among the others (lower first). */
export const COMPLETION_RANK = { slash: 0, links: 10, editing: 20 } as const;
/** Where a module's typing rules stand among the others (lower first). */
export const TYPING_RANK = { editing: 0, highlight: 10 } as const;

interface Ranked<T> {
  rank: number;
  value: T;
}

function ranked<T>(entries: Map<string, Ranked<T>>): T[] {
  return [...entries.values()].sort((a, b) => a.rank - b.rank).map((entry) => entry.value);
}

/**
 * The slots of a group of editors. Slots that several modules fill together (completion
 * sources, setting-dependent typing rules) are kept per owner and ordered by rank, so
 * filling them again replaces the owner's own part and the order does not depend on
 * which module came first.
 */
export class EditorSlotSet {
  private readonly single: EditorSlots = {};
  private readonly completions = new Map<string, Ranked<() => readonly CompletionSource[]>>();
  private readonly typing = new Map<string, Ranked<(settings: EditorSettings) => Extension>>();

  /** Fills slots; editors of this set built afterwards (and refreshed ones) use them. */
  fill(filled: Partial<EditorSlots>): this {
    Object.assign(this.single, filled);
    return this;
  }

  /** Sets `owner`'s completion sources, placed by `rank` among the others'. */
  addCompletionSources(owner: string, rank: number, sources: () => readonly CompletionSource[]): this {
    this.completions.set(owner, { rank, value: sources });
    return this;
  }

  /** Sets `owner`'s setting-dependent typing rules, placed by `rank` among the others'. */
  addTypingRules(owner: string, rank: number, rules: (settings: EditorSettings) => Extension): this {
    this.typing.set(owner, { rank, value: rules });
    return this;
  }

  get slots(): Readonly<EditorSlots> {
    return this.single;
  }

  /** Every owner's completion sources, in rank order. */
  completionSources(): CompletionSource[] {
    return ranked(this.completions).flatMap((sources) => [...sources()]);
  }

  /** Every owner's typing rules for `settings`, in rank order. */
  typingRules(settings: EditorSettings): Extension {
    return ranked(this.typing).map((rules) => rules(settings));
  }
}

/** Line numbers inside code blocks, read by the block widgets. */
export const codeBlockLineNumbersFacet = Facet.define<boolean, boolean>({ combine: (v) => v.some(Boolean) });
/** Wrapping of long lines inside code blocks, read by the block widgets (on unless switched off). */
export const codeBlockWrapFacet = Facet.define<boolean, boolean>({ combine: (v) => (v.length ? v[v.length - 1] : true) });
