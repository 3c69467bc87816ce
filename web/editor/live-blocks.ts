// Installs the live editor's block layer (block engine, formulas, diagrams)
// into the editor core's slots. Heavy libraries load on first use only.

import { installBlockWidgets } from './blocks';
import { installMath } from './math';
import { installDiagrams } from './diagrams';

let installed = false;

export function installLiveBlocks(): void {
  if (installed) return;
  installed = true;
  const math = installMath();
  const diagrams = installDiagrams();
  installBlockWidgets(() => [math, diagrams]);
}
