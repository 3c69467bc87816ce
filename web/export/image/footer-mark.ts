// The footer mark of exported images: an optional caption on the left and the product
// logo on the right. The logo files are fetched once while the page runs and used as
// SVG data URIs; a logo that could not be fetched is drawn as text.
import type { ThemeMode } from '../../themes';

export const LOGO_FILES = {
  lockup: './icons/velk-lockup.svg',
  lockupDark: './icons/velk-lockup-dark.svg',
  mark: './icons/mark.svg',
} as const;

/** The mark's colours swapped for dark pages. */
const MARK_DARK_SWAP: readonly [RegExp, string][] = [
  [/#1D1D1F/gi, '#F7F4EC'],
  [/#B7AE9C/gi, '#8A8375'],
];

export type LogoFetch = (url: string) => Promise<string>;

const defaultFetch: LogoFetch = async (url) => {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.text();
};

function svgDataUri(svg: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

/** Logo texts by file, each fetched at most once. */
export class LogoCache {
  private readonly texts = new Map<string, Promise<string | null>>();

  constructor(private readonly fetchText: LogoFetch = defaultFetch) {}

  private text(url: string): Promise<string | null> {
    let pending = this.texts.get(url);
    if (!pending) {
      pending = this.fetchText(url).then((text) => (text.includes('<svg') ? text : null), (error) => {
        console.warn('[export] logo unavailable', url, error);
        return null;
      });
      this.texts.set(url, pending);
    }
    return pending;
  }

  /** The logo as a data URI for the mode and form, or null for the text fallback. */
  async logo(compact: boolean, mode: ThemeMode): Promise<string | null> {
    if (compact) {
      const mark = await this.text(LOGO_FILES.mark);
      if (!mark) return null;
      return svgDataUri(mode === 'dark' ? MARK_DARK_SWAP.reduce((svg, [from, to]) => svg.replace(from, to), mark) : mark);
    }
    const lockup = await this.text(mode === 'dark' ? LOGO_FILES.lockupDark : LOGO_FILES.lockup);
    return lockup ? svgDataUri(lockup) : null;
  }
}

export const sharedLogos = new LogoCache();

export interface FooterMarkOptions {
  caption?: string;
  compact: boolean;
  /** The logo data URI, or null for the text fallback. */
  logo: string | null;
}

/** The footer row appended to `#write`. */
export function footerMark(doc: Document, options: FooterMarkOptions): HTMLElement {
  const row = doc.createElement('div');
  row.className = 'velk-image-mark';
  row.setAttribute('aria-hidden', 'true');
  const caption = options.caption?.trim() ?? '';
  Object.assign(row.style, {
    display: 'flex', alignItems: 'center', justifyContent: caption ? 'space-between' : 'center', gap: '24px',
    marginTop: '28px', paddingTop: '12px', borderTop: '1px solid rgba(127,127,127,.22)',
    font: '11px/1.5 system-ui,-apple-system,"Segoe UI",sans-serif', opacity: '.64', letterSpacing: '.04em', color: 'inherit',
  } satisfies Partial<CSSStyleDeclaration>);
  if (caption) {
    const left = doc.createElement('span');
    left.className = 'velk-image-mark-caption';
    left.textContent = caption;
    Object.assign(left.style, { maxWidth: '62%', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' });
    row.append(left);
  }
  if (options.logo) {
    const img = doc.createElement('img');
    img.className = 'velk-image-mark-logo';
    img.alt = '';
    img.src = options.logo;
    img.style.width = options.compact ? '28px' : '72px';
    img.style.height = 'auto';
    row.append(img);
  } else {
    const text = doc.createElement('span');
    text.className = 'velk-image-mark-logo';
    text.textContent = options.compact ? 'V' : 'Velk';
    Object.assign(text.style, { fontWeight: '700', fontSize: '14px' });
    row.append(text);
  }
  return row;
}
