// The page spec of a print or PDF export: paper, margins, the running header and footer
// with their placeholders, and the front-matter values that may override them.
import { parse } from 'yaml';
import { asPlainObject } from '../../platform/decode';
import type { PdfMargins, Preferences } from '../../prefs';
import { frontMatterYaml } from '../../markdown/frontmatter';

export const PAPER_SIZES = ['A4', 'A3', 'A5', 'B5', 'Letter', 'Legal', 'Tabloid'] as const;
export type PaperSize = (typeof PAPER_SIZES)[number];

/** Paper sizes in inches (width, height); an unlisted name is A4. */
const PAPER_INCHES: Record<PaperSize, [number, number]> = {
  A3: [11.6929, 16.5354],
  A4: [8.2677, 11.6929],
  A5: [5.8268, 8.2677],
  B5: [6.9291, 9.8425],
  Letter: [8.5, 11],
  Legal: [8.5, 14],
  Tabloid: [11, 17],
};

export function paperInches(size: string): { width: number; height: number } {
  const [width, height] = PAPER_INCHES[size as PaperSize] ?? PAPER_INCHES.A4;
  return { width, height };
}

export function paperSize(value: unknown): PaperSize {
  return PAPER_SIZES.includes(value as PaperSize) ? (value as PaperSize) : 'A4';
}

export interface PageSpec {
  size: PaperSize;
  margin: number;
  margins?: PdfMargins;
  /** Expanded header and footer; page numbers are marker characters (`PAGE_MARK`, `PAGES_MARK`). */
  header: string;
  footer: string;
  headerSpecified: boolean;
  footerSpecified: boolean;
  breakBeforeH1: boolean;
  extraHtml: string;
}

/** Stand-ins for the current page number and the page count inside an expanded text. */
export const PAGE_MARK = '\uE000';
export const PAGES_MARK = '\uE001';
const MARKS = /[\uE000\uE001]/g;

/** A margin as typed: rounded and clamped to 0…50; anything but a number is 0. */
export function clampMargin(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN;
  if (!Number.isFinite(n)) return 0;
  return Math.min(50, Math.max(0, Math.round(n)));
}

/** The CSS margin of a spec: top, right, bottom, left in millimetres. */
export function cssMargin(spec: Pick<PageSpec, 'margin' | 'margins'>): string {
  const m = spec.margins;
  if (!m) return `${spec.margin}mm`;
  return `${m.top}mm ${m.right}mm ${m.bottom}mm ${m.left}mm`;
}

// ---- front matter --------------------------------------------------------------------

export type FrontMatterKey = 'header' | 'footer' | 'author';

/** A front-matter value as text: lists joined with ", ", null as empty. */
export function frontMatterText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (Array.isArray(value)) return value.map(frontMatterText).join(', ');
  if (value instanceof Date) return value.toISOString().slice(0, 10);
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

/** The text's front-matter block read as YAML; null when there is none or it is not a YAML mapping. */
function textBlock(text: string): Record<string, unknown> | null {
  const yaml = frontMatterYaml(text.slice(0, 4000));
  if (yaml === null) return null;
  try {
    return asPlainObject(parse(yaml, { uniqueKeys: false }));
  } catch {
    return null;
  }
}

/**
 * The header, footer and author a note's front matter gives (only asked while the
 * override preference is on). A key in the text's block wins; else the parsed front
 * matter; a key absent everywhere is not given.
 */
export function pdfYaml(text: string, parsed: Record<string, unknown> | null): Partial<Record<FrontMatterKey, string>> {
  const out: Partial<Record<FrontMatterKey, string>> = {};
  const block = textBlock(text);
  for (const key of ['header', 'footer', 'author'] as const) {
    // A block scalar's final line break is no part of a one-line header.
    if (block && Object.hasOwn(block, key)) out[key] = frontMatterText(block[key]).replace(/\n+$/, '');
    else if (parsed && Object.hasOwn(parsed, key)) out[key] = frontMatterText(parsed[key]);
  }
  return out;
}

// ---- placeholders --------------------------------------------------------------------

export type ChromePreferences = Pick<
  Preferences,
  'pdfAuthor' | 'pdfHeader' | 'pdfFooter' | 'pdfYamlOverride' | 'templateAgency' | 'templateDocNumber'
>;

