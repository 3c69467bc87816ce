// A Word document (.docx) → Markdown with image placeholders. The body becomes HTML through
// mammoth with our style map (code and callout paragraphs written by Word export come back
// as code blocks and callouts), is sanitised, tidied and converted.
import DOMPurify from 'dompurify';
import mammoth from 'mammoth';
import { DocxParseError, DocxTooLargeError, DOCX_MAX_BYTES, MATH_ALT_PREFIX, type DocxImageMode, type DocxImageRecord, type DocxImportResult } from './import-types';
import { restoreFormulas, takeFormulas } from './omml-import';
import { checkDocxPackage } from './package-check';
import { CALLOUT_NAME_PREFIX, CALLOUT_TYPES, VELK_CODE_CHAR_NAME, VELK_CODE_NAME } from './styles';
import { createDocxTurndown } from './turndown-docx';

export const DOCX_IMAGE_TYPES: Readonly<Record<string, string>> = {
  'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/bmp': 'bmp', 'image/webp': 'webp', 'image/svg+xml': 'svg',
};

const MERGED_NOTE = 'table with merged cells kept as HTML';
const RESERVED_NAME = /^(?:con|prn|aux|nul|com[1-9]|lpt[1-9])(?:\..*)?$/i;

function styleMap(): string[] {
  return [
    'highlight => mark',
    `p[style-name='${VELK_CODE_NAME}'] => pre:separator('\\n')`,
    // Inline code: ours, and Word's own character style for code.
    `r[style-name='${VELK_CODE_CHAR_NAME}'] => code`,
    "r[style-name='HTML Code'] => code",
    ...CALLOUT_TYPES.map((type) => `p[style-name='${CALLOUT_NAME_PREFIX}${type}'] => p.velk-callout-${type}:fresh`),
  ];
}

/** A file name from an image's alternative text, or "" when none can be made. */
export function suggestedImageName(alt: string): string {
  let name = alt.replace(/[\\/:*?"<>|\u0000-\u001f\u007f]/g, '-').replace(/\s+/g, ' ').trim().replace(/^[-.]+|[-.]+$/g, '');
  if (RESERVED_NAME.test(name)) name = `docx-${name}`;
  return name.slice(0, 60).trim();
}

/** Marks `$…$` spans of text so the converter keeps them verbatim. */
const INLINE_MATH = /(?<![\\$])\$(?![\s\d$])(?:\\.|[^$\\\n])*?(?<![\s\\])\$(?!\$)/g;

function wrapInlineMath(root: HTMLElement): void {
  const walker = root.ownerDocument.createTreeWalker(root, 4);
  const texts: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!(node.parentElement?.closest('pre, code'))) texts.push(node as Text);
  }
  for (const text of texts) {
    const value = text.data;
    INLINE_MATH.lastIndex = 0;
    if (!INLINE_MATH.test(value)) continue;
    INLINE_MATH.lastIndex = 0;
    const fragment = root.ownerDocument.createDocumentFragment();
    let last = 0;
    for (const match of value.matchAll(INLINE_MATH)) {
      fragment.append(value.slice(last, match.index));
      const span = root.ownerDocument.createElement('span');
      span.setAttribute('data-velk-math', match[0]);
      span.textContent = match[0];
      fragment.append(span);
      last = match.index + match[0].length;
    }
    fragment.append(value.slice(last));
    text.replaceWith(fragment);
  }
}

/** One-cell tables holding a callout title paragraph become callout quotes. */
function calloutTables(root: HTMLElement): void {
  for (const title of Array.from(root.querySelectorAll<HTMLElement>('table p[class*="velk-callout-"]'))) {
    const table = title.closest('table');
    const type = /(?:^|\s)velk-callout-([\w-]+)/.exec(title.className)?.[1];
    if (!table || !type || !table.isConnected) continue;
    const rows = table.querySelectorAll('tr');
    const cells = table.querySelectorAll('td, th');
    if (rows.length !== 1 || cells.length !== 1) continue;
    const quote = root.ownerDocument.createElement('blockquote');
    quote.className = `md-alert md-alert-${type}`;
    quote.setAttribute('data-velk-callout', type);
    const text = (title.textContent ?? '').trim();
    if (text && text.toLowerCase() !== type.toLowerCase()) quote.setAttribute('data-velk-callout-title', text);
    for (const child of Array.from(cells[0]!.childNodes)) if (child !== title) quote.append(child);
    table.replaceWith(quote);
  }
}

