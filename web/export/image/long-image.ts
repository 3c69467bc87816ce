// The long image: the export tree laid out off screen at a fixed width, optionally with a
// footer mark, and rasterised slice by slice into PNG blobs.
import { inlineCurrentDiagramTheme } from '../../editor';
import type { ThemeMode } from '../../themes';
import type { ExportContext } from '../context';
import { buildExportElement, waitForImages } from '../tree';
import { footerMark, sharedLogos, type LogoCache } from './footer-mark';
import { measureStrips, pictureRects, stripMarkup, stripRange, type Picture, type StripSource } from './strips';

export const DEFAULT_IMAGE_WIDTH = 920;
export const MIN_IMAGE_WIDTH = 320;
export const DEFAULT_PAGE_HEIGHT = 6000;
export const MIN_PAGE_HEIGHT = 120;
export const COMPACT_BELOW = 720;
export const FONT_WAIT_MS = 3000;
export const LONG_IMAGE_FAILED = 'long image export failed';

export interface LongImageOptions {
  /** The text to render; default the note. */
  markdown?: string;
  title?: string;
  width?: number;
  pageHeight?: number;
  pixelRatio?: number;
  watermark?: boolean;
  caption?: string;
  card?: boolean;
  compactLogo?: boolean;
  /** Called before each slice with the slices done and their number. */
  onProgress?: (done: number, pages: number) => void;
  /** Ends the rendering before the next slice. */
  signal?: AbortSignal;
  /** Draws each slice from all the blocks in one image, not in strips (the strips' reference). */
  wholeSlices?: boolean;
}

/** Raised when the rendering was cancelled. */
export class LongImageCancelled extends Error {
  constructor() {
    super('long image export cancelled');
    this.name = 'LongImageCancelled';
  }
}

export interface LongImageResult {
  title: string;
  blobs: Blob[];
  width: number;
  height: number;
  pages: number;
}

export interface SliceRequest {
  width: number;
  height: number;
  /** The full height of the element (the slice window moves over it). */
  fullHeight: number;
  offset: number;
  pixelRatio: number;
  backgroundColor: string;
}

/** Rasterises one slice of the element; null or an empty blob is a failure. */
export type Rasterise = (element: HTMLElement, slice: SliceRequest) => Promise<Blob | null>;

export interface LongImageHost {
  /** Writes the editor's text into its document and answers it. */
  noteText(): string;
  exportContext(): ExportContext;
  exportMode(): ThemeMode;
  prefs(): { imageExportWidth?: unknown; imageExportWatermark?: unknown };
  /** Phones and tablets render at a lower pixel ratio. */
  handheld: boolean;
  document: Document;
  logos?: LogoCache;
  rasterise?: Rasterise;
  /** The element's laid-out size (the browser's layout, by default). */
  measure?: (element: HTMLElement) => { width: number; height: number };
  fontsReady?: () => Promise<unknown>;
}

/** The rendered width and the slices of an element of the measured size. */
export function slicePlan(width: number, measured: { width: number; height: number }, pageHeight: number): { width: number; height: number; sliceHeight: number; pages: number } {
  const renderWidth = Math.max(width, Math.ceil(measured.width) || 0);
  const height = Math.max(1, Math.ceil(measured.height) || 0);
  const sliceHeight = Math.max(MIN_PAGE_HEIGHT, Math.min(pageHeight, height));
  return { width: renderWidth, height, sliceHeight, pages: Math.ceil(height / sliceHeight) };
}

