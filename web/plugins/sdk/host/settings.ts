// Plugin settings in the application: the settings dialog, the application preferences a
// built-in plugin owns, and the editing toolbar's settings carried into its profile.
import { modal } from '../../../ui/modal';
import type { ToolbarProfile } from '../../../prefs';
import { pluginSecrets } from '../../secrets';
import { renderSettingsForm } from '../settings-form';
import type { SdkHost, SettingField } from '../types';
import type { HostScope } from './scope';

async function modalSettingsForm(doc: Document, title: string, fields: SettingField[], values: Record<string, unknown>): Promise<Record<string, unknown> | null> {
  const form = renderSettingsForm(fields, values, { document: doc });
  const answer = await modal<'save' | 'cancel'>({
    title,
    body: form.element,
    className: 'sdk-settings-modal',
    buttons: [
      { label: '取消', value: 'cancel' },
      { label: '保存', value: 'save', primary: true },
    ],
    dismissValue: 'cancel',
  }, doc);
  return answer === 'save' ? form.values() : null;
}

/**
 * Settings of the editing toolbar plugin carried into a toolbar profile: `top`, `fixed` and
 * `following` switch the rows, `iconSize` sets the icon size (14 to 28), `layout` (or the
 * older `centered` flag) the layout. True when something changed.
 */
export function applyToolbarSettings(profile: ToolbarProfile, values: Record<string, unknown>): boolean {
  let changed = false;
  for (const row of ['top', 'fixed', 'following'] as const) {
    if (typeof values[row] === 'boolean' && profile[row].enabled !== values[row]) {
      profile[row].enabled = values[row] as boolean;
      changed = true;
    }
  }
  if (typeof values.iconSize === 'number' && Number.isFinite(values.iconSize)) {
    const size = Math.min(28, Math.max(14, values.iconSize));
    if (profile.iconSize !== size) {
      profile.iconSize = size;
      changed = true;
    }
  }
  const layout = values.layout === 'full' || values.layout === 'left' || values.layout === 'center'
    ? values.layout
    : typeof values.centered === 'boolean' ? (values.centered ? 'center' : 'left') : null;
  if (layout && profile.layout !== layout) {
    profile.layout = layout;
    changed = true;
  }
  return changed;
}

/** The application preferences each built-in plugin owns: it may read and write these only. */
export const PLUGIN_PREFERENCE_KEYS: Readonly<Record<string, readonly string[]>> = {
  'velk.outline': ['outlinePosition', 'outlineTickLength', 'outlineHover', 'outlineCollapsed', 'outlineWrapTitles'],
  calendar: ['calendarWeekStart', 'calendarShowWeekNumbers', 'calendarShowLunar'],
};

/** Reading and writing the owned preferences on a preference record; `save` runs after a write. */
export function pluginPreferences(prefs: () => object, save: () => void): NonNullable<SdkHost['preferences']> {
  const owns = (pluginId: string, key: string) => PLUGIN_PREFERENCE_KEYS[pluginId]?.includes(key) === true;
  return {
    get: (pluginId, key) => (owns(pluginId, key) ? (prefs() as Record<string, unknown>)[key] : undefined),
    set: (pluginId, key, value) => {
      if (!owns(pluginId, key)) throw new Error(`插件不能修改偏好设置 ${key}`);
      (prefs() as Record<string, unknown>)[key] = value;
      save();
    },
  };
}

export function settingsHost({ app, win, doc }: HostScope): Pick<SdkHost, 'secrets' | 'settingsDialog' | 'preferences' | 'settingsWritten'> {
  return {
    secrets: pluginSecrets(),
    settingsDialog: (title, fields, values) => modalSettingsForm(doc, title, fields, values),
    preferences: pluginPreferences(() => app.prefs, () => app.savePrefs()),
    settingsWritten: (pluginId, values) => {
      if (pluginId !== 'velk.editing-toolbar') return;
      if (!applyToolbarSettings(app.platform.isPhone ? app.prefs.toolbarMobile : app.prefs.toolbar, values)) return;
      app.savePrefs();
      app.applyPreferences();
      (win as { __editingToolbarHooks?: { reload?: () => void } }).__editingToolbarHooks?.reload?.();
    },
  };
}
