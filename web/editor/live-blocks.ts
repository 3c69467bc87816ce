// Installs the live editor's block layer (block engine, formulas, diagrams)
// into the editor core's slots. Heavy libraries load on first use only.

import { installBlockWidgets } from './blocks';
import { installMath } from './math';
import { installDiagrams } from './diagrams';
import { setDiagramEngine } from './diagrams/theme';

let installed = false;

/** Installs once; `diagramEngine` is the preference of that name (zeva unless mermaid). */
export function installLiveBlocks(options: { diagramEngine?: string } = {}): void {
  if (options.diagramEngine) setDiagramEngine(options.diagramEngine);
  if (installed) return;
  installed = true;
  const math = installMath();
  const diagrams = installDiagrams();
  installBlockWidgets(() => [math, diagrams]);
}