function finite(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

/** The options filled from the preferences and the platform. */
export function resolveLongImageOptions(options: LongImageOptions, host: Pick<LongImageHost, 'prefs' | 'handheld'>) {
  const prefs = host.prefs();
  const width = Math.max(MIN_IMAGE_WIDTH, Math.round(finite(options.width) ?? finite(prefs.imageExportWidth) ?? DEFAULT_IMAGE_WIDTH));
  return {
    width,
    pageHeight: finite(options.pageHeight) ?? DEFAULT_PAGE_HEIGHT,
    pixelRatio: Math.max(1, finite(options.pixelRatio) ?? (host.handheld ? 1.5 : 2)),
    watermark: options.watermark ?? prefs.imageExportWatermark !== false,
    compactLogo: options.compactLogo ?? width < COMPACT_BELOW,
  };
}

/** Background and text colour of the export mode. */
export function modeColors(context: ExportContext, mode: ThemeMode): { background: string; text: string } {
  if (mode === 'dark') return { background: context.darkBg || '#1e1e1e', text: context.darkText || '#dadada' };
  return { background: context.lightBg || '#fff', text: context.lightText || '#333' };
}

/**
 * Part of a slice as an SVG image: markup (its own style sheet included, images as data
 * URIs, diagrams and formulas as inline SVG) in a foreignObject of the full height, with the
 * view box on the rows from `top` (CSS pixels) that fill `deviceHeight` device pixels.
 */
export function stripSvg(markup: string, slice: Pick<SliceRequest, 'width' | 'fullHeight' | 'pixelRatio'>, top: number, deviceHeight: number): string {
  const { width, fullHeight, pixelRatio } = slice;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${Math.round(width * pixelRatio)}" height="${deviceHeight}" `
    + `viewBox="0 ${top} ${width} ${deviceHeight / pixelRatio}"><foreignObject x="0" y="0" width="${width}" height="${fullHeight}">${markup}</foreignObject></svg>`;
}

/** One whole slice as an SVG image. Sized in device pixels, so the browser draws it sharp. */
export function sliceSvg(markup: string, slice: SliceRequest): string {
  return stripSvg(markup, slice, slice.offset, Math.round(slice.height * slice.pixelRatio));
}

/** The element as XHTML, serialised once for every slice. */
export function snapshotMarkup(element: HTMLElement): string {
  return new XMLSerializer().serializeToString(element);
}

/** The pixel rows read back per turn of the event loop, per 1024 pixels of width. */
export const READ_ROWS = 1000;

/** One turn of the event loop, so the window paints between the steps of a slice. */
const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

type PngEncoder = (canvas: HTMLCanvasElement) => Promise<Blob | null>;

const canvasPng: PngEncoder = (canvas) => new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));

let encoderWorkers: Worker[] | null | undefined;
/** Slices encoded at once: the next slice is painted while the last ones encode. */
export const SLICES_IN_FLIGHT = 2;

/**
 * PNG encoding in workers where the browser has offscreen canvases (a 12-megapixel slice
 * takes far longer to encode than a frame lasts): the pixels are read in strips, a turn of
 * the event loop between them, and moved to the worker with the least work. Else, or when a
 * worker fails, the canvas encodes.
 */
function workerPng(): PngEncoder {
  if (encoderWorkers === undefined) {
    try {
      encoderWorkers = typeof OffscreenCanvas === 'function' && typeof Worker === 'function'
        ? Array.from({ length: SLICES_IN_FLIGHT }, () => new Worker(new URL('./png-worker.ts', import.meta.url), { type: 'module' }))
        : null;
    } catch {
      encoderWorkers = null;
    }
  }
  const workers = encoderWorkers;
  if (!workers) return canvasPng;
  const load = new Map<Worker, number>(workers.map((w) => [w, 0]));
  let next = 0;
  return async (canvas) => {
    const context = canvas.getContext('2d');
    if (!context) return canvasPng(canvas);
    const { width, height } = canvas;
    const pixels = new Uint8ClampedArray(width * height * 4);
    const rows = Math.max(1, Math.floor((READ_ROWS * 1024) / Math.max(1, width)));
    for (let top = 0; top < height; top += rows) {
      const strip = context.getImageData(0, top, width, Math.min(rows, height - top));
      pixels.set(strip.data, top * width * 4);
      await nextTurn();
    }
    const id = ++next;
    const worker = workers.reduce((a, b) => (load.get(b)! < load.get(a)! ? b : a));
    load.set(worker, load.get(worker)! + 1);
    const answer = await new Promise<{ blob?: Blob; error?: string }>((resolve) => {
      const listen = (event: MessageEvent<{ id: number; blob?: Blob; error?: string }>) => {
        if (event.data.id !== id) return;
        worker.removeEventListener('message', listen);
        resolve(event.data);
      };
      worker.addEventListener('message', listen);
      try {
        worker.postMessage({ id, width, height, pixels: pixels.buffer }, [pixels.buffer]);
      } catch (error) {
        worker.removeEventListener('message', listen);
        resolve({ error: String(error) });
      }
    });
    load.set(worker, load.get(worker)! - 1);
    if (answer.blob) return answer.blob;
    console.warn('[export] PNG worker failed, encoding on the page', answer.error);
    encoderWorkers = null;
    return canvasPng(canvas);
  };
}

