// What the application lends its built-in plugins beside the plugin context: the tree's file-type
// filter for the graphs, saving a preference for the calendar's header menu, and the folder
// browser over the application's workspaces. The application provides them once at start-up,
// before the first built-in plugin starts; plugins started without them run with their defaults.
import type { CalendarExtras } from './calendar/plugin';
import type { FolderBrowserGlue } from './folder-cards/plugin';
import type { GraphExtras } from './graph/plugin';

export interface BuiltinExtras {
  graph?: GraphExtras;
  calendar?: CalendarExtras;
  folderBrowser?: FolderBrowserGlue;
}

let provided: BuiltinExtras = {};

/** Hands the built-in plugins the application's extras; the answer takes them back. */
export function provideBuiltinExtras(extras: BuiltinExtras): () => void {
  provided = extras;
  return () => {
    if (provided === extras) provided = {};
  };
}

export function builtinExtras(): BuiltinExtras {
  return provided;
}
