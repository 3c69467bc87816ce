// The whole Lucide icon set, loaded only where the user may pick any icon (the toolbar
// settings) or a toolbar shows an icon picked there.
import type { IconNode } from 'lucide';
// @ts-expect-error the package's per-icon build ships no type declarations
import * as all from 'lucide/dist/esm/iconsAndAliases.mjs';

export const lucideIcons = all as unknown as Record<string, IconNode>;
