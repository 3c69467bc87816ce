// Diagram rendering for the page: one request at a time, a cache of
// sanitised SVG per kind and source, engine `zeva` (themed by the `--zeva-*`
// variables, with mermaid for the kinds it does not draw) or `mermaid`.

import DOMPurify from 'dompurify';
import { pairText } from '../../i18n/texts';
import type { DiagramKind } from '../../markdown/syntax';
import { flowToMermaid, hideActionLinks, restoreActionLinks, sequenceToMermaid } from './convert';
import { diagramSettings, onDiagramSettingsChange } from './theme';
import { SerialQueue, typingQuiet } from '../math/render';

type ZevaModule = typeof import('beautiful-mermaid');
type MermaidModule = typeof import('mermaid');


/** Module loaders; tests replace them. A failed import is retried on the next request. */
export const diagramModules = {
  zeva: (): Promise<ZevaModule> => import('beautiful-mermaid'),
  mermaid: (): Promise<MermaidModule> => import('mermaid'),
};

const imported = new Map<unknown, Promise<unknown>>();

/** Imports a module once per loader; a failed import is forgotten so the next request tries again. */
function importOnce<T>(loader: () => Promise<T>): Promise<T> {
  let promise = imported.get(loader) as Promise<T> | undefined;
  if (!promise) {
    promise = loader().catch((error: unknown) => {
      imported.delete(loader);
      throw error;
    });
    imported.set(loader, promise);
  }
  return promise;
}

const loadZeva = () => importOnce(diagramModules.zeva);
const loadMermaid = () => importOnce(diagramModules.mermaid);

export const diagramCacheLimit = 300;
export const diagramCache = new Map<string, string>();
onDiagramSettingsChange(() => diagramCache.clear());

export function diagramKey(kind: DiagramKind, source: string): string {
  return `${kind}\n${source}`;
}

/** The Mermaid source for a diagram kind. */
export function mermaidSource(kind: DiagramKind, source: string): string {
  if (kind === 'flow') return flowToMermaid(source);
  if (kind === 'sequence') return sequenceToMermaid(source);
  return source;
}

const zevaKinds = /^(?:flowchart|graph|stateDiagram(?:-v2)?|sequenceDiagram|classDiagram|erDiagram|xychart(?:-beta)?)\b/;

/** Whether the zeva engine draws this Mermaid source itself. */
export function zevaDraws(source: string): boolean {
  const lines = source.split('\n');
  let i = 0;
  const skip = () => { while (i < lines.length && (!lines[i].trim() || lines[i].trim().startsWith('%%'))) i++; };
  skip();
  if (lines[i]?.trim() === '---') {
    i++;
    while (i < lines.length && lines[i].trim() !== '---') i++;
    i++;
    skip();
  }
  return zevaKinds.test(lines[i]?.trim() ?? '');
}

const zevaColors = {
  bg: 'var(--zeva-bg, #ffffff)', fg: 'var(--zeva-fg, #1f1f1f)', line: 'var(--zeva-line, #1f1f1f)',
  accent: 'var(--zeva-accent, #5b7bd5)', muted: 'var(--zeva-muted, #6e6e6e)', surface: 'var(--zeva-surface, #f3f3f3)',
  border: 'var(--zeva-border, #8a8a8a)',
};

let renderCounter = 0;

function removeLeftovers(): void {
  for (const node of document.querySelectorAll('[id^="dvelk-diagram-"]')) node.remove();
}

async function drawWithMermaid(source: string): Promise<string> {
  const mermaid = (await loadMermaid()).default;
  mermaid.initialize({
    startOnLoad: false, securityLevel: 'strict', theme: diagramSettings.appearance === 'dark' ? 'dark' : 'default',
    flowchart: { htmlLabels: false },
  });
  const id = `velk-diagram-${++renderCounter}`;
  try {
    const { svg } = await mermaid.render(id, source);
    return svg;
  } finally {
    removeLeftovers();
  }
}

