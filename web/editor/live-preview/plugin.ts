// The live-preview extension set: the inline decorations plugin (viewport
// bound), atomic ranges, focus tracking, the per-view pointer state, the
// selection and edit filters, press placement, link and block-id clicks, the
// link popover, footnote-edit requests, and the source-mode marks.

import { foldEffect, syntaxTree, unfoldEffect } from '@codemirror/language';
import { RangeSet, type Extension, type Range, type RangeValue } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { editorHostFacet, openInternal } from '../core/editor-host';
import { buildInlineDecorations } from './build';
import type { InlineReads } from './builder';
import { dirtyBlocks, inlineDecorationsHold } from './reuse';
import { buildSourceMarks } from './source-marks';
import { editFilters, lineTextStart, selectionFilters } from './filters';
import { toggleBlockBacklinks } from './block-backlinks';
import { footnoteEditRequests } from './footnote-editor';
import { toggleLinkPopover } from './link-popover';
import { liveMousePlacement } from './mouse-placement';
import { calloutTitleEditEffect, calloutTitleEditField, editorFocusField, focusEffect, pointerEffect, pointerField, pointerState, refreshEffect } from './reveal';

/** Per view: the heading text start where the running composition began, if it began there. */
const compositionAt = new WeakMap<EditorView, number>();

function rebuildEffects(update: ViewUpdate): boolean {
  return update.transactions.some((tr) => tr.effects.some((e) =>
    e.is(focusEffect) || e.is(refreshEffect) || e.is(foldEffect) || e.is(unfoldEffect) || e.is(calloutTitleEditEffect)));
}

class InlinePreview {
  decorations: DecorationSet = Decoration.none;
  atomic: RangeSet<Decoration> = RangeSet.empty;
  /** What the last build depended on, to tell when an update leaves it as it is. */
  private built = {
    reads: { reach: 0, wholeDocument: true } as InlineReads, ranges: [] as readonly { from: number; to: number }[],
    drag: false, marquee: false, compositionAt: null as number | null,
  };

  constructor(view: EditorView) {
    this.build(view);
  }

  update(update: ViewUpdate): void {
    const structural = update.docChanged || update.viewportChanged || update.focusChanged
      || syntaxTree(update.startState) !== syntaxTree(update.state) || rebuildEffects(update)
      || pointerState(update.startState) !== pointerState(update.state);
    const pointer = pointerState(update.state);
    const selection = update.selectionSet && !(pointer.drag && this.built.drag);
    if (!structural && !selection) return;
    if (this.unaffected(update)) {
      this.decorations = this.decorations.map(update.changes);
      this.atomic = this.atomic.map(update.changes);
      return;
    }
    if (!this.patch(update)) this.build(update.view);
  }

  /**
   * Rebuilds only the blocks around the edits and the selections (before and
   * after) and maps the rest: typing in view then costs the blocks it touched,
   * not the whole viewport. False when the update changed what a partial
   * build cannot tell (see `dirtyBlocks`); the caller then builds everything.
   */
  private patch(update: ViewUpdate): boolean {
    const built = this.built;
    if (built.reads.wholeDocument || !this.sameSettings(update)) return false;
    const ranges = update.view.visibleRanges;
    const mapped = (pos: number, end: number) => update.changes.mapPos(pos, -1) === end || update.changes.mapPos(pos, 1) === end;
    if (ranges.length !== built.ranges.length
      || ranges.some((r, i) => !mapped(built.ranges[i].from, r.from) || !mapped(built.ranges[i].to, r.to))) return false;
    const dirty = dirtyBlocks(update, ranges, built.ranges);
    if (!dirty) return false;
    const composition = compositionAt.get(update.view) ?? null;
    const partial = buildInlineDecorations(update.state, dirty, { compositionAt: composition });
    if (partial.wholeDocument) return false;
    const inDirty = (from: number) => dirty.some((d) => from >= d.from && from <= d.to);
    // The rebuilt ranges go into the mapped set's own layer: joining sets
    // would add a layer per keystroke, and every layer costs each later walk.
    const merge = <T extends RangeValue>(set: RangeSet<T>, built: RangeSet<T>) => {
      const add: Range<T>[] = [];
      for (const d of dirty) {
        built.between(d.from, d.to, (from, to, value) => void (from >= d.from && add.push(value.range(from, to))));
      }
      return set.map(update.changes).update({
        filter: (from) => !inDirty(from), filterFrom: dirty[0].from, filterTo: dirty[dirty.length - 1].to, add, sort: true,
      });
    };
    this.decorations = merge(this.decorations, partial.decorations);
    this.atomic = merge(this.atomic, partial.atomic);
    this.built = {
      ...built,
      reads: { reach: Math.max(update.changes.mapPos(built.reads.reach, 1), partial.reach), wholeDocument: false },
      ranges,
    };
    return true;
  }

