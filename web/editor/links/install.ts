// The live-mode extensions of links and images (the gallery layer, margin sidenotes) and the
// completion of wiki links and tags.
import { editorSlots, registerEditorSlots } from '../core/extension-slots';
import { galleries } from '../images/galleries';
import { sidenoteLayout } from '../images/sidenotes';
import { tagCompletion, wikiLinkCompletion } from './completion';

export function installLinkExtensions(): void {
  const others = editorSlots().completionSources;
  registerEditorSlots({
    linkExtensions: () => [galleries()],
    sidenote: () => sidenoteLayout(),
    completionSources: () => [...(others?.() ?? []), wikiLinkCompletion, tagCompletion],
  });
}
