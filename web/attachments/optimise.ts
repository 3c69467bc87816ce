// Re-encoding an image before it is stored: which images qualify, the target type, scaling to
// the longest edge, and keeping the result only when it is the right type and clearly smaller
// (or was scaled). A failure keeps the source.
import { splitName } from '../fileops';

export interface OptimiseSettings {
  imageOptimize: string;
  imageQuality: number;
  imageMaxEdge: number;
  imageOptimizeExclude: string;
}

export interface EncodeRequest {
  width: number;
  height: number;
  type: string;
  /** 0 to 1. */
  quality: number;
  /** Painted under the image first (JPEG has no transparency). */
  background: string | null;
}

/** The decoding and encoding the web view offers (a canvas), or a stand-in in tests. */
export interface ImageCodec {
  canEncodeWebp(): Promise<boolean>;
  /** The pixel size with the image's orientation applied. */
  size(image: Blob): Promise<{ width: number; height: number }>;
  encode(image: Blob, request: EncodeRequest): Promise<Blob | null>;
}

export const MIN_OPTIMISE_BYTES = 8192;
const NEVER = new Set(['svg', 'svg+xml', 'gif', 'apng', 'heic', 'heif']);
const ALIASES: Record<string, string> = { tif: 'tiff', jpg: 'jpeg' };
const normal = (word: string) => {
  const lower = word.trim().toLowerCase().replace(/^\./, '');
  return ALIASES[lower] ?? lower;
};

/** The type an image is re-encoded to, or null when it stays as it is. */
export function optimiseTarget(file: { name: string; type: string; size: number }, settings: OptimiseSettings, canWebp: boolean): string | null {
  const mode = settings.imageOptimize;
  if (mode === 'off' || !file.type.startsWith('image/') || file.size < MIN_OPTIMISE_BYTES) return null;
  const ext = normal(splitName(file.name).ext);
  const sub = normal(file.type.slice('image/'.length));
  const excluded = new Set(settings.imageOptimizeExclude.split(/[,\s]+/).filter(Boolean).map(normal));
  if (excluded.has(ext) || excluded.has(sub) || NEVER.has(ext) || NEVER.has(sub)) return null;
  if (mode === 'webp') return canWebp ? 'image/webp' : null;
  if (mode === 'jpeg') return 'image/jpeg';
  if (canWebp) return 'image/webp';
  return sub === 'jpeg' ? 'image/jpeg' : null;
}

export const clampQuality = (quality: number) => (Number.isFinite(quality) ? Math.min(98, Math.max(40, quality)) : 82);

const EXT_OF: Record<string, string> = { 'image/webp': '.webp', 'image/jpeg': '.jpg', 'image/png': '.png', 'image/gif': '.gif' };

/** The scaled size: the longest edge at most `maxEdge` (0 keeps it), rounded, at least 1 px. */
export function scaledSize(width: number, height: number, maxEdge: number): { width: number; height: number; scaled: boolean } {
  const longest = Math.max(width, height);
  if (!(maxEdge > 0) || longest <= maxEdge) return { width, height, scaled: false };
  const factor = maxEdge / longest;
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)), scaled: true };
}

/** The image to store: re-encoded when that pays, else the source itself. */
export async function optimiseImage(file: File, settings: OptimiseSettings, codec: ImageCodec | null, log: (message: string, error: unknown) => void = () => {}): Promise<File> {
  if (!codec) return file;
  try {
    const target = optimiseTarget(file, settings, await codec.canEncodeWebp());
    if (!target) return file;
    const maxEdge = Number(settings.imageMaxEdge) || 0;
    if (target === file.type && maxEdge === 0) return file;
    const natural = await codec.size(file);
    const size = scaledSize(natural.width, natural.height, maxEdge);
    const encoded = await codec.encode(file, {
      width: size.width,
      height: size.height,
      type: target,
      quality: clampQuality(Number(settings.imageQuality)) / 100,
      background: target === 'image/jpeg' ? '#fff' : null,
    });
    if (!encoded || encoded.type !== target) return file;
    if (!size.scaled && encoded.size >= file.size * 0.85) return file;
    const stem = splitName(file.name).stem || 'image';
    return new File([encoded], `${stem}${EXT_OF[target] ?? ''}`, { type: target });
  } catch (error) {
    log('[images] optimise failed; keeping the source', error);
    return file;
  }
}

/** The web view's canvas as the codec; WebP support is probed once by encoding a pixel. */
export function canvasCodec(doc: Document): ImageCodec {
  let webp: Promise<boolean> | null = null;
  const canvas = (width: number, height: number) => {
    const element = doc.createElement('canvas');
    element.width = width;
    element.height = height;
    return element;
  };
  const toBlob = (element: HTMLCanvasElement, type: string, quality?: number) =>
    new Promise<Blob | null>((resolve) => element.toBlob((blob) => resolve(blob), type, quality));
  const bitmap = (image: Blob) => createImageBitmap(image, { imageOrientation: 'from-image' });
  return {
    canEncodeWebp() {
      webp ??= toBlob(canvas(1, 1), 'image/webp').then((blob) => blob?.type === 'image/webp', () => false);
      return webp;
    },
    async size(image) {
      const decoded = await bitmap(image);
      const size = { width: decoded.width, height: decoded.height };
      decoded.close();
      return size;
    },
    async encode(image, request) {
      const decoded = await bitmap(image);
      try {
        const element = canvas(request.width, request.height);
        const context = element.getContext('2d');
        if (!context) return null;
        context.imageSmoothingEnabled = true;
        context.imageSmoothingQuality = 'high';
        if (request.background) {
          context.fillStyle = request.background;
          context.fillRect(0, 0, request.width, request.height);
        }
        context.drawImage(decoded, 0, 0, request.width, request.height);
        return await toBlob(element, request.type, request.quality);
      } finally {
        decoded.close();
      }
    },
  };
}
