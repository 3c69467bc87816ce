// What the block builder asks of the formula and diagram modules. They fill
// this table when they are installed; without them math blocks and diagrams
// stay as source.

import type { WidgetType } from '@codemirror/view';
import type { DiagramKind } from '../../markdown/syntax';
import type { QuoteContext } from './widgets';

export interface FormulaPlacement {
  /** The source range of the formula, with its delimiters. */
  from: number;
  to: number;
  /** Delimiter length (2 for `$$` and `\[`). */
  delimiter: number;
  /** Start of the block, for its source button; null for a preview. */
  blockPos: number | null;
  quote: QuoteContext | null;
  readOnly: boolean;
}

export interface DiagramPlacement {
  /** Start of the block's first line and end of its last line; null for a preview. */
  from: number | null;
  to: number | null;
  quote: QuoteContext | null;
}

export interface TablePlacement {
  /** Start of the header line and end of the last table line. */
  from: number;
  to: number;
  /** The table's lines as written (quote prefixes included). */
  lines: string[];
  quote: QuoteContext | null;
  readOnly: boolean;
}

export interface PropertiesPlacement {
  from: number;
  to: number;
  /** The YAML between the front-matter marks. */
  yaml: string;
  display: 'expanded' | 'collapsed' | 'hidden';
  types: Record<string, string>;
}

export interface BlockRenderers {
  /** The table widget (placed over a table of at least two lines). */
  table?(placement: TablePlacement): WidgetType;
  /** The properties widget that stands in for front matter. */
  properties?(placement: PropertiesPlacement): WidgetType;
  displayFormula?(tex: string, placement: FormulaPlacement): WidgetType;
  formulaPreview?(tex: string, quote: QuoteContext | null): WidgetType;
  diagram?(kind: DiagramKind, source: string, placement: DiagramPlacement): WidgetType;
  diagramPreview?(kind: DiagramKind, source: string, quote: QuoteContext | null): WidgetType;
}

export const blockRenderers: BlockRenderers = {};

export function registerBlockRenderers(renderers: BlockRenderers): void {
  Object.assign(blockRenderers, renderers);
}
