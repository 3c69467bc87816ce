// The settings pages of our own built-in plugins, as the Plugins page shows them: the editing
// toolbar's and the slash commands'.
import { pairText, uiText } from '../../i18n/texts';
import { BUILTIN_SLASH } from '../../editor';
import { EDITING_TOOLBAR_PLUGIN } from '../../editor';
import { SLASH_PLUGIN_ID } from '../../editor';
import type { PickableCommand } from '../../prefs';
import { SlashSettingsPage } from '../../prefs';
import { ToolbarSettingsPage } from '../../prefs';
import { isUnboundAction } from '../../commands';
import type { VelkApp } from '../../shell/app';
import type { OwnSettingsBodies } from './plugin-settings';

function storageOf(win: Window): Storage | null {
  try {
    return win.localStorage;
  } catch {
    return null;
  }
}

/** Visible core commands and plugin commands, titled in the interface language. */
export function pickableCommands(app: VelkApp): PickableCommand[] {
  const key = (k: string | undefined) => (k ? { key: app.shortcutLabel(k) } : {});
  const core = [...app.commands.values()]
    .filter((r) => !isUnboundAction(r.run) && r.visible?.() !== false)
    .map((r) => ({ id: r.id, title: uiText(r.id, r.label), ...key(r.key) }));
  const plugins = app.pluginCommands().map((c) => ({ id: c.id, title: c.name, ...key(typeof c.hotkey === 'string' ? c.hotkey : undefined) }));
  return [...core, ...plugins];
}

export function ownSettingsBodies(app: VelkApp, savePrefs: () => void, win: Window = window): OwnSettingsBodies {
  return {
    [EDITING_TOOLBAR_PLUGIN]: (doc) => new ToolbarSettingsPage({
      document: doc, prefs: app.prefs, phone: app.platform.isPhone, storage: storageOf(win), savePrefs,
      reloadToolbars: () => app.reloadToolbars(),
      commands: () => pickableCommands(app),
      title: (id) => pickableCommands(app).find((c) => c.id === id)?.title ?? id,
      announce: (name, detail) => win.dispatchEvent(new CustomEvent(name, { detail })),
    }).root,
    [SLASH_PLUGIN_ID]: (doc) => new SlashSettingsPage({
      document: doc, prefs: app.prefs, savePrefs,
      commands: () => pickableCommands(app),
      builtins: () => BUILTIN_SLASH.map((e) => ({
        trigger: e.trigger,
        title: e.label ? pairText(e.label) : uiText(e.command, app.commands.get(e.command)?.label ?? e.command),
      })),
      builtinTrigger: (id) => BUILTIN_SLASH.find((e) => e.command === id)?.trigger,
      toast: (message, options) => void app.toast(message, options),
    }).root,
  };
}