async function drawWithZeva(source: string): Promise<string> {
  if (!zevaDraws(source)) return drawWithMermaid(source);
  const zeva = await loadZeva();
  return zeva.renderMermaidSVG(source, { ...zevaColors, font: 'Inter', transparent: true });
}

/** The sanitised content of a fragment made from `<div>markup</div>`. */
function unwrapFragment(fragment: DocumentFragment): HTMLElement {
  const wrapper = document.createElement('div');
  wrapper.append(fragment);
  const only = wrapper.firstElementChild;
  return wrapper.children.length === 1 && only instanceof HTMLElement && only.tagName === 'DIV' ? only : wrapper;
}

function decodeEntities(text: string): string {
  return text.replace(/&(amp|lt|gt|quot|#39);/g, (_m, name: string) => ({ amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'" })[name] ?? '');
}

/** Style sheet text of a drawn diagram without remote loads, with the theme's fonts. */
export function cleanDiagramCss(css: string): string {
  return decodeEntities(css)
    .replace(/@import\s+(?:url\([^)]*\)|"[^"]*"|'[^']*')[^;]*;?/gi, '')
    .replace(/url\(\s*(['"]?)(?!#)[^)]*\1\s*\)/gi, 'none')
    .replace(/<\/?[a-z]/gi, '')
    .replace(/font-family:\s*'JetBrains Mono'[^;}]*/g, "font-family: var(--zeva-font-mono, 'JetBrains Mono', monospace)")
    .replace(/font-family:\s*'Inter'[^;}]*/g, 'font-family: var(--zeva-font, Inter, system-ui, sans-serif)');
}

/**
 * Sanitised markup: SVG profiles plus `foreignObject`. Style sheets are taken
 * out before sanitising and put back cleaned (no imports, no remote URLs).
 */
export function sanitizeDiagram(markup: string, actions: readonly string[]): string {
  const sheets: string[] = [];
  const stripped = markup.replace(/<style\b[^>]*>([\s\S]*?)<\/style>/gi, (_m, css: string) => {
    sheets.push(cleanDiagramCss(css));
    return '';
  });
  const fragment = DOMPurify.sanitize(`<div>${stripped}</div>`, {
    USE_PROFILES: { svg: true, svgFilters: true, html: true },
    ADD_TAGS: ['foreignObject'],
    FORBID_TAGS: ['style'],
    RETURN_DOM_FRAGMENT: true,
  }) as DocumentFragment;
  const holder = unwrapFragment(fragment);
  const svg = holder.querySelector('svg');
  if (svg) {
    for (const css of sheets.reverse()) {
      const style = document.createElementNS('http://www.w3.org/2000/svg', 'style');
      style.textContent = css;
      svg.insertBefore(style, svg.firstChild);
    }
  }
  restoreActionLinks(holder, actions);
  return holder.innerHTML.replace(/xlink:href=/g, 'href=');
}

const queue = new SerialQueue();

/**
 * Diagram sources longer than this are shown as source under a notice: the engines lay a
 * diagram out in one run on the page's thread, which for a source this long stalls the page
 * for seconds.
 */
export const MAX_DIAGRAM_CHARS = 20_000;

/** Refuses a diagram over the size bound. */
export class DiagramTooLargeError extends Error {
  constructor() {
    super(pairText(`图表过大（超过 ${MAX_DIAGRAM_CHARS} 个字符），显示源码`, `Diagram too large to render (over ${MAX_DIAGRAM_CHARS} characters); its source is shown`));
    this.name = 'DiagramTooLargeError';
  }
}

/** Whether a diagram source is over the size bound. */
export function diagramTooLarge(source: string): boolean {
  return source.length > MAX_DIAGRAM_CHARS;
}

/** A diagram as sanitised SVG markup (cached per kind and source), drawn in a pause of typing. */
export function renderDiagramMarkup(kind: DiagramKind, source: string): Promise<string> {
  if (diagramTooLarge(source)) return Promise.reject(new DiagramTooLargeError());
  const key = diagramKey(kind, source);
  const hit = diagramCache.get(key);
  if (hit !== undefined) return Promise.resolve(hit);
  const generation = diagramSettings.generation;
  return queue.run(async () => {
    const again = diagramCache.get(key);
    if (again !== undefined) return again;
    await typingQuiet();
    const waited = diagramCache.get(key);
    if (waited !== undefined) return waited;
    const { source: hidden, actions } = hideActionLinks(mermaidSource(kind, source));
    let raw: string;
    try {
      raw = diagramSettings.engine === 'mermaid' ? await drawWithMermaid(hidden) : await drawWithZeva(hidden);
    } catch (error) {
      removeLeftovers();
      throw error;
    }
    const markup = sanitizeDiagram(raw, actions);
    if (generation === diagramSettings.generation) {
      if (diagramCache.size > diagramCacheLimit) diagramCache.clear();
      diagramCache.set(key, markup);
    }
    return markup;
  });
}

const importFailureRe = /Failed to fetch dynamically imported module|Importing a module script failed|error loading dynamically imported module|Loading chunk .* failed/i;

/** The text a failed diagram shows. */
export function diagramErrorText(error: unknown): string {
  const message = error instanceof Error ? error.message : String(error);
  if (importFailureRe.test(message)) {
    return pairText('页面资源已更新，刷新后才能渲染图表', 'Page assets were updated — reload to render the diagram.');
  }
  return pairText('图表错误：', 'Diagram error: ') + (message.split('\n')[0] ?? '');
}

/** The diagram's source under a notice saying why it is not drawn. */
function showTooLarge(element: HTMLElement, source: string): void {
  const error = new DiagramTooLargeError();
  const notice = document.createElement('div');
  notice.className = 'md-diagram-notice';
  notice.textContent = error.message;
  const text = document.createElement('pre');
  text.className = 'md-diagram-source-text';
  text.textContent = source;
  element.replaceChildren(notice, text);
  element.classList.remove('md-diagram-pending', 'md-diagram-error');
  element.classList.add('md-diagram-too-large');
}

/**
 * Draws a diagram into `element` (`md-diagram-pending` while rendering, `md-diagram-error` on
 * failure); a source over the size bound shows at once as text under a notice (`md-diagram-too-large`).
 */
export function renderDiagram(element: HTMLElement, kind: DiagramKind, source: string, onDone?: () => void): Promise<void> {
  if (diagramTooLarge(source)) {
    showTooLarge(element, source);
    onDone?.();
    return Promise.resolve();
  }
  const hit = diagramCache.get(diagramKey(kind, source));
  if (hit !== undefined) {
    element.innerHTML = hit;
    element.classList.remove('md-diagram-pending', 'md-diagram-error');
    onDone?.();
    return Promise.resolve();
  }
  element.classList.add('md-diagram-pending');
  return renderDiagramMarkup(kind, source).then((markup) => {
    element.innerHTML = markup;
    element.classList.remove('md-diagram-error');
  }, (error: unknown) => {
    element.classList.add('md-diagram-error');
    element.textContent = diagramErrorText(error);
  }).finally(() => {
    element.classList.remove('md-diagram-pending');
    onDone?.();
  });
}

/** Draws every `[data-diagram]` element under root (source from `data-source`, URL-encoded). */
export async function renderAllDiagrams(root: ParentNode): Promise<void> {
  const jobs: Promise<void>[] = [];
  for (const element of root.querySelectorAll<HTMLElement>('[data-diagram]')) {
    let source = '';
    try {
      source = decodeURIComponent(element.dataset.source ?? '');
    } catch {
      source = element.dataset.source ?? '';
    }
    jobs.push(renderDiagram(element, (element.dataset.diagram || 'mermaid') as DiagramKind, source));
  }
  await Promise.all(jobs);
}