/** Tables without a header row get their first row as header, so they convert to Markdown tables. */
function headerRows(root: HTMLElement): void {
  for (const table of root.querySelectorAll('table')) {
    const first = table.querySelector('tr');
    if (!first || first.querySelector('th') || table.querySelector('[colspan]:not([colspan="1"]), [rowspan]:not([rowspan="1"])')) continue;
    for (const cell of Array.from(first.children)) {
      const th = root.ownerDocument.createElement('th');
      th.append(...Array.from(cell.childNodes));
      cell.replaceWith(th);
    }
  }
}

const noteMarker = (n: string) => `VELKNOTE${n}REF`;
const NOTE_MARKER = /VELKNOTE([\w-]+?)REF/g;

/**
 * Footnotes and endnotes as the converter writes them (a raised link to a list item at the
 * end): the references become markers, the items are taken out and answered in order, so they
 * come back as `[^n]` with `[^n]: text` definitions.
 */
function takeNotes(root: HTMLElement): { id: string; body: HTMLElement }[] {
  const notes: { id: string; body: HTMLElement }[] = [];
  for (const item of Array.from(root.querySelectorAll<HTMLElement>('li[id^="footnote-"], li[id^="endnote-"]'))) {
    const id = item.id.replace(/^(?:foot|end)note-/, '');
    for (const back of Array.from(item.querySelectorAll('a[href^="#footnote-ref-"], a[href^="#endnote-ref-"]'))) back.remove();
    const list = item.parentElement;
    item.remove();
    if (list && !list.children.length) list.remove();
    notes.push({ id: item.id.startsWith('end') ? `e${id}` : id, body: item });
  }
  for (const link of Array.from(root.querySelectorAll<HTMLAnchorElement>('a[href^="#footnote-"], a[href^="#endnote-"]'))) {
    const href = link.getAttribute('href')!;
    const id = href.startsWith('#end') ? `e${href.slice('#endnote-'.length)}` : href.slice('#footnote-'.length);
    if (!notes.some((note) => note.id === id)) continue;
    const sup = link.closest('sup');
    (sup && sup.textContent === link.textContent ? sup : link).replaceWith(root.ownerDocument.createTextNode(noteMarker(id)));
  }
  return notes;
}

const headingMarker = (n: number) => `VELKHEADING${n}LINK`;
const HEADING_MARKER = /VELKHEADING(\d+)LINK/g;

