// The plugins that ship with the program.

import type { BuiltinPlugin } from './context';
import { foldPlugin } from './fold/plugin';

export const BUILTIN_PLUGINS: readonly BuiltinPlugin[] = [foldPlugin];
