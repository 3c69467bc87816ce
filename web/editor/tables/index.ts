// Tables in the live editor: the widget the block engine places over every
// Markdown table, and the text functions behind it.

import { registerBlockRenderers } from '../blocks/renderers';
import { tableWidget } from './widget';

export function installTables(): void {
  registerBlockRenderers({ table: tableWidget });
}

export { focusTableAtCursor, tableControllerOf, TableController } from './widget';