export interface ChromeNote {
  /** The export title. */
  title: string;
  /** The note's text (for its front-matter block). */
  text: string;
  /** The note's parsed front matter. */
  frontMatter: Record<string, unknown> | null;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** The placeholder values for a note; page numbers are markers. */
export function templateVars(note: ChromeNote, prefs: ChromePreferences, now: Date = new Date(), override = prefs.pdfYamlOverride ? pdfYaml(note.text, note.frontMatter) : {}): Record<string, string> {
  const fm = note.frontMatter ?? {};
  const own = (key: string) => (Object.hasOwn(fm, key) ? frontMatterText(fm[key]) : '');
  const prefAuthor = typeof prefs.pdfAuthor === 'string' ? prefs.pdfAuthor.trim() : '';
  const author = override.author !== undefined ? override.author : prefAuthor || own('author');
  const date = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  return {
    title: note.title,
    author,
    school: own('school'),
    advisor: own('advisor'),
    department: own('department'),
    agency: typeof prefs.templateAgency === 'string' ? prefs.templateAgency : '',
    document_number: typeof prefs.templateDocNumber === 'string' ? prefs.templateDocNumber : '',
    cn_date: `${now.getFullYear()}年${now.getMonth() + 1}月${now.getDate()}日`,
    date,
    today: date,
    pageNo: PAGE_MARK,
    page: PAGE_MARK,
    pageCount: PAGES_MARK,
    totalPages: PAGES_MARK,
    pages: PAGES_MARK,
  };
}

/** Replaces every `${name}` whose name is known; stray marker characters are dropped first. */
export function expandPlaceholders(template: string, vars: Record<string, string>): string {
  return template.replace(MARKS, '').replace(/\$\{(\w+)\}/g, (whole, name: string) => {
    if (!Object.hasOwn(vars, name)) return whole;
    const value = vars[name]!;
    return value === PAGE_MARK || value === PAGES_MARK ? value : value.replace(MARKS, '');
  });
}

export interface PdfChrome {
  header: string;
  footer: string;
  headerSpecified: boolean;
  footerSpecified: boolean;
}

/** The running header and footer: the front matter's when it gives them, else the preferences'. */
export function pdfChrome(note: ChromeNote, prefs: ChromePreferences, now: Date = new Date()): PdfChrome {
  const override = prefs.pdfYamlOverride ? pdfYaml(note.text, note.frontMatter) : {};
  const vars = templateVars(note, prefs, now, override);
  const part = (key: 'header' | 'footer', pref: unknown) => {
    const given = override[key];
    const value = (given !== undefined ? given : typeof pref === 'string' ? pref : '').trim();
    return { text: value ? expandPlaceholders(value, vars) : '', specified: value !== '' || given !== undefined };
  };
  const header = part('header', prefs.pdfHeader);
  const footer = part('footer', prefs.pdfFooter);
  return { header: header.text, footer: footer.text, headerSpecified: header.specified, footerSpecified: footer.specified };
}

export type SpecPreferences = ChromePreferences & Pick<Preferences, 'pdfPageSize' | 'pdfMargin' | 'pdfMargins' | 'pdfPageBreakH1' | 'pdfExtraHtml'>;

export function pagedSpec(note: ChromeNote, prefs: SpecPreferences, now: Date = new Date()): PageSpec {
  const margin = clampMargin(prefs.pdfMargin);
  const m = prefs.pdfMargins;
  const margins = m && typeof m === 'object'
    ? { top: clampMargin(m.top), right: clampMargin(m.right), bottom: clampMargin(m.bottom), left: clampMargin(m.left) }
    : undefined;
  return {
    size: paperSize(prefs.pdfPageSize),
    margin,
    ...(margins ? { margins } : {}),
    ...pdfChrome(note, prefs, now),
    breakBeforeH1: prefs.pdfPageBreakH1 === true,
    extraHtml: typeof prefs.pdfExtraHtml === 'string' ? prefs.pdfExtraHtml : '',
  };
}

// ---- CSS text ------------------------------------------------------------------------

/** A quoted CSS string: backslash and quote escaped, line breaks as `\A `, control characters dropped. */
export function cssString(text: string): string {
  const body = text
    .replace(/\r\n?/g, '\n')
    .replace(/\\/g, '\\\\')
    .replace(/"/g, '\\"')
    .replace(/\n/g, '\\A ')
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u001f\u007f]/g, '');
  return `"${body}"`;
}

/** The `content` value of a margin box: quoted literal parts and page counters, joined by spaces. */
export function marginBoxContent(text: string): string {
  const parts: string[] = [];
  for (const piece of text.split(/([\uE000\uE001])/)) {
    if (piece === PAGE_MARK) parts.push('counter(page)');
    else if (piece === PAGES_MARK) parts.push('counter(pages)');
    else if (piece) parts.push(cssString(piece));
  }
  return parts.join(' ');
}
