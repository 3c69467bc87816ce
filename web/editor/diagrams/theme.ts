// Diagram theme variables: read from the themes, written into SVG copies for
// output and print, with a fixed print palette where none can be read.

export const ZEVA_VARS = ['--zeva-bg', '--zeva-fg', '--zeva-line', '--zeva-muted', '--zeva-surface', '--zeva-surface-alt',
  '--zeva-border', '--zeva-accent', '--zeva-error', '--zeva-critical', '--zeva-radius', '--zeva-font', '--zeva-font-mono',
  '--zeva-series-1', '--zeva-series-2', '--zeva-series-3', '--zeva-series-4', '--zeva-series-5', '--zeva-series-6',
  '--zeva-series-7', '--zeva-series-8'] as const;

export const ZEVA_PRINT_PALETTE: Readonly<Record<(typeof ZEVA_VARS)[number], string>> = {
  '--zeva-bg': '#ffffff', '--zeva-fg': '#1f1f1f', '--zeva-line': '#1f1f1f', '--zeva-muted': '#6e6e6e',
  '--zeva-surface': '#f3f3f3', '--zeva-surface-alt': '#e6e6e6', '--zeva-border': '#8a8a8a', '--zeva-accent': '#5b7bd5',
  '--zeva-error': '#e45756', '--zeva-critical': '#e45756', '--zeva-radius': '4px',
  '--zeva-font': '"PingFang SC","Hiragino Sans GB","Microsoft YaHei","Noto Sans CJK SC",sans-serif',
  '--zeva-font-mono': '"SF Mono","Fira Code",Menlo,Consolas,monospace',
  '--zeva-series-1': '#7b6cd9', '--zeva-series-2': '#4d8ff0', '--zeva-series-3': '#33b6a8', '--zeva-series-4': '#67b168',
  '--zeva-series-5': '#d9a53a', '--zeva-series-6': '#e0705e', '--zeva-series-7': '#c66fbe', '--zeva-series-8': '#8a919f',
};

export type DiagramAppearance = 'light' | 'dark';
export type DiagramEngine = 'zeva' | 'mermaid';

/** Page-wide diagram settings; every change bumps the generation so that all diagrams re-render. */
export const diagramSettings = { appearance: 'light' as DiagramAppearance, engine: 'zeva' as DiagramEngine, generation: 0 };

const changeListeners = new Set<() => void>();

export function onDiagramSettingsChange(listener: () => void): () => void {
  changeListeners.add(listener);
  return () => changeListeners.delete(listener);
}

function changed(): void {
  diagramSettings.generation++;
  for (const listener of changeListeners) listener();
}

export function setDiagramAppearance(appearance: DiagramAppearance): boolean {
  if (diagramSettings.appearance === appearance) return false;
  diagramSettings.appearance = appearance;
  changed();
  return true;
}

/** Switches the engine; answers true when it changed. */
export function setDiagramEngine(engine: string): boolean {
  const next: DiagramEngine = engine === 'mermaid' ? 'mermaid' : 'zeva';
  if (diagramSettings.engine === next) return false;
  diagramSettings.engine = next;
  changed();
  return true;
}

/** The theme variables as set on an element, or null when none is set. */
export function readThemeVars(element: Element | null): Record<string, string> | null {
  if (!element || typeof getComputedStyle !== 'function') return null;
  const style = getComputedStyle(element);
  const out: Record<string, string> = {};
  let any = false;
  for (const name of ZEVA_VARS) {
    const value = style.getPropertyValue(name).trim();
    if (value) { out[name] = value; any = true; }
  }
  return any ? out : null;
}

function withVariables(svg: SVGSVGElement, vars: Record<string, string>): SVGSVGElement {
  const copy = svg.cloneNode(true) as SVGSVGElement;
  copy.setAttribute('xmlns', 'http://www.w3.org/2000/svg');
  const style = document.createElementNS('http://www.w3.org/2000/svg', 'style');
  style.textContent = `svg{${Object.entries(vars).map(([k, v]) => `${k}:${v}`).join(';')}}`;
  copy.insertBefore(style, copy.firstChild);
  return copy;
}

function probeVars(): Record<string, string> | null {
  const probe = document.createElement('div');
  probe.className = 'md-diagram';
  probe.hidden = true;
  document.body.append(probe);
  try {
    return readThemeVars(probe);
  } finally {
    probe.remove();
  }
}

/** A copy of the SVG with the variables of its container (or the print palette) written in. */
export function inlineCurrentDiagramTheme(svg: SVGSVGElement): SVGSVGElement {
  const vars = readThemeVars(svg.closest('.md-diagram') ?? svg.parentElement) ?? probeVars() ?? { ...ZEVA_PRINT_PALETTE };
  return withVariables(svg, vars);
}

/** A copy for print: the container's variables, a probe's, or the print palette (always in dark appearance). */
export function printDiagramSvg(svg: SVGSVGElement): SVGSVGElement {
  if (diagramSettings.appearance === 'dark') return withVariables(svg, { ...ZEVA_PRINT_PALETTE });
  return inlineCurrentDiagramTheme(svg);
}