/** Device pixel rows drawn from one SVG image: each holds only the blocks of its rows. */
export const STRIP_ROWS = 1536;

function loadSvg(svg: string): { image: HTMLImageElement; ready: Promise<void> } {
  // A data URL: the browser taints a canvas that drew such an image from a blob URL.
  const image = new Image();
  image.decoding = 'async';
  image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  const ready = image.decode();
  ready.catch(() => {});
  return { image, ready };
}

/** Draws the pictures that reach into the slice at their boxes (the strips hide them). */
function drawPictures(context: CanvasRenderingContext2D, pictures: readonly Picture[], slice: SliceRequest): void {
  const ratio = slice.pixelRatio;
  for (const picture of pictures) {
    if (picture.top + picture.height <= slice.offset || picture.top >= slice.offset + slice.height) continue;
    const { source, target } = pictureRects(picture, { width: picture.image.naturalWidth, height: picture.image.naturalHeight });
    try {
      context.drawImage(picture.image, ...source, target[0] * ratio, (target[1] - slice.offset) * ratio, target[2] * ratio, target[3] * ratio);
    } catch (error) {
      console.warn('[export] picture left out of the image', error);
    }
  }
}

/**
 * The default rasteriser: each slice is drawn onto a canvas of its size and encoded as PNG
 * off the main thread. With the element cut into blocks (`strips`), a slice is drawn in
 * strips of STRIP_ROWS device pixels, each an SVG image of only the blocks that reach into
 * it, so no single draw lays out more than a strip's content; the next strip's image
 * decodes while one is drawn. Without, the element's whole markup is one image per slice.
 * No computed styles are copied: the export tree carries its style sheet.
 */
export function svgRasteriser(doc: Document, encode: PngEncoder = workerPng(), strips: StripSource | null = null, wholeSlices = false): Rasterise {
  let taken: { element: HTMLElement; markup: string } | null = null;
  return async (element, slice) => {
    const ratio = slice.pixelRatio;
    const canvas = doc.createElement('canvas');
    canvas.width = Math.round(slice.width * ratio);
    canvas.height = Math.round(slice.height * ratio);
    const context = canvas.getContext('2d');
    if (!context) return null;
    context.fillStyle = slice.backgroundColor;
    context.fillRect(0, 0, canvas.width, canvas.height);
    const rows = strips && !wholeSlices ? STRIP_ROWS : canvas.height;
    const image = (row: number) => {
      const deviceHeight = Math.min(rows, canvas.height - row);
      const top = slice.offset + row / ratio;
      let markup: string;
      if (strips) {
        markup = stripMarkup(strips, wholeSlices ? { first: 0, last: strips.blocks.length - 1 } : stripRange(strips.blocks, top, top + deviceHeight / ratio));
      } else {
        if (taken?.element !== element) taken = { element, markup: snapshotMarkup(element) };
        markup = taken.markup;
      }
      return loadSvg(stripSvg(markup, slice, top, deviceHeight));
    };
    let next = image(0);
    for (let row = 0; row < canvas.height; row += rows) {
      const current = next;
      await current.ready;
      if (row + rows < canvas.height) next = image(row + rows);
      // The browser lays out and paints the image's content here, in one step.
      context.drawImage(current.image, 0, row);
      await nextTurn();
    }
    if (strips) drawPictures(context, strips.pictures, slice);
    return await encode(canvas);
  };
}

/**
 * A frame where the element is laid out with only its own style sheet, as in the SVG images
 * that draw it (the page's own rules for `#write` do not reach it, and its rules do not
 * restyle the page), at the images' width in device pixels (their media queries see that
 * width). The element moves into it.
 */
export function layoutFrame(doc: Document, element: HTMLElement, viewportWidth: number): { host: HTMLElement; remove(): void } | null {
  const frame = doc.createElement('iframe');
  frame.className = 'velk-long-image-host';
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  Object.assign(frame.style, { position: 'fixed', left: '-100000px', top: '0', width: `${Math.ceil(viewportWidth)}px`, height: '200px', border: '0', pointerEvents: 'none' });
  doc.body.append(frame);
  const remove = () => frame.remove();
  const inner = frame.contentDocument;
  if (!inner) {
    remove();
    return null;
  }
  inner.open();
  inner.write('<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0"></body></html>');
  inner.close();
  inner.body.append(inner.adoptNode(element));
  return { host: inner.body, remove };
}

