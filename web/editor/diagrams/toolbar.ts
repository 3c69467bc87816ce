// The diagram toolbar (source, zoom, download, fullscreen), the full-screen
// viewer and SVG/PNG output of diagrams.

import { pairText } from '../../i18n/texts';
import { holdDialog } from '../../ui/modal';
import { saveDiagramFile } from './save';
import { inlineCurrentDiagramTheme } from './theme';
import { copyText } from '../../platform/copy-text';

interface Zoom {
  zoomBy(factor: number): void;
  reset(): void;
  destroy(): void;
}

const zoomStates = new WeakMap<HTMLElement, Promise<Zoom | null>>();

function isScaled(container: Element): boolean {
  return !!container.closest('.velk-plantuml, .velk-drawio') || !!container.querySelector('.velk-plantuml, .velk-drawio');
}

/** The size of an SVG: its view box, else its width and height attributes, else 800 × 600. */
export function svgSize(svg: SVGSVGElement): { width: number; height: number } {
  const box = (svg.getAttribute('viewBox') ?? '').split(/[\s,]+/).map(Number);
  if (box.length === 4 && box[2] > 0 && box[3] > 0) return { width: box[2], height: box[3] };
  const width = parseFloat(svg.getAttribute('width') ?? '');
  const height = parseFloat(svg.getAttribute('height') ?? '');
  if (width > 0 && height > 0) return { width, height };
  return { width: 800, height: 600 };
}

/** A plain scaler for plantuml and drawio diagrams: the SVG's pixel size is its view box size times the scale. */
function simpleScaler(body: HTMLElement, initial = 1): Zoom {
  let scale = initial;
  const apply = () => {
    for (const svg of body.querySelectorAll('svg')) {
      const size = svgSize(svg);
      svg.setAttribute('width', String(size.width * scale));
      svg.setAttribute('height', String(size.height * scale));
    }
  };
  apply();
  return {
    zoomBy(factor) { scale = Math.min(8, Math.max(0.2, scale * factor)); apply(); },
    reset() { scale = initial; apply(); },
    destroy() { /* nothing held */ },
  };
}

async function engineZoom(body: HTMLElement): Promise<Zoom | null> {
  const svg = body.querySelector('svg');
  if (!svg) return null;
  const size = svgSize(svg);
  svg.setAttribute('width', String(size.width));
  svg.setAttribute('height', String(size.height));
  const svgPanZoom = (await import('svg-pan-zoom')).default as unknown as (svg: SVGElement, options: object) => Zoom;
  return svgPanZoom(svg, { zoomEnabled: true, controlIconsEnabled: false, maxZoom: 8, minZoom: 0.2, fit: false, center: false });
}

function zoomFor(container: HTMLElement): Promise<Zoom | null> {
  let state = zoomStates.get(container);
  if (!state) {
    const body = container.querySelector<HTMLElement>('.md-diagram-body') ?? container;
    state = isScaled(container) ? Promise.resolve(simpleScaler(body)) : engineZoom(body).catch(() => null);
    zoomStates.set(container, state);
  }
  return state;
}

/** Drops a container's zoom state (when its diagram is redrawn or removed). */
export function disposeZoom(container: HTMLElement): void {
  const state = zoomStates.get(container);
  zoomStates.delete(container);
  void state?.then((zoom) => zoom?.destroy());
}

let downloadCounter = 0;

/** An SVG copy for output: namespace, view-box size and the container's theme variables. */
export function diagramSvgForOutput(svg: SVGSVGElement): { markup: string; width: number; height: number } {
  const copy = inlineCurrentDiagramTheme(svg);
  const size = svgSize(svg);
  copy.setAttribute('width', String(size.width));
  copy.setAttribute('height', String(size.height));
  // The root style carries the diagram's colour variables; only sizing is dropped.
  copy.style.removeProperty('max-width');
  copy.style.removeProperty('width');
  copy.style.removeProperty('height');
  return { markup: new XMLSerializer().serializeToString(copy), ...size };
}

/** The last saved file (or the failure), for the page's notices and tests. */
export const lastDiagramSave: { path: string | null; error: string | null } = { path: null, error: null };

function save(blob: Blob, name: string): Promise<void> {
  return saveDiagramFile(blob, name).then((path) => {
    lastDiagramSave.path = path;
    lastDiagramSave.error = null;
  }, (error: unknown) => {
    lastDiagramSave.error = error instanceof Error ? error.message : String(error);
    console.error('[diagram] save failed', error);
  });
}

