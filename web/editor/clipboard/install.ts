// Puts the clipboard handlers into the editor's extension slot.
import { registerEditorSlots } from '../core/extension-slots';
import { itemDrops } from '../links/dropped-items';
import { clipboardHandlers } from './paste';

export function installClipboard(): void {
  registerEditorSlots({ clipboard: (callbacks) => [clipboardHandlers(callbacks), itemDrops] });
}
