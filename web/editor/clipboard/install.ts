// Puts the clipboard handlers into the editor's extension slot.
import type { EditorSlotSet } from '../core/extension-slots';
import { itemDrops } from '../links/dropped-items';
import { clipboardHandlers } from './paste';

export function installClipboard(slots: EditorSlotSet): void {
  slots.fill({ clipboard: (callbacks) => [clipboardHandlers(callbacks), itemDrops] });
}
