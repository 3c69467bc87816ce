// The feedback message without its form: the draft, screenshot compression, the compact
// diagnostics, sending with one retry, and the answers' texts.
import { pairText } from '../i18n/texts';
import { asPlainObject } from '../platform/decode';

export const DRAFT_KEY = 'velk.feedback-draft';
export const CONTACT_KEY = 'velk.feedback-contact';
export const MAX_SCREENSHOTS = 2;
export const MAX_IMAGE_BYTES = 409_600;
export const MAX_DIAGNOSTICS = 48_000;
export const RETRY_DELAY_MS = 800;
const CONTENT_LIMIT = 4000;
const CONTACT_LIMIT = 200;
const LONG_SIDE = 1600;

export type FeedbackKind = 'bug' | 'idea' | 'other';
export const FEEDBACK_KINDS: readonly FeedbackKind[] = ['bug', 'idea', 'other'];

export interface Draft {
  kind: FeedbackKind;
  content: string;
  contact: string;
  diag: boolean;
}

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export function readDraft(storage: Store | null): Draft {
  let raw: unknown = null;
  try {
    raw = JSON.parse(storage?.getItem(DRAFT_KEY) ?? 'null');
  } catch {
    raw = null;
  }
  const d = asPlainObject(raw) ?? {};
  return {
    kind: FEEDBACK_KINDS.includes(d.kind as FeedbackKind) ? (d.kind as FeedbackKind) : 'bug',
    content: typeof d.content === 'string' ? d.content.slice(0, CONTENT_LIMIT) : '',
    contact: typeof d.contact === 'string' ? d.contact.slice(0, CONTACT_LIMIT) : '',
    diag: d.diag !== false,
  };
}

/** Stores the draft when it holds content or contact, else removes it. */
export function writeDraft(storage: Store | null, draft: Draft): void {
  try {
    if (draft.content.trim() || draft.contact.trim()) {
      storage?.setItem(DRAFT_KEY, JSON.stringify({ ...draft, content: draft.content.slice(0, CONTENT_LIMIT), contact: draft.contact.slice(0, CONTACT_LIMIT) }));
    } else {
      storage?.removeItem(DRAFT_KEY);
    }
  } catch {
    // the form keeps its fields
  }
}

export function readContact(storage: Store | null): string {
  try {
    return (storage?.getItem(CONTACT_KEY) ?? '').slice(0, CONTACT_LIMIT);
  } catch {
    return '';
  }
}

export function writeContact(storage: Store | null, contact: string): void {
  try {
    const value = contact.trim().slice(0, CONTACT_LIMIT);
    if (value) storage?.setItem(CONTACT_KEY, value);
    else storage?.removeItem(CONTACT_KEY);
  } catch {
    // ignored
  }
}

// ---- Screenshots -------------------------------------------------------------------------

export interface EncodedImage {
  mime: 'image/jpeg';
  data: string;
  width: number;
  height: number;
  size: number;
}

export interface ImageCodec {
  /** The image's natural size. */
  size(): { width: number; height: number };
  /** JPEG bytes at this size and quality. */
  encode(width: number, height: number, quality: number): Promise<Uint8Array>;
}

function base64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/**
 * The longer side at most 1600 px (never enlarged), JPEG quality 0.72; while over 400 KiB,
 * quality −0.1 (not below 0.4) and scale ×0.85, five attempts in all. Null when none fits.
 */
export async function compressScreenshot(codec: ImageCodec): Promise<EncodedImage | null> {
  const { width, height } = codec.size();
  if (!(width > 0 && height > 0)) return null;
  let scale = Math.min(1, LONG_SIDE / Math.max(width, height));
  let quality = 0.72;
  for (let attempt = 0; attempt < 5; attempt += 1) {
    const w = Math.max(1, Math.round(width * scale));
    const h = Math.max(1, Math.round(height * scale));
    const bytes = await codec.encode(w, h, quality);
    if (bytes.length <= MAX_IMAGE_BYTES) return { mime: 'image/jpeg', data: base64(bytes), width: w, height: h, size: bytes.length };
    quality = Math.max(0.4, Math.round((quality - 0.1) * 100) / 100);
    scale *= 0.85;
  }
  return null;
}

