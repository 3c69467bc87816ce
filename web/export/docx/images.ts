// Images of a Word export: telling SVG apart, their sizes, drawing SVG as PNG, and the
// size an image is shown at in the document.

export type DocxImageType = 'png' | 'jpg' | 'gif' | 'bmp';

/** An image ready for the document: its bytes, type and natural size (0 when unknown). */
export interface LoadedImage {
  data: Uint8Array;
  type: DocxImageType;
  width: number;
  height: number;
}

/** SVG text → PNG bytes drawn on white at a scale; answers the PNG's size in CSS pixels. */
export type SvgRasterizer = (svg: string, width: number, height: number, scale: number) => Promise<Uint8Array | null>;

const DEFAULT_SVG_SIZE = { width: 800, height: 400 };

/** SVG by its extension, its type, or its text (`<svg`, or `<?xml` that holds `<svg`). */
export function isSvg(src: string, type: string, head: string): boolean {
  if (/\.svg(?:[?#]|$)/i.test(src) || /^data:image\/svg\+xml/i.test(src)) return true;
  if (/image\/svg\+xml/i.test(type)) return true;
  const start = head.trimStart();
  return start.startsWith('<svg') || (start.startsWith('<?xml') && head.includes('<svg'));
}

const UNIT_SCALE: Readonly<Record<string, number>> = { '': 1, px: 1, pt: 96 / 72, em: 16, ex: 8 };

function length(value: string | null): number | null {
  const m = /^\s*([\d.]+)\s*(px|pt|em|ex)?\s*$/i.exec(value ?? '');
  if (!m) return null;
  const n = Number(m[1]) * UNIT_SCALE[(m[2] ?? '').toLowerCase()]!;
  return Number.isFinite(n) && n > 0 ? n : null;
}

/** An SVG's size: its width and height attributes, else its view box, else 800 × 400. */
export function svgSize(svg: string): { width: number; height: number } {
  const tag = /<svg\b[^>]*>/i.exec(svg)?.[0] ?? '';
  const attr = (name: string) => new RegExp(`\\s${name}\\s*=\\s*["']([^"']*)["']`, 'i').exec(tag)?.[1] ?? null;
  const width = length(attr('width'));
  const height = length(attr('height'));
  if (width && height) return { width, height };
  const box = (attr('viewBox') ?? '').trim().split(/[\s,]+/).map(Number);
  if (box.length === 4 && box[2]! > 0 && box[3]! > 0) {
    if (width) return { width, height: (width * box[3]!) / box[2]! };
    if (height) return { width: (height * box[2]!) / box[3]!, height };
    return { width: box[2]!, height: box[3]! };
  }
  return { ...DEFAULT_SVG_SIZE };
}

const CSS_VAR = /var\(\s*(--[\w-]+)\s*(?:,\s*((?:[^()]|\([^()]*\))*))?\)/g;

/**
 * SVG markup with its CSS variables replaced by their values (a drawn SVG sees none of the
 * page's variables): the looked-up value, else the fallback, else nothing.
 */
export function inlineCssVariables(svg: string, lookup: (name: string) => string): string {
  let out = svg;
  for (let pass = 0; pass < 5 && out.includes('var('); pass += 1) {
    out = out.replace(CSS_VAR, (_m, name: string, fallback?: string) => lookup(name).trim() || (fallback ?? '').trim());
  }
  return out;
}

/** The scale SVG is drawn at: min(2, 1600 / width). */
export function svgScale(width: number): number {
  return Math.min(2, 1600 / Math.max(1, width));
}

/** Width and height from a PNG header, or null. */
export function pngSize(bytes: Uint8Array): { width: number; height: number } | null {
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (bytes.length < 24 || signature.some((b, i) => bytes[i] !== b)) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const width = view.getUint32(16);
  const height = view.getUint32(20);
  return width && height ? { width, height } : null;
}

/** The document's type for an image: png, gif, bmp, else jpg. */
export function imageType(mime: string, src: string): DocxImageType {
  const text = `${mime} ${src}`.toLowerCase();
  if (/png/.test(text)) return 'png';
  if (/gif/.test(text)) return 'gif';
  if (/bmp/.test(text)) return 'bmp';
  return 'jpg';
}

/** The shown size: the natural size scaled down to the width limit; a square when unknown. */
export function displaySize(width: number, height: number, maxWidth: number, maxHeight = Infinity): { width: number; height: number } {
  if (!(width > 0 && height > 0)) return { width: maxWidth, height: maxWidth };
  const scale = Math.min(1, maxWidth / width, maxHeight / height);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** The width asked for a figure: its `width` attribute or 480, within 80…600. */
export function figureWidth(attribute: string | null): number {
  const n = Number.parseFloat(attribute ?? '');
  return Math.min(600, Math.max(80, Number.isFinite(n) && n > 0 ? n : 480));
}

/** Draws SVG on white in a canvas of the page (the browser's own decoder). */
export const canvasRasterizer: SvgRasterizer = async (svg, width, height, scale) => {
  const url = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
  try {
    const img = new Image();
    img.decoding = 'sync';
    await new Promise<void>((resolve, reject) => {
      img.onload = () => resolve();
      img.onerror = () => reject(new Error('SVG did not decode'));
      img.src = url;
    });
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(width * scale));
    canvas.height = Math.max(1, Math.round(height * scale));
    const context = canvas.getContext('2d');
    if (!context) return null;
    context.fillStyle = '#fff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.drawImage(img, 0, 0, canvas.width, canvas.height);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
  } catch {
    return null;
  } finally {
    URL.revokeObjectURL(url);
  }
};

/** Natural size of a bitmap through the browser's decoder, or null. */
export async function decodedSize(blob: Blob): Promise<{ width: number; height: number } | null> {
  if (typeof createImageBitmap !== 'function') return null;
  try {
    const bitmap = await createImageBitmap(blob);
    const size = { width: bitmap.width, height: bitmap.height };
    bitmap.close();
    return size.width && size.height ? size : null;
  } catch {
    return null;
  }
}

/** Any image blob (SVG drawn as PNG) for the document, or null when it cannot be used. */
export async function loadImage(blob: Blob, src: string, rasterize: SvgRasterizer): Promise<LoadedImage | null> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const head = new TextDecoder().decode(bytes.subarray(0, 512));
  if (isSvg(src, blob.type, head)) return svgImage(new TextDecoder().decode(bytes), rasterize);
  const size = pngSize(bytes) ?? await decodedSize(blob);
  return { data: bytes, type: imageType(blob.type, src), width: size?.width ?? 0, height: size?.height ?? 0 };
}

/** SVG markup drawn as PNG at min(2, 1600 / width); its shown size stays the SVG's. */
export async function svgImage(svg: string, rasterize: SvgRasterizer): Promise<LoadedImage | null> {
  const { width, height } = svgSize(svg);
  const data = await rasterize(svg, width, height, svgScale(width));
  return data ? { data, type: 'png', width, height } : null;
}