export function downloadSvg(svg: SVGSVGElement): Promise<void> {
  return save(new Blob([diagramSvgForOutput(svg).markup], { type: 'image/svg+xml' }), `diagram-${++downloadCounter}.svg`);
}

export async function diagramPng(svg: SVGSVGElement): Promise<Blob> {
  const { markup, width, height } = diagramSvgForOutput(svg);
  const image = new Image();
  const url = URL.createObjectURL(new Blob([markup], { type: 'image/svg+xml' }));
  try {
    await new Promise<void>((resolve, reject) => {
      image.onload = () => resolve();
      image.onerror = () => reject(new Error('The diagram could not be drawn as an image'));
      image.src = url;
    });
    const canvas = document.createElement('canvas');
    canvas.width = Math.ceil(width * 2);
    canvas.height = Math.ceil(height * 2);
    const context = canvas.getContext('2d');
    if (!context) throw new Error('No drawing surface');
    context.scale(2, 2);
    context.drawImage(image, 0, 0, width, height);
    return await new Promise<Blob>((resolve, reject) => canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('No image'))), 'image/png'));
  } finally {
    URL.revokeObjectURL(url);
  }
}

export async function downloadPng(svg: SVGSVGElement): Promise<void> {
  const name = `diagram-${++downloadCounter}.png`;
  try {
    await save(await diagramPng(svg), name);
  } catch (error) {
    lastDiagramSave.error = error instanceof Error ? error.message : String(error);
  }
}

/** Copies the diagram: the PNG where the clipboard takes images, else the SVG text. */
export async function copyDiagram(svg: SVGSVGElement): Promise<void> {
  try {
    const ClipboardItemCtor = (globalThis as { ClipboardItem?: new (items: Record<string, Blob>) => unknown }).ClipboardItem;
    if (!ClipboardItemCtor || !navigator.clipboard?.write) throw new Error('no image clipboard');
    await navigator.clipboard.write([new ClipboardItemCtor({ 'image/png': await diagramPng(svg) }) as ClipboardItem]);
  } catch {
    await copyText(diagramSvgForOutput(svg).markup);
  }
}

function actionButton(cls: string, label: string, run: () => void): HTMLButtonElement {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = cls;
  button.title = label;
  button.setAttribute('aria-label', label);
  button.textContent = label;
  button.addEventListener('mousedown', (event) => { event.preventDefault(); event.stopPropagation(); });
  button.addEventListener('click', (event) => { event.preventDefault(); event.stopPropagation(); run(); });
  return button;
}

/** Adds the toolbar to a diagram container once; `source` reveals the block's source. */
export function attachDiagramToolbar(container: HTMLElement, source?: () => void): HTMLElement {
  const existing = container.querySelector<HTMLElement>(':scope > .md-diagram-toolbar');
  if (existing) return existing;
  const bar = document.createElement('div');
  bar.className = 'md-diagram-toolbar';
  if (source) bar.append(actionButton('md-diagram-source', pairText('源码', 'Source'), source));
  const svg = () => container.querySelector<SVGSVGElement>('.md-diagram-body svg, svg');
  bar.append(
    actionButton('md-diagram-action', pairText('缩小', 'Zoom out'), () => void zoomFor(container).then((z) => z?.zoomBy(1 / 1.25))),
    actionButton('md-diagram-action', pairText('放大', 'Zoom in'), () => void zoomFor(container).then((z) => z?.zoomBy(1.25))),
    actionButton('md-diagram-action', pairText('重置缩放', 'Reset zoom'), () => void zoomFor(container).then((z) => z?.reset())),
    actionButton('md-diagram-action', pairText('下载 SVG', 'Download SVG'), () => { const s = svg(); if (s) void downloadSvg(s); }),
    actionButton('md-diagram-action', pairText('全屏', 'Fullscreen'), () => openDiagramViewer(container)),
  );
  container.append(bar);
  return bar;
}