/** The browser's codec: an image element drawn on a canvas. */
export async function canvasCodec(blob: Blob, doc: Document): Promise<ImageCodec> {
  const url = URL.createObjectURL(blob);
  try {
    const image = doc.createElement('img');
    await new Promise<void>((resolve, reject) => {
      image.onload = () => resolve();
      image.onerror = () => reject(new Error('image'));
      image.src = url;
    });
    const canvas = doc.createElement('canvas');
    return {
      size: () => ({ width: image.naturalWidth, height: image.naturalHeight }),
      encode: async (w, h, quality) => {
        canvas.width = w;
        canvas.height = h;
        const context = canvas.getContext('2d');
        if (!context) throw new Error('canvas');
        context.fillStyle = '#fff';
        context.fillRect(0, 0, w, h);
        context.drawImage(image, 0, 0, w, h);
        const out = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', quality));
        if (!out) throw new Error('encode');
        return new Uint8Array(await out.arrayBuffer());
      },
    };
  } finally {
    // The image stays decoded in the element; the address is no longer needed.
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
}

// ---- Compact diagnostics -------------------------------------------------------------------

type Dump = Record<string, unknown>;
const last = <T>(list: unknown, n: number): T[] => (Array.isArray(list) ? (list.slice(-n) as T[]) : []);

/** The compact diagnostics text, at most 48,000 characters; null when anything fails. */
export function compactDiagnostics(dump: Dump | null, nativePerf = '', nativeCrash = ''): string | null {
  try {
    if (!dump) return null;
    const errors = last<Record<string, unknown>>(dump.errors, 10).map((e) => ({
      kind: e.kind,
      t: e.t,
      message: String(e.message ?? '').slice(0, 300),
      stack: String(e.stack ?? '').slice(0, 500),
    }));
    const previous = dump.previous && typeof dump.previous === 'object' ? (dump.previous as Dump) : null;
    const compact: Dump = {
      createdAt: dump.createdAt,
      sessionId: dump.sessionId,
      env: dump.env,
      counts: dump.counts,
      snapshot: dump.snapshot,
      errors,
      perf: last(dump.perf, 10),
      frames: dump.frames,
      ops: last(dump.ops, 20),
      opsCount: Array.isArray(dump.ops) ? dump.ops.length : 0,
      trace: last(dump.trace, 220),
      traceCount: Array.isArray(dump.trace) ? dump.trace.length : 0,
      telemetry: dump.telemetry,
      ...(previous ? { previous: { createdAt: previous.createdAt, counts: previous.counts, errors: last(previous.errors, 5), perf: last(previous.perf, 5) } } : {}),
      ...(nativePerf ? { nativePerf: nativePerf.slice(-4000) } : {}),
      ...(nativeCrash ? { nativeCrash: nativeCrash.slice(-2000) } : {}),
    };
    return JSON.stringify(compact).slice(0, MAX_DIAGNOSTICS);
  } catch {
    return null;
  }
}

// ---- Sending ----------------------------------------------------------------------------

export type SendOutcome = { ok: true; id: string | null } | { ok: false; message: string; retried: boolean };

export interface Answer {
  ok: boolean;
  status: number;
  json(): Promise<unknown>;
}

/** POSTs the message; a failed request (not an error status) is tried once more after 800 ms. */
export async function sendFeedback(post: () => Promise<Answer>, wait: (ms: number) => Promise<void>): Promise<SendOutcome> {
  let answer: Answer;
  let retried = false;
  try {
    answer = await post();
  } catch {
    retried = true;
    await wait(RETRY_DELAY_MS);
    try {
      answer = await post();
    } catch {
      return { ok: false, message: pairText('网络异常，请稍后再试', 'Network error. Try again later.'), retried };
    }
  }
  if (answer.ok) {
    const body = (await answer.json().catch(() => null)) as { id?: unknown } | null;
    const id = body && (typeof body.id === 'string' || typeof body.id === 'number') ? String(body.id) : null;
    return { ok: true, id };
  }
  if (answer.status === 429) return { ok: false, message: pairText('提交太频繁了，请过几分钟再试', 'Too many submissions. Try again in a few minutes.'), retried };
  if (answer.status === 400) return { ok: false, message: pairText('内容没有通过校验，检查一下再试', 'The request was rejected. Please check and try again.'), retried };
  return { ok: false, message: pairText('服务暂时不可用，请稍后再试', 'Service unavailable. Try again later.'), retried };
}

/** "2026-12-13 03:43:56" (UTC) → "2026-12-13 11:43" in local time; unreadable times as received. */
export function localTicketTime(text: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(text);
  if (!match) return text;
  const [, y, mo, d, h, mi, s] = match.map(Number) as number[];
  const at = new Date(Date.UTC(y!, mo! - 1, d!, h!, mi!, s!));
  if (Number.isNaN(at.getTime())) return text;
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())} ${pad(at.getHours())}:${pad(at.getMinutes())}`;
}
