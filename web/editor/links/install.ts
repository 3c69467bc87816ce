// The live-mode extensions of links and images (the gallery layer, margin sidenotes) and the
// completion of wiki links and tags.
import { editorHostFacet } from '../core/editor-host';
import { COMPLETION_RANK, type EditorSlotSet } from '../core/extension-slots';
import { galleries } from '../images/galleries';
import { sidenoteLayout } from '../images/sidenotes';
import { blockBacklinksFacet } from '../live-preview/block-backlinks';
import { tagCompletion, wikiLinkCompletion } from './completion';
import { wikiLinkProvider } from './provider';
import { wikiTypingRules } from './typing';
import { linkEditorEvents } from './link-editor';

export function installLinkExtensions(slots: EditorSlotSet): void {
  slots.fill({
    linkExtensions: () => [galleries(), wikiTypingRules, linkEditorEvents, blockBacklinksFacet.compute([editorHostFacet], (state) => {
      const provider = wikiLinkProvider(state);
      return {
        backlinks: (id, line) => provider?.blockBacklinks?.(id, line) ?? [],
        openAt: (path, line) => provider?.openAt?.(path, line),
      };
    })],
    sidenote: () => sidenoteLayout(),
  });
  slots.addCompletionSources('links', COMPLETION_RANK.links, () => [wikiLinkCompletion, tagCompletion]);
}