  /**
   * Whether nothing but the text, the selection and the visible ranges changed
   * what a build depends on (typing in view moves the end of the visible
   * ranges, which the view reports as a viewport change).
   */
  private sameSettings(update: ViewUpdate): boolean {
    const built = this.built;
    if (update.focusChanged || rebuildEffects(update)
      || update.transactions.some((tr) => tr.reconfigured)) return false;
    const pointer = pointerState(update.state);
    return pointer.drag === built.drag && pointer.marquee === built.marquee
      && (compositionAt.get(update.view) ?? null) === built.compositionAt;
  }

  /**
   * Whether rebuilding would give the same decorations: the edits lie past
   * everything the last build read, the selection did not move near it, the
   * syntax over the built ranges is unchanged and nothing else it used changed.
   */
  private unaffected(update: ViewUpdate): boolean {
    const built = this.built;
    if (update.viewportChanged || !this.sameSettings(update)) return false;
    const ranges = update.view.visibleRanges;
    if (ranges.length !== built.ranges.length
      || ranges.some((r, i) => r.from !== built.ranges[i].from || r.to !== built.ranges[i].to)) return false;
    return inlineDecorationsHold(built.reads, ranges, update.startState, update.state, update.changes);
  }

  private build(view: EditorView): void {
    const composition = compositionAt.get(view) ?? null;
    const pointer = pointerState(view.state);
    const built = buildInlineDecorations(view.state, view.visibleRanges, { compositionAt: composition });
    this.decorations = built.decorations;
    this.atomic = built.atomic;
    this.built = {
      reads: { reach: built.reach, wholeDocument: built.wholeDocument }, ranges: view.visibleRanges,
      drag: pointer.drag, marquee: pointer.marquee, compositionAt: composition,
    };
  }
}

export const inlinePreviewPlugin = ViewPlugin.fromClass(InlinePreview, {
  decorations: (plugin) => plugin.decorations,
  provide: (plugin) => EditorView.atomicRanges.of((view) => view.plugin(plugin)?.atomic ?? RangeSet.empty),
});

const dragExcluded = 'button, input, a, [data-href], .md-code-block-header, .md-image-figure, .md-image-gallery, .md-image-path-input';

function startPointerDrag(event: MouseEvent, view: EditorView): void {
  if (event.button !== 0) return;
  const target = event.target as HTMLElement | null;
  const line = target?.closest('.cm-line');
  if (!line || target?.closest(dragExcluded) || line.querySelector('.md-meta')) return;
  view.dispatch({ effects: pointerEffect.of({ drag: true }) });
  const end = () => {
    window.removeEventListener('mouseup', end, true);
    window.removeEventListener('blur', end);
    // Ending the drag changes the state, which rebuilds the decorations.
    if (view.dom.isConnected && pointerState(view.state).drag) view.dispatch({ effects: pointerEffect.of({ drag: false }) });
  };
  window.addEventListener('mouseup', end, true);
  window.addEventListener('blur', end);
}