function layoutSize(element: HTMLElement): { width: number; height: number } {
  const box = element.getBoundingClientRect();
  return { width: Math.max(box.width, element.scrollWidth), height: Math.max(box.height, element.scrollHeight) };
}

function withTimeout(work: Promise<unknown>, ms: number): Promise<void> {
  return Promise.race([work.then(() => undefined, () => undefined), new Promise<void>((resolve) => setTimeout(resolve, ms))]);
}

/** Renders the note (or the given text) into PNG slices. */
export async function buildLongImage(host: LongImageHost, options: LongImageOptions = {}): Promise<LongImageResult> {
  const doc = host.document;
  const markdown = options.markdown ?? host.noteText();
  const base = host.exportContext();
  const context: ExportContext = { ...base, title: options.title ?? base.title };
  const settings = resolveLongImageOptions(options, host);
  const mode = host.exportMode();
  const element = await buildExportElement(markdown, context, { embedImages: true, sidenotes: 'footnote', document: doc });
  const colors = modeColors(context, mode);
  Object.assign(element.style, { width: `${settings.width}px`, background: colors.background, color: colors.text });
  if (options.card) {
    Object.assign(element.style, { borderRadius: '18px', border: '1px solid rgba(127,127,127,.18)', padding: '8px 6px', boxSizing: 'border-box' });
  }
  const write = element.querySelector<HTMLElement>('#write') ?? element;
  if (settings.watermark) {
    const logo = await (host.logos ?? sharedLogos).logo(settings.compactLogo, mode);
    write.append(footerMark(doc, { caption: options.caption, compact: settings.compactLogo, logo }));
  }

  // The default drawing lays the element out in a frame of its own and draws from that
  // layout; a given measure or rasteriser sees it in the page.
  const frame = !host.rasterise && !host.measure ? layoutFrame(doc, element, settings.width * settings.pixelRatio) : null;
  const stage = doc.createElement('div');
  if (!frame) {
    stage.className = 'velk-long-image-host';
    Object.assign(stage.style, { position: 'fixed', left: '-100000px', top: '0', pointerEvents: 'none' });
    stage.append(element);
    doc.body.append(stage);
  }
  try {
    for (const svg of element.querySelectorAll<SVGSVGElement>('.md-diagram svg')) {
      if (!svg.parentElement?.closest('svg')) svg.replaceWith(inlineCurrentDiagramTheme(svg));
    }
    await waitForImages(element);
    const fonts = element.ownerDocument.fonts ?? doc.fonts;
    await withTimeout((host.fontsReady ?? (() => fonts?.ready ?? Promise.resolve()))(), FONT_WAIT_MS);
    const strips = frame ? measureStrips(element) : null;
    const plan = slicePlan(settings.width, strips ?? (host.measure ?? layoutSize)(element), settings.pageHeight);
    const rasterise = host.rasterise ?? svgRasteriser(doc, undefined, strips, options.wholeSlices);
    const checked = (blob: Blob | null): Blob => {
      if (!blob || blob.size === 0) throw new Error(LONG_IMAGE_FAILED);
      return blob;
    };
    // The next slice is painted while the last ones encode, at most SLICES_IN_FLIGHT at once.
    const pending: Promise<Blob | null>[] = [];
    for (let i = 0; i < plan.pages; i++) {
      options.onProgress?.(i, plan.pages);
      if (options.signal?.aborted) throw new LongImageCancelled();
      if (i >= SLICES_IN_FLIGHT) checked(await pending[i - SLICES_IN_FLIGHT]!);
      await nextTurn();
      const slice = rasterise(element, {
        width: plan.width,
        height: plan.sliceHeight,
        fullHeight: plan.height,
        offset: i * plan.sliceHeight,
        pixelRatio: settings.pixelRatio,
        backgroundColor: colors.background,
      });
      slice.catch(() => {});
      pending.push(slice);
    }
    const blobs = (await Promise.all(pending)).map(checked);
    return { title: context.title, blobs, width: plan.width, height: plan.height, pages: plan.pages };
  } finally {
    stage.remove();
    frame?.remove();
  }
}
