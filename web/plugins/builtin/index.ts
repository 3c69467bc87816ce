// The plugins that ship with the program, in their start order. The graph, fold, calendar and
// image-host code comes in chunks of its own, loaded side by side.
import type { BuiltinPluginDefinition } from './definition';
import { editingToolbarPlugin } from './editing-toolbar/plugin';
import { folderBrowserPlugin } from './folder-cards/plugin';
import { outlinePlugin } from './outline-rail/plugin';
import { slashCommandsPlugin } from './slash-commands/plugin';

export async function loadBuiltinPlugins(): Promise<BuiltinPluginDefinition[]> {
  const [graph, fold, calendar, imageHost] = await Promise.all([
    import('./graph/plugin'),
    import('./fold/plugin'),
    import('./calendar/plugin'),
    import('./image-host/plugin'),
  ]);
  return [
    graph.graphPlugin,
    outlinePlugin,
    editingToolbarPlugin,
    slashCommandsPlugin,
    folderBrowserPlugin,
    fold.foldPlugin,
    calendar.calendarPlugin,
    imageHost.imageHostPlugin,
  ];
}
