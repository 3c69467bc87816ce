// Formulas in the live editor: the inline renderer for the live preview, the
// display widgets for the block engine and the built-in math code blocks.

import type { Extension } from '@codemirror/state';
import { inlineMathRendererFacet } from '../live-preview/builder';
import { registerBlockRenderers } from '../blocks/renderers';
import { displayFormula, formulaPreview, inlineFormulaRenderer } from './widgets';
import { registerMathCodeBlocks } from './code-blocks';

export function installMath(): Extension {
  registerBlockRenderers({ displayFormula, formulaPreview });
  registerMathCodeBlocks();
  return inlineMathRendererFacet.of(inlineFormulaRenderer);
}

export { renderFormula, typesetFormula, typesetAll, renderMathFence, loadMathEngine } from './render';
