// Diagrams in the live editor: the block widgets, page-wide settings and the
// render functions shared with export and plugins.

import type { Extension } from '@codemirror/state';
import { registerBlockRenderers } from '../blocks/renderers';
import { diagramPreview, diagramWidget } from './widget';
import { diagramSettings } from './theme';

export function installDiagrams(): Extension {
  registerBlockRenderers({ diagram: diagramWidget, diagramPreview });
  return [];
}

export { renderDiagram, renderAllDiagrams, renderDiagramMarkup } from './render';
export { setDiagramAppearance, setDiagramEngine, diagramSettings, ZEVA_VARS, ZEVA_PRINT_PALETTE, printDiagramSvg, inlineCurrentDiagramTheme } from './theme';
export { diagramControls } from './toolbar';

/** The engine currently drawing diagrams. */
export function diagramEngine(): string {
  return diagramSettings.engine;
}
