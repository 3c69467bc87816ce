// The image exports bound to the application's export host.
import type { ExportActions, ExportHost } from '../actions';
import { saveBlobAs } from '../../ui/save-file';
import { ImageExports } from './actions';

export { ImageExports, selectionImageRange, saveLongImageResult } from './actions';
export { buildLongImage, slicePlan } from './long-image';

export function imageExportsFor(actions: ExportActions, host: ExportHost): ImageExports {
  return new ImageExports({
    noteText: () => actions.activeDocText(),
    exportContext: () => actions.exportContext(),
    exportMode: () => actions.exportMode(),
    prefs: () => host.prefs(),
    savePrefs: () => host.savePrefs?.(),
    handheld: host.handheld === true,
    document: host.document,
    save: (blob, name) => (host.save ?? saveBlobAs)(blob, name, host.preferShare),
    toast: (message, options) => host.toast(message, options),
  });
}
