// The live-mode extensions of links and images: the gallery layer.
import { registerEditorSlots } from '../core/extension-slots';
import { galleries } from '../images/galleries';

export function installLinkExtensions(): void {
  registerEditorSlots({ linkExtensions: () => [galleries()] });
}
