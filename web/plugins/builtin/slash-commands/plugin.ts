// The built-in plugin `velk.slash-commands`: the slash menu of the editor answers while it is
// enabled. The menu itself is the editor's completion source, installed by the application; its
// trigger and entries are preferences.
import type { BuiltinPluginDefinition } from '../definition';

export const SLASH_COMMANDS_ID = 'velk.slash-commands';

export const slashCommandsPlugin: BuiltinPluginDefinition = {
  manifest: {
    id: SLASH_COMMANDS_ID,
    name: 'Slash commands',
    nameI18n: { zh: '斜杠指令', en: 'Slash commands' },
    version: '0.1.0',
    category: 'editing',
    permissions: ['settings'],
    defaultEnabled: false,
  },
  activate() {
    // Nothing to set up: the provider asks the host whether this plugin is enabled.
  },
};
