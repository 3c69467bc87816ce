// The built-in plugin `velk.editing-toolbar`: the editing toolbar shows while it is enabled (the
// application's toolbar host follows the plugin host, and reloads on every switch). The plugin
// adds the commands that flip the top and following rows.
import { pairText } from '../../../i18n/texts';
import type { CommandSpec, Disposer } from '../context';
import type { BuiltinPluginDefinition } from '../definition';

export const EDITING_TOOLBAR_ID = 'velk.editing-toolbar';

/** The hooks the application publishes for this plugin. */
export interface EditingToolbarHooks {
  toggleTop?(): void;
  toggleFollowing?(): void;
}

export interface EditingToolbarContext {
  ui: { command(spec: CommandSpec): Disposer };
}

const hooks = (): EditingToolbarHooks | undefined => (globalThis as { __editingToolbarHooks?: EditingToolbarHooks }).__editingToolbarHooks;

export const editingToolbarPlugin: BuiltinPluginDefinition = {
  manifest: {
    id: EDITING_TOOLBAR_ID,
    name: 'Editing toolbar',
    nameI18n: { zh: '编辑工具栏', en: 'Editing toolbar' },
    version: '0.1.0',
    category: 'editing',
    permissions: ['workspace', 'settings'],
    defaultEnabled: true,
  },
  activate(ctx: EditingToolbarContext) {
    ctx.ui.command({ id: 'toggle-top', name: pairText('显示/隐藏顶部工具栏', 'Toggle top toolbar'), run: () => hooks()?.toggleTop?.() });
    ctx.ui.command({ id: 'toggle-following', name: pairText('显示/隐藏跟随工具栏', 'Toggle following toolbar'), run: () => hooks()?.toggleFollowing?.() });
  },
};