/** Opens the full-screen viewer with copies of the container's SVGs. */
export function openDiagramViewer(container: HTMLElement): void {
  const viewer = document.createElement('div');
  viewer.className = 'md-diagram-viewer';
  viewer.setAttribute('role', 'dialog');
  viewer.setAttribute('aria-modal', 'true');
  viewer.setAttribute('aria-label', pairText('图表查看器', 'Diagram viewer'));
  viewer.tabIndex = -1;
  const stage = document.createElement('div');
  stage.className = 'md-diagram-viewer-stage';
  const canvas = document.createElement('div');
  canvas.className = 'md-diagram md-diagram-viewer-canvas';
  const special = container.closest('.velk-plantuml') ? 'velk-plantuml' : container.closest('.velk-drawio') ? 'velk-drawio'
    : container.querySelector('.velk-plantuml') ? 'velk-plantuml' : container.querySelector('.velk-drawio') ? 'velk-drawio' : '';
  if (special) canvas.classList.add(special);
  for (const svg of container.querySelectorAll<SVGSVGElement>('svg')) {
    if (svg.parentElement?.closest('svg')) continue;
    const copy = svg.cloneNode(true) as SVGSVGElement;
    if (copy.getAttribute('preserveAspectRatio') === 'none') copy.setAttribute('preserveAspectRatio', 'xMidYMid meet');
    if (!copy.getAttribute('viewBox')) {
      const rect = svg.getBoundingClientRect();
      copy.setAttribute('viewBox', `0 0 ${Math.max(1, rect.width)} ${Math.max(1, rect.height)}`);
    }
    copy.style.removeProperty('max-width');
    canvas.append(copy);
  }
  stage.append(canvas);
  let zoom: Promise<Zoom | null>;
  if (special) {
    const first = canvas.querySelector('svg');
    const size = first ? svgSize(first) : { width: 1, height: 1 };
    const fit = Math.min(1, (window.innerWidth - 40) / size.width, (window.innerHeight - 40) / size.height);
    zoom = Promise.resolve(simpleScaler(canvas, Math.max(0.2, fit)));
  } else {
    zoom = Promise.resolve(null);
  }
  const actions = document.createElement('div');
  actions.className = 'md-diagram-viewer-actions';
  const firstSvg = () => canvas.querySelector<SVGSVGElement>('svg');
  const close = () => {
    viewer.remove();
    document.body.classList.remove('md-diagram-viewer-open');
    void zoom.then((z) => z?.destroy());
    release();
  };
  actions.append(
    actionButton('md-diagram-action', pairText('缩小', 'Zoom out'), () => void zoom.then((z) => z?.zoomBy(1 / 1.25))),
    actionButton('md-diagram-action', pairText('放大', 'Zoom in'), () => void zoom.then((z) => z?.zoomBy(1.25))),
    actionButton('md-diagram-action', pairText('重置缩放', 'Reset zoom'), () => void zoom.then((z) => z?.reset())),
    actionButton('md-diagram-action', pairText('下载 SVG', 'Download SVG'), () => { const s = firstSvg(); if (s) void downloadSvg(s); }),
    actionButton('md-diagram-action', pairText('下载 PNG', 'Download PNG'), () => { const s = firstSvg(); if (s) void downloadPng(s); }),
    actionButton('md-diagram-action', pairText('关闭', 'Close'), close),
  );
  viewer.append(stage, actions);
  viewer.addEventListener('mousedown', (event) => { if (event.target === viewer || event.target === stage) close(); });
  viewer.addEventListener('wheel', (event) => {
    if (!special || !(event.ctrlKey || event.metaKey)) return;
    event.preventDefault();
    void zoom.then((z) => z?.zoomBy(event.deltaY < 0 ? 1.25 : 1 / 1.25));
  }, { passive: false });
  document.body.append(viewer);
  const release = holdDialog(viewer, { onEscape: close });
  document.body.classList.add('md-diagram-viewer-open');
  viewer.focus();
  if (!special) {
    const svgEl = canvas.querySelector('svg');
    zoom = svgEl ? engineZoom(canvas).catch(() => null) : Promise.resolve(null);
  }
}

/**
 * Wraps a foreign diagram element in a diagram container with the toolbar and
 * answers a function that unwraps it again; an element already inside a
 * diagram container just gets the toolbar.
 */
export function diagramControls(host: HTMLElement): () => void {
  const inside = host.closest<HTMLElement>('.md-diagram');
  if (inside) {
    const bar = attachDiagramToolbar(inside);
    return () => { bar.remove(); disposeZoom(inside); };
  }
  const wrap = document.createElement('div');
  wrap.className = 'md-diagram md-plugin-diagram';
  host.replaceWith(wrap);
  wrap.append(host);
  attachDiagramToolbar(wrap);
  return () => {
    disposeZoom(wrap);
    if (wrap.parentNode) wrap.replaceWith(host);
  };
}
