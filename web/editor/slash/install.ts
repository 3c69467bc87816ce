// Puts the slash menu into the editor's completion, answering from the
// command registry and the preferences while its built-in plugin is on.

import { earlyBuiltinEnabled } from '../../prefs';
import type { EditorState } from '@codemirror/state';
import { shortcutLabel } from '../../i18n/texts';
import type { Preferences } from '../../prefs';
import { normalizeSlashTrigger } from '../../prefs';
import type { CommandRegistry } from '../../commands';
import { cursorOnTask } from '../commands/command-state';
import { COMPLETION_RANK, type EditorSlotSet } from '../core/extension-slots';
import { commandPinyin } from '../palette/commands';
import { slashEntries } from './entries';
import { slashCompletionSource, type SlashProvider } from './source';

export const SLASH_PLUGIN_ID = 'velk.slash-commands';
/** Whether a built-in plugin is switched on in the early copy of the state (off when absent or unreadable). */
export function builtinPluginEnabled(id: string, storage: Pick<Storage, 'getItem'> | null | undefined = globalThis.localStorage): boolean {
  return earlyBuiltinEnabled(id, false, storage);
}

export interface SlashHost {
  registry: CommandRegistry;
  prefs(): Pick<Preferences, 'slashTrigger' | 'slashCommands'>;
  outline(): boolean;
  apple?: boolean;
  enabled?(): boolean;
}

export function slashProvider(host: SlashHost): SlashProvider {
  const { registry } = host;
  const available = (id: string): { detail: string } | null => {
    const record = registry.get(id);
    if (record && record.visible?.() !== false && record.enabled?.() !== false) return { detail: record.key ? shortcutLabel(record.key, host.apple) : '' };
    const plugin = registry.pluginCommands().find((command) => command.id === id && command.callback);
    return plugin ? { detail: plugin.hotkey ? shortcutLabel(plugin.hotkey, host.apple) : '' } : null;
  };
  return {
    enabled: () => host.enabled?.() ?? builtinPluginEnabled(SLASH_PLUGIN_ID),
    trigger: () => normalizeSlashTrigger(host.prefs().slashTrigger),
    entries: (state: EditorState) => slashEntries({
      bindings: host.prefs().slashCommands,
      onTask: cursorOnTask(state),
      outline: host.outline(),
      available,
      title: (id) => registry.title(id),
    }),
    run: (id) => registry.run(id),
    pinyin: commandPinyin,
  };
}

/** Puts the slash source ahead of the other completion sources of `slots` (editors built afterwards use it). */
export function installSlashMenu(slots: EditorSlotSet, host: SlashHost): SlashProvider {
  const provider = slashProvider(host);
  const source = slashCompletionSource(provider);
  slots.addCompletionSources('slash', COMPLETION_RANK.slash, () => [source]);
  return provider;
}
