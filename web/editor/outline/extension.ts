// The outline note's layer of the live editor: its guard over edits, Enter
// and Backspace rules, paste, zoom and Escape.

import { Prec, type Extension } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';
import { outlineKeyRulesFacet } from '../commands/block-context';
import { outlineFilter } from './filter';
import { outlineBackspace, outlineEnter } from './keys';
import { outlinePaste } from './paste';
import { outlineStatusFacet, outlineUpkeep } from './upkeep';
import { outlineZoom, zoomOut } from './zoom';

const pasteItems = EditorView.domEventHandlers({
  paste(event, view) {
    const text = event.clipboardData?.getData('text/plain') ?? '';
    if (view.state.readOnly) return false;
    const spec = outlinePaste(view.state, text);
    if (!spec) return false;
    event.preventDefault();
    view.dispatch(spec);
    return true;
  },
});

export interface OutlineOptions {
  /** Told the count of lines off the outline after changes. */
  onStatus?(count: number, view: EditorView): void;
}

export function outlineExtension(options: OutlineOptions = {}): Extension {
  return [
    options.onStatus ? outlineStatusFacet.of(options.onStatus) : [],
    outlineUpkeep(),
    outlineKeyRulesFacet.of({ enter: outlineEnter, backspace: outlineBackspace }),
    outlineFilter,
    outlineZoom(),
    Prec.highest(pasteItems),
    keymap.of([{ key: 'Escape', run: zoomOut }]),
  ];
}
