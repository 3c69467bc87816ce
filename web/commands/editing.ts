// The wrapper around the actions of editing commands: read-only documents,
// the focus afterwards, and headings refused in outline notes.

import { uiText } from '../i18n/texts';
import type { RegistryHost } from './host';
import type { CommandAction, CommandRegistry } from './registry';

/** Editing commands that also work in a read-only document. */
export const READ_ONLY_SAFE = new Set(['edit.find', 'edit.findNext', 'edit.findPrevious', 'edit.selectAll']);
/** Editing commands that leave the focus where they put it. */
export const KEEPS_FOCUS = new Set([
  'edit.find', 'edit.replace',
  // These open a picker or dialog that takes the focus and gives it back when done.
  'para.table', 'para.callout.pick', 'para.footnote', 'fmt.highlight', 'para.taskProperties', 'task.setReminder',
  'fmt.imageSettings', 'image.captionNumbering', 'format.typography', 'format.trimLineEnds', 'format.collapseBlankLines',
  'format.padTables', 'format.imageSize', 'format.autoGallery',
]);
/** Heading commands, refused in outline notes. */
export const HEADING_COMMANDS = new Set([
  'para.h1', 'para.h2', 'para.h3', 'para.h4', 'para.h5', 'para.h6', 'para.paragraph', 'para.headingUp', 'para.headingDown',
]);

function isPromise(value: unknown): value is Promise<unknown> {
  return value instanceof Promise;
}

/**
 * Wraps the action of an `edit`, `para` or `fmt` command. `edit.selectAll`
 * passes its editor branch through here; its text-field branch does not.
 */
export function editingAction(registry: CommandRegistry, host: RegistryHost, id: string, action: CommandAction): CommandAction {
  return () => {
    if (HEADING_COMMANDS.has(id) && host.state?.isOutlineNote?.()) {
      host.toast(uiText('outline.listsOnly', 'Outline notes allow lists only, not headings'), { kind: 'info' });
      return undefined;
    }
    if (!READ_ONLY_SAFE.has(id) && host.editorReadOnly?.()) return undefined;
    const keepFocus = KEEPS_FOCUS.has(id) || registry.keepToolbarFocus;
    const result = action();
    if (keepFocus) return result;
    if (isPromise(result)) return result.finally(() => host.focusEditor?.());
    host.focusEditor?.();
    return result;
  };
}
