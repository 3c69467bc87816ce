// The dialog's tabs, in order, with the devices they are shown on.
import type { TabSpec } from './dialog';
import type { PrefsDialogHost } from './host';
import { buildAppearanceTab } from './tab-appearance';
import { buildEditorTab } from './tab-editor';
import { buildGeneralTab } from './tab-general';
import { buildThemesTab } from './tab-themes';

export function dialogTabs(host: PrefsDialogHost): TabSpec[] {
  const tabs: TabSpec[] = [
    { title: 'General', build: buildGeneralTab },
    { title: 'Editor', build: buildEditorTab },
    { title: 'Appearance', build: buildAppearanceTab },
  ];
  if (host.themes) tabs.push({ title: 'Third-party Themes', build: buildThemesTab });
  return tabs;
}
