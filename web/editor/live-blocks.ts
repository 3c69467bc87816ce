// Installs the live editor's block layer (block engine, formulas, diagrams)
// into the editor core's slots. Heavy libraries load on first use only.

import type { Extension } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { installBlockWidgets } from './blocks';
import type { EditorSlotSet } from './core/extension-slots';
import { blockField } from './blocks/engine';
import { installMath } from './math';
import { installDiagrams } from './diagrams';
import { installTables } from './tables';
import { installProperties } from './properties';
import { setDiagramEngine } from './diagrams/theme';

/** The renderers of formulas and diagrams, installed once per page. */
let renderers: { math: Extension; diagrams: Extension } | null = null;

/**
 * Puts the block layer into `slots` (the renderers behind it install once);
 * `diagramEngine` is the preference of that name (zeva unless mermaid).
 */
export function installLiveBlocks(slots: EditorSlotSet, options: { diagramEngine?: string } = {}): void {
  if (options.diagramEngine) setDiagramEngine(options.diagramEngine);
  if (!renderers) {
    renderers = { math: installMath(), diagrams: installDiagrams() };
    installTables();
    installProperties();
    exposeToDebugHook();
  }
  const { math, diagrams } = renderers;
  installBlockWidgets(slots, () => [math, diagrams]);
}

interface DebugHost {
  velkApp?: { debug?: Record<string, unknown> };
}

/**
 * Offers the render layer to the application's debug hook (in-app benchmarks
 * and tests): the program's render functions and the bare libraries behind
 * them. No hook, no exposure.
 */
function exposeToDebugHook(win: DebugHost = globalThis as unknown as DebugHost): void {
  const debug = win.velkApp?.debug;
  if (!debug || typeof debug !== 'object') return;
  debug.blocks = {
    renderFormula: (tex: string, display: boolean) => import('./math/render').then((m) => m.renderFormula(tex, display)),
    clearFormulaCache: () => import('./math/render').then((m) => m.formulaCache.clear()),
    renderDiagram: (kind: string, source: string) => import('./diagrams/render')
      .then((m) => m.renderDiagramMarkup(kind as 'mermaid', source)),
    clearDiagramCache: () => import('./diagrams/render').then((m) => m.diagramCache.clear()),
    setDiagramEngine: (engine: string) => import('./diagrams/theme').then((m) => m.setDiagramEngine(engine)),
    /** The positions the view's block set covers: how many decorations and the first and last position. */
    blockSpan: (view: EditorView) => {
      const set = view.state.field(blockField, false)?.decorations;
      let count = 0, from = -1, to = -1;
      set?.between(0, view.state.doc.length, (f, t) => {
        if (from < 0) from = f;
        to = Math.max(to, t);
        count++;
      });
      return { count, from, to };
    },
    bare: {
      mathjax: (tex: string, display: boolean) => import('./math/engine').then((m) => m.texToSvg(tex, display)),
      zeva: (source: string) => import('beautiful-mermaid').then((m) => m.renderMermaidSVG(source, { transparent: true })),
      mermaid: async (source: string, id: string) => {
        const mermaid = (await import('mermaid')).default;
        mermaid.initialize({ startOnLoad: false, securityLevel: 'strict' });
        return (await mermaid.render(id, source)).svg;
      },
    },
  };
}
