// Downloading the remote images of a note: finding their references (outside code), naming
// the files, recognising image bytes by their signature, and rewriting every reference whose
// address was stored, in one transaction.
import { fenceBlocks, fencedLineFlags } from '../../markdown/fences';
import { pairText } from '../../i18n/texts';

export interface RemoteImageRef {
  raw: string;
  url: string;
  alt: string;
  from: number;
  to: number;
  kind: 'markdown' | 'html';
}

const HTTP = /^https?:\/\//i;

/** Ranges of fenced code (an unclosed fence runs to the end) and inline code spans. */
function codeRanges(text: string): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  const lines = text.split('\n');
  const starts: number[] = [];
  let pos = 0;
  for (const line of lines) { starts.push(pos); pos += line.length + 1; }
  const fenced = fencedLineFlags(lines);
  const prose: { from: number; to: number }[] = [];
  lines.forEach((line, i) => { if (!fenced[i]) prose.push({ from: starts[i]!, to: starts[i]! + line.length }); });
  for (const block of fenceBlocks(lines)) {
    out.push({ from: starts[block.open]!, to: block.close < 0 ? text.length : starts[block.close]! + lines[block.close]!.length });
  }
  for (const { from, to } of prose) {
    const line = text.slice(from, to);
    for (const m of line.matchAll(/(`+)(?:(?!\1)[\s\S])*?\1/g)) out.push({ from: from + m.index, to: from + m.index + m[0].length });
  }
  return out;
}

/** The remote image references of a note, in document order. */
export function findRemoteImages(text: string): RemoteImageRef[] {
  const code = codeRanges(text);
  const inCode = (pos: number) => code.some((r) => pos >= r.from && pos < r.to);
  const out: RemoteImageRef[] = [];
  const markdown = /!\[((?:\\.|[^\]\\\n])*)\]\(\s*(<[^>\n]+>|[^\s)]+)(?:\s+(?:"[^"\n]*"|'[^'\n]*'))?\s*\)/g;
  for (const m of text.matchAll(markdown)) {
    const url = m[2]!.replace(/^<|>$/g, '');
    if (!HTTP.test(url) || inCode(m.index)) continue;
    out.push({ raw: m[0], url, alt: m[1]!, from: m.index, to: m.index + m[0].length, kind: 'markdown' });
  }
  for (const m of text.matchAll(/<img\b[^>]*>/gi)) {
    if (inCode(m.index)) continue;
    const attr = (name: string) => new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)'|([^\\s>]+))`, 'i').exec(m[0]);
    const value = (name: string) => {
      const a = attr(name);
      return a ? (a[1] ?? a[2] ?? a[3] ?? '').replace(/&amp;/g, '&') : '';
    };
    const url = [value('data-src'), value('data-original')].find((v) => HTTP.test(v)) ?? value('src');
    if (!HTTP.test(url)) continue;
    out.push({ raw: m[0], url, alt: value('alt'), from: m.index, to: m.index + m[0].length, kind: 'html' });
  }
  return out.sort((a, b) => a.from - b.from);
}

const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'avif', 'tif', 'tiff'];
const EXTENSION_BY_TYPE: Readonly<Record<string, string>> = {
  'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/webp': 'webp', 'image/svg+xml': 'svg',
  'image/bmp': 'bmp', 'image/avif': 'avif', 'image/tiff': 'tiff',
};

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** The file name for a downloaded image: the address's last path segment, made safe. */
export function remoteImageFileName(url: string, type: string): string {
  let segment = '';
  try {
    const path = new URL(url).pathname;
    segment = decode(path.slice(path.lastIndexOf('/') + 1));
  } catch {
    segment = '';
  }
  // eslint-disable-next-line no-control-regex
  let name = segment.replace(/[\\/:*?"<>|#%\u0000-\u001f\u007f]/g, '-').replace(/\s+/g, ' ').trim();
  // A name of dots only would be no file name at all.
  if (!name || /^\.+$/.test(name)) name = 'image';
  const dot = name.lastIndexOf('.');
  const ext = dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
  if (!IMAGE_EXTENSIONS.includes(ext)) {
    const stem = dot > 0 ? name.slice(0, dot) : name;
    name = `${stem}.${EXTENSION_BY_TYPE[type] ?? 'png'}`;
  }
  return Array.from(name).slice(0, 120).join('');
}

const startsWith = (bytes: Uint8Array, signature: readonly number[], at = 0) => signature.every((b, i) => bytes[at + i] === b);

/** The image type the bytes are, by their signature; null when they are no recognised image. */
export function sniffImageType(bytes: Uint8Array): string | null {
  if (startsWith(bytes, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return 'image/png';
  if (startsWith(bytes, [0xff, 0xd8, 0xff])) return 'image/jpeg';
  if (startsWith(bytes, [0x47, 0x49, 0x46, 0x38])) return 'image/gif';
  if (startsWith(bytes, [0x52, 0x49, 0x46, 0x46]) && startsWith(bytes, [0x57, 0x45, 0x42, 0x50], 8)) return 'image/webp';
  if (startsWith(bytes, [0x42, 0x4d])) return 'image/bmp';
  if (startsWith(bytes, [0x49, 0x49, 0x2a, 0x00]) || startsWith(bytes, [0x4d, 0x4d, 0x00, 0x2a])) return 'image/tiff';
  if (startsWith(bytes, [0x66, 0x74, 0x79, 0x70], 4) && /^avi[fs]$/.test(String.fromCharCode(...bytes.slice(8, 12)))) return 'image/avif';
  const head = new TextDecoder().decode(bytes.slice(0, 1024)).replace(/^\ufeff/, '').trimStart();
  if (head.startsWith('<svg')) return 'image/svg+xml';
  if (head.startsWith('<?xml') && head.slice(0, 256).includes('<svg')) return 'image/svg+xml';
  return null;
}

/** The note with every reference of a stored address pointing at its stored file. */
export function replaceRemoteReferences(refs: readonly RemoteImageRef[], stored: ReadonlyMap<string, string>): { from: number; to: number; insert: string }[] {
  const changes: { from: number; to: number; insert: string }[] = [];
  for (const ref of refs) {
    const target = stored.get(ref.url.replace(/#.*$/, ''));
    if (target === undefined) continue;
    const replacement = ref.kind === 'html' ? target.replace(/&/g, '&amp;') : /[\s()]/.test(target) ? `<${target}>` : target;
    const bracketed = ref.kind === 'markdown' && ref.raw.includes(`<${ref.url}>`);
    const sourceUrl = ref.kind === 'html' ? ref.url.replace(/&/g, '&amp;') : bracketed ? `<${ref.url}>` : ref.url;
    let insert = ref.raw.split(sourceUrl).join(replacement);
    if (insert === ref.raw && ref.kind === 'html') insert = ref.raw.split(ref.url).join(replacement);
    if (insert !== ref.raw) changes.push({ from: ref.from, to: ref.to, insert });
  }
  return changes;
}

/** Fetched bytes; `type` is the response's content type where the fetch saw one (plain HTTP). */
export type FetchedImage = Uint8Array | { bytes: Uint8Array; type: string };

/** A plain HTTP answer's image type: the sniffed one, else an image or octet-stream content type. */
function acceptedType(bytes: Uint8Array, contentType: string): string {
  const sniffed = sniffImageType(bytes);
  if (sniffed) return sniffed;
  const type = contentType.split(';')[0]!.trim().toLowerCase();
  if (type.startsWith('image/') || type === 'application/octet-stream') return type;
  throw new Error(`${pairText('返回的不是图片（', 'Response is not an image (')}${type}${pairText('）', ')')}`);
}

export interface RemoteDownloadHost {
  fetch(url: string): Promise<FetchedImage>;
  /** Stores the bytes as an image of the note; answers the reference to write. */
  store(name: string, bytes: Uint8Array, type: string): Promise<string>;
  notify(message: string, kind: 'error' | 'success' | 'info'): void;
}

export interface RemoteDownloadResult {
  changes: { from: number; to: number; insert: string }[];
  /** Address (without fragment) → the stored reference. */
  references: Map<string, string>;
  stored: number;
  distinct: number;
}

/** Downloads each distinct address once, one after the other; failures are reported one by one. */
export async function downloadRemoteImages(text: string, host: RemoteDownloadHost): Promise<RemoteDownloadResult | null> {
  const refs = findRemoteImages(text);
  if (!refs.length) {
    host.notify(pairText('没有找到远程图片。', 'No remote images found.'), 'info');
    return null;
  }
  const urls = [...new Set(refs.map((r) => r.url.replace(/#.*$/, '')))];
  const stored = new Map<string, string>();
  let failures = 0;
  for (const url of urls) {
    try {
      const fetched = await host.fetch(url);
      const bytes = fetched instanceof Uint8Array ? fetched : fetched.bytes;
      if (!bytes.length) throw new Error(pairText('空文件', 'Empty file'));
      const type = fetched instanceof Uint8Array ? sniffImageType(bytes) : acceptedType(bytes, fetched.type);
      if (!type) throw new Error(pairText('返回的不是图片', 'Response is not an image'));
      stored.set(url, await host.store(remoteImageFileName(url, type), bytes, type));
    } catch (error) {
      failures += 1;
      const reason = error instanceof Error ? error.message : String(error);
      host.notify(`${pairText('“', 'Could not download “')}${url}${pairText('” 下载失败：', '”: ')}${reason}`, 'error');
    }
  }
  if (!stored.size) {
    host.notify(`${pairText('没有图片下载成功（', 'No images were downloaded (')}${failures}${pairText(' 张失败）', ' failed)')}`, 'error');
    return null;
  }
  return { changes: replaceRemoteReferences(refs, stored), references: stored, stored: stored.size, distinct: urls.length };
}
