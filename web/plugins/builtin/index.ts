// The plugins that ship with the program.

import type { BuiltinPlugin } from './context';
import { foldPlugin } from './fold/plugin';
import { outlinePlugin } from './outline-rail/plugin';

export const BUILTIN_PLUGINS: readonly BuiltinPlugin[] = [outlinePlugin, foldPlugin];