/** Links to a bookmark of a heading in the document become markers for `[[#Heading]]` links; answers their texts. */
function takeHeadingLinks(root: HTMLElement): string[] {
  const headings = new Map<string, string>();
  for (const heading of root.querySelectorAll('h1, h2, h3, h4, h5, h6')) {
    const text = (heading.textContent ?? '').replace(/\s+/g, ' ').trim();
    if (!text) continue;
    for (const anchor of heading.querySelectorAll('[id]')) headings.set(anchor.id, text);
    if (heading.id) headings.set(heading.id, text);
  }
  const out: { heading: string; label: string }[] = [];
  for (const link of Array.from(root.querySelectorAll<HTMLAnchorElement>('a[href^="#"]'))) {
    const heading = headings.get(link.getAttribute('href')!.slice(1));
    if (!heading) continue;
    const label = (link.textContent ?? '').replace(/\s+/g, ' ').trim();
    out.push({ heading, label });
    link.replaceWith(root.ownerDocument.createTextNode(headingMarker(out.length - 1)));
  }
  return out.map(({ heading, label }) => {
    const target = heading.replace(/[[\]|#^]/g, ' ').replace(/\s+/g, ' ').trim();
    return label && label !== heading ? `[[#${target}|${label.replace(/[[\]|]/g, ' ')}]]` : `[[#${target}]]`;
  });
}

let purifier: ReturnType<typeof DOMPurify> | null = null;

/** Converts a .docx into Markdown with image placeholders (`__velk_attachment_<n>__`). */
export async function convertDocx(bytes: ArrayBuffer, mode: DocxImageMode): Promise<DocxImportResult> {
  if (bytes.byteLength > DOCX_MAX_BYTES) throw new DocxTooLargeError();
  await checkDocxPackage(bytes);
  // The converter drops Office Math: formulas are taken out first and written back as TeX.
  const { bytes: body, formulas } = await takeFormulas(bytes, async () => (await import('jszip')).default);
  const images: DocxImageRecord[] = [];
  const convertImage = mammoth.images.imgElement(async (image) => {
    const placeholder = `__velk_attachment_${images.length}__`;
    const rawAlt = String((image as unknown as { altText?: string }).altText ?? '');
    const alt = rawAlt.replace(/\s+/g, ' ').trim();
    const record: DocxImageRecord = { placeholder, alt, ignored: false, math: false };
    images.push(record);
    const ext = DOCX_IMAGE_TYPES[image.contentType];
    if (alt.startsWith(MATH_ALT_PREFIX)) {
      Object.assign(record, { alt: alt.slice(MATH_ALT_PREFIX.length).trim(), ignored: true, math: true });
    } else if (!ext) {
      record.ignored = true;
    } else if (mode === 'embed') {
      record.embedSrc = `data:${image.contentType};base64,${await image.readAsBase64String()}`;
    } else {
      record.blob = new Blob([await image.readAsArrayBuffer()], { type: image.contentType });
      record.ext = ext;
      const name = suggestedImageName(alt);
      if (name) record.suggestedName = name;
    }
    return { src: placeholder };
  });
  let result: Awaited<ReturnType<typeof mammoth.convertToHtml>>;
  try {
    const input = { arrayBuffer: body, buffer: body } as unknown as Parameters<typeof mammoth.convertToHtml>[0];
    result = await mammoth.convertToHtml(input, { styleMap: styleMap(), convertImage });
  } catch (error) {
    throw new DocxParseError(error);
  }
  purifier ??= DOMPurify(window);
  const clean = purifier.sanitize(result.value, {
    FORBID_TAGS: ['script', 'style', 'iframe', 'object', 'embed', 'form', 'input', 'button', 'select', 'textarea'],
    KEEP_CONTENT: true,
  }) as string;
  const notes = [...new Set(result.messages.map((message) => message.message))];
  if (notes.length) console.debug('[docx] mammoth messages:', notes);
  const doc = new DOMParser().parseFromString(`<!doctype html><body><div id="docx-root">${clean}</div></body>`, 'text/html');
  const root = doc.getElementById('docx-root')!;
  let simplified = notes.length + images.filter((image) => image.ignored && !image.math).length;
  if (root.querySelector('td[colspan], td[rowspan], th[colspan], th[rowspan]')) {
    simplified += 1;
    notes.push(MERGED_NOTE);
  }
  calloutTables(root);
  headerRows(root);
  const footnotes = takeNotes(root);
  const headingLinks = takeHeadingLinks(root);
  wrapInlineMath(root);
  const turndown = createDocxTurndown();
  let converted = turndown.turndown(root).replace(HEADING_MARKER, (whole, n: string) => headingLinks[Number(n)] ?? whole);
  if (footnotes.length) {
    const definitions = footnotes.map((note) => `[^${note.id}]: ${turndown.turndown(note.body).replace(/\s*\n\s*/g, ' ').trim()}`);
    converted = `${converted.replace(NOTE_MARKER, (_m, id: string) => `[^${id}]`)}\n\n${definitions.join('\n')}`;
  }
  const markdown = restoreFormulas(converted, formulas).replace(/\n{3,}/g, '\n\n').trim();
  return { markdown, images, simplified, notes };
}
