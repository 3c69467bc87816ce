// The long image: the export tree laid out off screen at a fixed width, optionally with a
// footer mark, and rasterised slice by slice into PNG blobs.
import { inlineCurrentDiagramTheme } from '../../editor';
import type { ThemeMode } from '../../themes';
import type { ExportContext } from '../context';
import { buildExportElement, waitForImages } from '../tree';
import { footerMark, sharedLogos, type LogoCache } from './footer-mark';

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

const htmlToImage: Rasterise = async (element, slice) => (await import('html-to-image')).toBlob(element, {
  width: slice.width,
  height: slice.height,
  pixelRatio: slice.pixelRatio,
  backgroundColor: slice.backgroundColor,
  skipFonts: true,
  style: { height: `${slice.fullHeight}px`, transform: `translateY(${-slice.offset}px)`, transformOrigin: '0 0', margin: '0' },
});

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

  const stage = doc.createElement('div');
  stage.className = 'velk-long-image-host';
  Object.assign(stage.style, { position: 'fixed', left: '-100000px', top: '0', pointerEvents: 'none' });
  stage.append(element);
  doc.body.append(stage);
  try {
    for (const svg of element.querySelectorAll<SVGSVGElement>('.md-diagram svg')) {
      if (!svg.parentElement?.closest('svg')) svg.replaceWith(inlineCurrentDiagramTheme(svg));
    }
    await waitForImages(element);
    await withTimeout((host.fontsReady ?? (() => doc.fonts?.ready ?? Promise.resolve()))(), FONT_WAIT_MS);
    const plan = slicePlan(settings.width, (host.measure ?? layoutSize)(element), settings.pageHeight);
    const rasterise = host.rasterise ?? htmlToImage;
    const blobs: Blob[] = [];
    for (let i = 0; i < plan.pages; i++) {
      const blob = await rasterise(element, {
        width: plan.width,
        height: plan.sliceHeight,
        fullHeight: plan.height,
        offset: i * plan.sliceHeight,
        pixelRatio: settings.pixelRatio,
        backgroundColor: colors.background,
      });
      if (!blob || blob.size === 0) throw new Error(LONG_IMAGE_FAILED);
      blobs.push(blob);
    }
    return { title: context.title, blobs, width: plan.width, height: plan.height, pages: plan.pages };
  } finally {
    stage.remove();
  }
}
