// The live editor's block layer as one extension, and its registration in the
// editor core's slots (block widgets and the line-number gutter).

import type { Extension } from '@codemirror/state';
import type { EditorSlotSet } from '../core/extension-slots';
import { blockField, catchUpEngine, tocRefresher } from './engine';
import { delimiterGuard, emptyMathRemover, fenceCursorFilter } from './guards';
import { inlineTitleField } from './inline-title';
import { blockMouse } from './mouse';
import { lineNumberGutter } from './gutter';
import { setRevealAtEffect } from './runtime';
import { revealAtEffect, revealedBlocks, tocField } from './state';

setRevealAtEffect(revealAtEffect);

/** Revealed blocks, block decorations, TOC, catch-up engine, guards, mouse rules and the inline title. */
export function blockWidgets(): Extension {
  return [
    revealedBlocks,
    tocField,
    blockField,
    tocRefresher,
    catchUpEngine,
    emptyMathRemover,
    fenceCursorFilter,
    delimiterGuard,
    blockMouse(),
    inlineTitleField,
  ];
}

/** Fills the editor core's block and gutter slots; `extra` joins the block layer (math, diagrams). */
export function installBlockWidgets(slots: EditorSlotSet, extra: () => Extension = () => []): void {
  slots.fill({
    blockWidgets: () => [blockWidgets(), extra()],
    lineNumbers: () => lineNumberGutter({ skipBlockBodies: 'live' }),
  });
}

export { revealAt, requestRemeasure, whenIdle, codeBlockHandlers } from './runtime';
export { lineNumberGutter } from './gutter';