/** Clicks on block ids and on linked text. */
function textClick(event: MouseEvent, view: EditorView): boolean {
  const blockId = (event.target as HTMLElement | null)?.closest<HTMLElement>('.md-block-id');
  if (blockId && event.button === 0 && toggleBlockBacklinks(view, blockId)) {
    event.preventDefault();
    return true;
  }
  const target = (event.target as HTMLElement | null)?.closest<HTMLElement>('[data-href]');
  if (!target || target.closest('.md-link-open') || target.classList.contains('is-wiki')) return false;
  const selected = view.state.selection.ranges.some((r) => !r.empty);
  if (selected && !target.closest('.md-table')) return false;
  const href = target.dataset.href ?? '';
  const modifier = event.ctrlKey || event.metaKey;
  const action = href.startsWith('velk-action:');
  if (!action && !modifier && !view.state.readOnly) return false;
  event.preventDefault();
  const host = view.state.facet(editorHostFacet);
  if (target.dataset.wikiBody !== undefined) openInternal(host, href, view, { newTab: modifier });
  else host.openLink?.(href, view, { newTab: modifier });
  return true;
}

const liveEvents = EditorView.domEventHandlers({
  mousedown(event, view) {
    startPointerDrag(event, view);
    return false;
  },
  click: textClick,
  auxclick(event, view) {
    if (event.button !== 1) return false;
    const target = (event.target as HTMLElement | null)?.closest<HTMLElement>('.md-link[data-href]');
    if (!target) return false;
    event.preventDefault();
    view.state.facet(editorHostFacet).openLink?.(target.dataset.href ?? '', view, { newTab: true });
    return true;
  },
  contextmenu(event, view) {
    const target = (event.target as HTMLElement | null)?.closest<HTMLElement>('.md-link[data-href]');
    if (!target || target.classList.contains('md-action-link') || target.closest('.md-table')) return false;
    event.preventDefault();
    toggleLinkPopover(view, target, target.dataset.href ?? '');
    return true;
  },
  compositionstart(_event, view) {
    const main = view.state.selection.main;
    const line = view.state.doc.lineAt(main.head);
    if (main.empty && /^(?:[ \t>]*>[ \t]?)?[ \t]{0,3}#{1,6}[ \t]/.test(line.text) && lineTextStart(view.state, main.head) === main.head) {
      compositionAt.set(view, main.head);
    }
    return false;
  },
  compositionend(_event, view) {
    compositionAt.delete(view);
    setTimeout(() => {
      if (view.dom.isConnected) view.dispatch({ effects: refreshEffect.of(null) });
    }, 0);
    return false;
  },
});

/** The live-preview set: class `md-live`, decorations, atomic ranges, filters and link handling. */
export function livePreview(): Extension {
  return [
    EditorView.editorAttributes.of({ class: 'md-live' }),
    editorFocusField,
    calloutTitleEditField,
    pointerField,
    inlinePreviewPlugin,
    selectionFilters,
    editFilters,
    liveEvents,
    footnoteEditRequests,
    liveMousePlacement,
  ];
}

class SourceMarks {
  decorations: DecorationSet;

  constructor(view: EditorView) {
    this.decorations = buildSourceMarks(view.state, view.visibleRanges);
  }

  update(update: ViewUpdate): void {
    if (update.docChanged || update.viewportChanged || syntaxTree(update.startState) !== syntaxTree(update.state)) {
      this.decorations = buildSourceMarks(update.view.state, update.view.visibleRanges);
    }
  }
}

/** Source mode's two marks: inline code content and highlight content. */
export const sourceMarks: Extension = ViewPlugin.fromClass(SourceMarks, { decorations: (plugin) => plugin.decorations });

/** Gives the focus flag its programmatic form: focus the view, then set the flag on the next tick if it kept focus. */
export function focusEditor(view: EditorView): void {
  view.focus();
  setTimeout(() => {
    if (view.hasFocus && !view.state.field(editorFocusField, false)) view.dispatch({ effects: focusEffect.of(true) });
  }, 0);
}
