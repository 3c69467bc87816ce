// The dialog's tabs, in order, with the devices they are shown on.
import type { TabSpec } from './dialog';
import type { PrefsDialogHost } from './host';
import { buildEditorTab } from './tab-editor';
import { buildGeneralTab } from './tab-general';

export function dialogTabs(_host: PrefsDialogHost): TabSpec[] {
  return [
    { title: 'General', build: buildGeneralTab },
    { title: 'Editor', build: buildEditorTab },
  ];
}
