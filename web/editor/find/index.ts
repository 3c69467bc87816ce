// The find panel: drawn into the editor's search extension through its slot.

import type { EditorSlotSet } from '../core/extension-slots';
import { findPanel, type FindPanelOptions } from './panel';

export { FindPanel, findPanel, openReplacePanel, queryProblem } from './panel';
export { countLabel, countMatches, FIND_COUNT_CAP } from './count';

/** Editors of `slots` built afterwards draw the program's find panel. */
export function installFindPanel(slots: EditorSlotSet, options: FindPanelOptions = {}): void {
  slots.fill({ findPanel: findPanel(options) });
}
