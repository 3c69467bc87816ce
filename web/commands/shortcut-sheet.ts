// The keyboard shortcut sheet: one table per group, each row a command's
// title and its effective keys followed by its fixed extra keys.

import { pairText, shortcutLabel, uiText } from '../i18n/texts';
import { openDialog } from './dialog';
import type { CommandRegistry } from './registry';

export const SHORTCUT_SHEET_GROUPS: readonly { heading: string; ids: readonly string[] }[] = [
  {
    heading: 'File',
    ids: ['file.new', 'file.open', 'file.quickOpen', 'file.save', 'file.saveAs', 'file.reopenClosed', 'file.nextFile', 'file.prevFile'],
  },
  {
    heading: 'Edit',
    ids: [
      'edit.undo', 'edit.redo', 'edit.cut', 'edit.copy', 'edit.paste', 'edit.find', 'edit.replace', 'edit.replaceInFiles',
      'edit.findNext', 'edit.findPrevious', 'edit.selectScope', 'edit.selectLine', 'edit.selectWord', 'edit.copyMarkdown',
      'edit.pastePlain', 'edit.searchFiles',
    ],
  },
  {
    heading: 'Paragraph',
    ids: [
      'para.h1', 'para.h2', 'para.h3', 'para.paragraph', 'para.headingUp', 'para.headingDown', 'para.table', 'para.code',
      'para.math', 'para.quote', 'para.orderedList', 'para.bulletList', 'para.indent', 'para.outdent', 'list.moveUp',
      'list.moveDown', 'list.fold', 'list.unfold',
    ],
  },
  {
    heading: 'Format',
    ids: ['fmt.strong', 'fmt.emphasis', 'fmt.underline', 'fmt.code', 'fmt.strike', 'fmt.highlight', 'fmt.link', 'fmt.imageLocal', 'fmt.clear'],
  },
  {
    heading: 'View',
    ids: [
      'view.source', 'view.readingMode', 'view.sidebar', 'view.outline', 'view.focus', 'view.typewriter',
      'view.jumpToSelection', 'view.nextTab', 'view.prevTab', 'view.zoomIn', 'view.zoomOut', 'view.zoomReset',
      'view.commandPalette',
    ],
  },
  { heading: 'App', ids: ['app.preferences', 'app.devtools'] },
];

/** The rows of the sheet: registered commands only, keys as display text. */
export function shortcutSheetRows(registry: CommandRegistry): { heading: string; rows: { id: string; title: string; keys: string }[] }[] {
  return SHORTCUT_SHEET_GROUPS.map(({ heading, ids }) => ({
    heading,
    rows: ids
      .map((id) => registry.get(id))
      .filter((record) => record !== undefined)
      .map((record) => ({
        id: record.id,
        title: registry.title(record.id),
        keys: [...record.keys, ...(record.altKeys ?? [])].map((key) => shortcutLabel(key, registry.apple)).join(' / '),
      })),
  }));
}

/** Builds the sheet's content. */
export function buildShortcutSheet(registry: CommandRegistry, doc: Document, openHotkeys?: () => void): HTMLElement {
  const root = doc.createElement('div');
  root.className = 'shortcut-sheet';
  for (const group of shortcutSheetRows(registry)) {
    if (!group.rows.length) continue;
    const section = doc.createElement('section');
    const heading = doc.createElement('h3');
    heading.textContent = group.heading;
    const table = doc.createElement('table');
    for (const row of group.rows) {
      const tr = doc.createElement('tr');
      tr.dataset.command = row.id;
      const title = doc.createElement('td');
      title.textContent = row.title;
      const keys = doc.createElement('td');
      keys.className = 'shortcut-keys';
      keys.textContent = row.keys;
      tr.append(title, keys);
      table.append(tr);
    }
    section.append(heading, table);
    root.append(section);
  }
  const hint = doc.createElement('p');
  hint.className = 'shortcut-sheet-hint';
  hint.textContent = uiText('help.shortcutsHint', 'You can change these keys in Preferences → Hotkeys.');
  if (openHotkeys) {
    const open = doc.createElement('button');
    open.type = 'button';
    open.className = 'shortcut-sheet-open-hotkeys';
    open.textContent = pairText('打开快捷键设置', 'Open Hotkeys settings');
    open.addEventListener('click', openHotkeys);
    hint.append(' ', open);
  }
  root.append(hint);
  return root;
}

/** Opens the sheet as a wide dialog with one Close button. */
export function openShortcutSheet(registry: CommandRegistry, doc: Document = document, openPreferences?: (tab: string) => void): Promise<void> {
  const openHotkeys = openPreferences
    ? () => {
        // Closes the sheet (Escape on its topmost dialog), then shows the Hotkeys tab.
        doc.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
        openPreferences('Hotkeys');
      }
    : undefined;
  return openDialog(doc, {
    title: registry.title('help.shortcuts') || 'Keyboard Shortcuts',
    body: buildShortcutSheet(registry, doc, openHotkeys),
    className: 'modal-wide shortcut-sheet-dialog',
    buttons: [{ label: uiText('ui.close', 'Close'), value: true, primary: true }],
  }).then(() => undefined);
}
