// The table's context menu: clipboard, preview, alignment, the global
// wide-table setting, rows and columns, sorting and deleting the table.

import { pairText } from '../../i18n/texts';
import type { MenuItem } from '../../ui/menu';
import type { TableController } from './widget';

export interface TableMenuHost {
  preview(table: TableController): void;
  overflow(): string;
  setOverflow(mode: 'scroll' | 'wrap'): void;
}

function wrapSelection(table: TableController, open: string, close: string): void {
  const selected = document.getSelection()?.toString() ?? '';
  table.insertInCell(open + selected + close);
}

/** The entries for a right-click on a table; `inText` when it was inside a cell's selected text. */
export function tableMenuItems(table: TableController, host: TableMenuHost, inText: boolean): MenuItem[] {
  const overflow: MenuItem = {
    label: pairText('宽表处理（全局）', 'Wide tables (global)'),
    submenu: [
      { label: pairText('按内容横向滚动', 'Scroll by content'), checked: host.overflow() === 'scroll', run: () => host.setOverflow('scroll') },
      { label: pairText('适应正文自动换行（默认）', 'Wrap to fit (default)'), checked: host.overflow() !== 'scroll', run: () => host.setOverflow('wrap') },
    ],
  };
  const preview: MenuItem = { label: pairText('预览表格…', 'Preview table…'), run: () => host.preview(table) };
  if (table.readOnly) return [preview, overflow];
  const cell = table.active ?? table.lastActive;
  const items: MenuItem[] = [];
  if (inText && cell) {
    items.push(
      { label: pairText('粗体', 'Bold'), run: () => wrapSelection(table, '**', '**') },
      { label: pairText('斜体', 'Italic'), run: () => wrapSelection(table, '*', '*') },
      { label: pairText('删除线', 'Strikethrough'), run: () => wrapSelection(table, '~~', '~~') },
      { label: pairText('下划线', 'Underline'), run: () => wrapSelection(table, '<u>', '</u>') },
      { separator: true },
    );
  }
  if (!cell) return [preview, overflow];
  const { row, col } = cell;
  const rows = table.model.rows.length;
  const cols = table.model.rows[0].length;
  const range = table.range;
  const rowCount = range ? range.r2 - range.r1 + 1 : 1;
  const formulas = table.hasFormula();
  const sortSuffix = formulas ? pairText('（含公式，坐标引用会错位）', ' (formulas block sorting)') : '';
  items.push(
    { label: pairText('复制', 'Copy'), run: () => table.copySelection(false) },
    { label: pairText('剪切', 'Cut'), run: () => table.copySelection(true) },
    preview,
    { separator: true },
    { label: pairText('左对齐', 'Align left'), checked: table.model.align[col] === 'left', run: () => table.setAlign(col, 'left') },
    { label: pairText('居中', 'Align center'), checked: table.model.align[col] === 'center', run: () => table.setAlign(col, 'center') },
    { label: pairText('右对齐', 'Align right'), checked: table.model.align[col] === 'right', run: () => table.setAlign(col, 'right') },
    overflow,
    { separator: true },
    { label: pairText('在上方插入行', 'Insert row above'), disabled: row === 0, run: () => table.insertRow(row) },
    { label: pairText('在下方插入行', 'Insert row below'), run: () => table.insertRow(row + 1) },
    rowCount > 1
      ? { label: pairText(`删除 ${rowCount} 行`, `Delete ${rowCount} rows`), run: () => table.deleteRows(range!.r1, range!.r2) }
      : { label: pairText('删除本行', 'Delete row'), run: () => table.deleteRow(row) },
    { label: pairText('在左侧插入列', 'Insert column left'), run: () => table.insertColumn(col) },
    { label: pairText('在右侧插入列', 'Insert column right'), run: () => table.insertColumn(col + 1) },
    { label: pairText('删除本列', 'Delete column'), run: () => table.deleteColumn(col) },
    { separator: true },
    { label: pairText('上移本行', 'Move row up'), disabled: row <= 1, run: () => table.moveRow(row, -1) },
    { label: pairText('下移本行', 'Move row down'), disabled: row === 0 || row >= rows - 1, run: () => table.moveRow(row, 1) },
    { label: pairText('左移本列', 'Move column left'), disabled: col === 0, run: () => table.moveColumn(col, -1) },
    { label: pairText('右移本列', 'Move column right'), disabled: col >= cols - 1, run: () => table.moveColumn(col, 1) },
    { label: pairText('按本列升序', 'Sort ascending') + sortSuffix, disabled: formulas, run: () => table.sortRows(col, 1) },
    { label: pairText('按本列降序', 'Sort descending') + sortSuffix, disabled: formulas, run: () => table.sortRows(col, -1) },
    { separator: true },
    { label: pairText('删除表格', 'Delete table'), danger: true, run: () => table.deleteTable() },
  );
  return items;
}
