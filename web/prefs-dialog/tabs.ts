// The dialog's tabs, in order, with the devices they are shown on.
import { pluginSecrets } from '../plugins';
import type { TabSpec } from './dialog';
import type { PrefsDialogHost } from '../prefs';
import { note } from '../prefs';
import { buildAppearanceTab } from './tab-appearance';
import { buildCaptureTab } from './tab-capture';
import { buildEditorTab } from './tab-editor';
import { buildGeneralTab } from './tab-general';
import { buildHotkeysTab } from './tab-hotkeys';
import { buildImagesTab } from './tab-images';
import { buildPrivacyTab } from './tab-privacy';
import { buildThemesTab } from './tab-themes';

function pluginsTab(host: PrefsDialogHost): HTMLElement {
  const section = host.document.createElement('div');
  section.className = 'prefs-plugins-section';
  if (!host.plugins) {
    section.append(note(host.document, ['插件管理器还没有接入这一版本。', 'The plugin manager is not part of this build yet.']));
    return section;
  }
  section.append(note(host.document, ['正在载入…', 'Loading…']));
  void host.plugins().then((page) => section.replaceChildren(page.root), (error) => {
    section.replaceChildren(note(host.document, ['插件页面载入失败。', 'The plugins page could not load.']));
    console.error('[prefs] plugins page', error);
  });
  return section;
}

export function dialogTabs(host: PrefsDialogHost): TabSpec[] {
  const tabs: TabSpec[] = [
    { title: 'General', build: buildGeneralTab },
    ...(host.hotkeys && !host.platform.mobile ? [{ title: 'Hotkeys', build: buildHotkeysTab }] : []),
    { title: 'Editor', build: (h) => buildEditorTab(h) },
    { title: 'Images', build: (h) => buildImagesTab(h) },
    { title: 'Plugins', build: pluginsTab },
    { title: 'Appearance', build: buildAppearanceTab },
  ];
  if (host.themes) tabs.push({ title: 'Third-party Themes', build: buildThemesTab });
  tabs.push(
    { title: 'Capture & Daily notes', build: (h) => buildCaptureTab(h) },
    { title: 'Privacy & Secrets', build: (h) => buildPrivacyTab(h, pluginSecrets()) },
  );
  const about = host.aboutPage;
  if (about) tabs.push({ title: 'About', build: () => about() });
  return tabs;
}
