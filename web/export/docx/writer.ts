// Markdown → Word document (.docx): the note rendered as for every export, then walked
// element by element into paragraphs, runs, tables, images, footnotes, bookmarks and
// native Word equations. Loaded on first use: the document library is large.
import {
  AlignmentType, Bookmark, BorderStyle, Document as WordDocument, ExternalHyperlink, FootnoteReferenceRun, HeadingLevel, ImageRun,
  ImportedXmlComponent, InternalHyperlink, LevelFormat, LineRuleType, Packer, Paragraph, ShadingType, Table, TableCell, TableRow,
  TextRun, WidthType, type IParagraphOptions, type IRunOptions, type ISectionOptions, type ParagraphChild,
} from 'docx';
import { printDiagramSvg } from '../../editor';
import { texToMathml } from '../../editor';
import { mdClass } from '../../markdown/vocabulary';
import type { ExportContext } from '../context';
import { PRODUCT_SITE } from '../html';
import { renderExportTree } from '../tree';
import { calloutColor, calloutStyles, mixIntoWhite, VELK_CODE_CHAR_NAME, VELK_CODE_CHAR_STYLE, VELK_CODE_STYLE } from './styles';
import { canvasRasterizer, displaySize, figureWidth, loadImage, svgImage, type LoadedImage, type SvgRasterizer } from './images';
import { resolveSvgColors } from '../svg-colors';
import { docxLinkMode, headingBookmarkId, hrefTarget, wikiLinkTarget, type DocxLinkMode, type LinkTarget } from './links';
import { texToOmml } from './omml';

export interface MarkdownToDocxOptions {
  title: string;
  sourcePath: string;
  /** A link target → the note it names, or nothing. */
  resolveLink?: (target: string, sourcePath: string) => { path: string } | null | undefined;
  linkMode?: DocxLinkMode;
  /** An image source → its bytes, or nothing. */
  resolveImage?: (src: string) => Promise<Blob | null | undefined>;
  rasterize?: SvgRasterizer;
  /** TeX → MathML (the math engine by default). */
  texToMathml?: (tex: string, display: boolean) => string;
  /** Reads a note of the workspace, for the notes this one embeds. */
  readNote?: (path: string) => Promise<string | null>;
  document?: Document;
}

const BODY_FONT = '宋体';
const CODE_FONT = 'Consolas';
const LINK_COLOR = '0563C1';
const GREY = '888888';
const HEADING_SIZES = [36, 30, 26, 22, 22, 22];
const HEADINGS = [HeadingLevel.HEADING_1, HeadingLevel.HEADING_2, HeadingLevel.HEADING_3, HeadingLevel.HEADING_4, HeadingLevel.HEADING_5, HeadingLevel.HEADING_6];
const SKIPPED = new Set(['STYLE', 'SCRIPT', 'LINK', 'NOSCRIPT']);
const LIST_LEVELS = 6;
const BLOCK_TAGS = new Set(['P', 'DIV', 'UL', 'OL', 'TABLE', 'PRE', 'BLOCKQUOTE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'HR', 'SECTION', 'FIGURE']);
const NO_BORDER = { style: BorderStyle.NONE, size: 0, color: 'FFFFFF' };
const NO_BORDERS = { top: NO_BORDER, bottom: NO_BORDER, left: NO_BORDER, right: NO_BORDER, insideHorizontal: NO_BORDER, insideVertical: NO_BORDER };
const TABLE_BORDER = { style: BorderStyle.SINGLE, size: 4, color: 'D0D7DE' };

type Block = Paragraph | Table;

interface RunFormat {
  bold?: boolean;
  italics?: boolean;
  code?: boolean;
  strike?: boolean;
  underline?: boolean;
  superScript?: boolean;
  subScript?: boolean;
  highlight?: boolean;
  link?: boolean;
  size?: number;
  color?: string;
}

/** How paragraphs inside a quote or callout look. */
interface BlockContext {
  quote?: boolean;
}

function xmlComponent(xml: string): ParagraphChild {
  return ImportedXmlComponent.fromXmlString(xml) as unknown as ParagraphChild;
}

function textRun(text: string, format: RunFormat, extra: Partial<IRunOptions> = {}): TextRun {
  return new TextRun({
    text,
    bold: format.bold,
    italics: format.italics,
    strike: format.strike,
    underline: format.underline || format.link ? {} : undefined,
    superScript: format.superScript,
    subScript: format.subScript,
    highlight: format.highlight ? 'yellow' : undefined,
    font: format.code ? CODE_FONT : undefined,
    style: format.code ? VELK_CODE_CHAR_STYLE : undefined,
    size: format.size ?? (format.code ? 20 : undefined),
    color: format.link ? LINK_COLOR : format.color,
    ...extra,
  });
}

function placeholderRun(text: string): TextRun {
  return new TextRun({ text, italics: true, color: GREY });
}

function tag(node: Node): string {
  return node.nodeType === 1 ? (node as Element).tagName.toUpperCase() : '';
}

function hasClass(node: Element, name: string): boolean {
  return node.classList?.contains(name) ?? false;
}

/** Converts one rendered note; the images and rasterised pictures are loaded beforehand. */
class DocxBuilder {
  readonly sections: Block[][] = [[]];
  readonly footnotes: Record<number, { children: Paragraph[] }> = {};
  private readonly footnoteNumbers = new Map<string, number>();
  private readonly headingIds = new Set<string>();
  private orderedLists = 0;

  constructor(
    private readonly write: HTMLElement,
    private readonly options: MarkdownToDocxOptions,
    private readonly images: Map<Element, LoadedImage | null>,
    private readonly formulas: Map<string, string | null>,
  ) {
    for (const heading of write.querySelectorAll('h1, h2, h3, h4, h5, h6')) if (heading.id) this.headingIds.add(heading.id);
    this.collectFootnotes();
  }

  private get blocks(): Block[] {
    return this.sections[this.sections.length - 1]!;
  }

  build(): void {
    this.walk(this.write, this.blocks, {});
  }

  private collectFootnotes(): void {
    const items = this.write.querySelectorAll('.footnotes-list > li, .md-sidenote-notes > ol > li');
    for (const li of items) {
      if (!li.id || this.footnoteNumbers.has(li.id)) continue;
      const copy = li.cloneNode(true) as HTMLElement;
      for (const back of copy.querySelectorAll('.footnote-backref')) back.remove();
      const number = this.footnoteNumbers.size + 1;
      this.footnoteNumbers.set(li.id, number);
      this.footnotes[number] = { children: [new Paragraph({ children: this.runs(copy, { size: 18 }) })] };
    }
  }

  private paragraph(options: IParagraphOptions, context: BlockContext): Paragraph {
    if (!context.quote) return new Paragraph(options);
    return new Paragraph({
      ...options,
      indent: { left: 480 },
      border: { left: { style: BorderStyle.SINGLE, size: 12, color: 'CCCCCC', space: 8 } },
    });
  }

  private walk(parent: Element, out: Block[], context: BlockContext): void {
    for (const child of Array.from(parent.childNodes)) {
      if (child.nodeType === 3) {
        const text = child.textContent ?? '';
        if (text.trim()) out.push(this.paragraph({ children: [textRun(text.trim(), {})] }, context));
        continue;
      }
      if (child.nodeType === 1) this.block(child as HTMLElement, out, context);
    }
  }

  private block(el: HTMLElement, out: Block[], context: BlockContext): void {
    const name = tag(el);
    if (SKIPPED.has(name) || (name === 'SECTION' && hasClass(el, 'footnotes')) || (name === 'HR' && hasClass(el, 'footnotes-sep'))) return;
    if (hasClass(el, mdClass.section)) {
      this.sections.push([]);
      return;
    }
    if (/^H[1-6]$/.test(name)) {
      const level = Number(name[1]);
      const id = el.id || null;
      out.push(new Paragraph({
        heading: HEADINGS[level - 1],
        outlineLevel: level - 1,
        children: [new Bookmark({ id: headingBookmarkId(id, el.textContent ?? ''), children: this.runs(el, {}) })],
      }));
      return;
    }
    if (hasClass(el, mdClass.imageGallery)) return this.gallery(el, out);
    if (hasClass(el, mdClass.diagram)) {
      out.push(this.picture(el, 600, 420, '', '') ?? new Paragraph({ alignment: AlignmentType.CENTER, children: [placeholderRun('[图表]')] }));
      return;
    }
    if (hasClass(el, mdClass.pluginBlock)) {
      if (el.querySelector('svg') && !el.querySelector('table, ul, ol, pre')) {
        out.push(this.picture(el, 480, 260, '', '') ?? this.paragraph({ children: [textRun((el.textContent ?? '').trim(), {})] }, context));
      } else this.walk(el, out, context);
      return;
    }
    if (hasClass(el, mdClass.toc)) return this.toc(el, out);
    if (hasClass(el, mdClass.mathBlock)) return this.mathBlock(el, out);
    if (name === 'P') return this.paragraphBlock(el, out, context);
    if (name === 'UL' || name === 'OL') return this.list(el, 0, out, context);
    if (name === 'BLOCKQUOTE') {
      if (hasClass(el, mdClass.alert)) return this.callout(el, out);
      this.walk(el, out, { ...context, quote: true });
      return;
    }
    if (name === 'TABLE') {
      out.push(this.table(el), new Paragraph({}));
      return;
    }
    if (name === 'PRE') {
      out.push(this.codeBlock(el), new Paragraph({}));
      return;
    }
    if (name === 'HR') {
      out.push(new Paragraph({ border: { bottom: { style: BorderStyle.SINGLE, size: 6, color: 'CCCCCC', space: 1 } }, children: [] }));
      return;
    }
    if (Array.from(el.children).some((child) => BLOCK_TAGS.has(tag(child)))) {
      this.walk(el, out, context);
      return;
    }
    const runs = this.runs(el, {});
    if ((el.textContent ?? '').trim() || runs.length) out.push(this.paragraph({ children: runs }, context));
  }

  // ---- pictures -------------------------------------------------------------------------

  private imageRun(image: LoadedImage, maxWidth: number, maxHeight = Infinity, alt = '', title = ''): ImageRun {
    const size = displaySize(image.width, image.height, maxWidth, maxHeight);
    return new ImageRun({
      type: image.type,
      data: image.data,
      transformation: { width: size.width, height: size.height },
      altText: { name: title || alt || 'image', description: alt, title },
    });
  }

  /** A rasterised element (diagram, plugin picture, formula image) as a centred picture. */
  private picture(el: Element, maxWidth: number, maxHeight: number, alt: string, title: string): Paragraph | null {
    const image = this.images.get(el);
    if (!image) return null;
    return new Paragraph({ alignment: AlignmentType.CENTER, children: [this.imageRun(image, maxWidth, maxHeight, alt, title)] });
  }

  private imageOrPlaceholder(img: HTMLImageElement, maxWidth: number): ParagraphChild[] {
    const image = this.images.get(img);
    if (image) return [this.imageRun(image, maxWidth, Infinity, img.getAttribute('alt') ?? '', img.getAttribute('title') ?? '')];
    return [placeholderRun(`[图片：${img.getAttribute('alt') || '未解析'}]`)];
  }

  private gallery(el: HTMLElement, out: Block[]): void {
    const images = Array.from(el.querySelectorAll('img'));
    const declared = Number.parseInt(el.style.getPropertyValue('--gallery-columns') || (/--gallery-columns:\s*(\d+)/.exec(el.getAttribute('style') ?? '')?.[1] ?? ''), 10);
    const columns = Math.min(6, Math.max(1, declared > 0 ? declared : images.length === 3 ? 3 : images.length <= 4 ? 2 : 3));
    const maxWidth = columns === 2 ? 250 : 165;
    const rows: TableRow[] = [];
    for (let i = 0; i < images.length; i += columns) {
      const cells = images.slice(i, i + columns).map((img) => {
        const image = this.images.get(img);
        const content = image
          ? [this.imageRun(image, maxWidth, Infinity, img.getAttribute('alt') ?? '')]
          : [placeholderRun(`[${img.getAttribute('alt') || '图片'}]`)];
        return new TableCell({ borders: NO_BORDERS, children: [new Paragraph({ alignment: AlignmentType.CENTER, children: content })] });
      });
      while (cells.length < columns) cells.push(new TableCell({ borders: NO_BORDERS, children: [new Paragraph({})] }));
      rows.push(new TableRow({ children: cells }));
    }
    if (rows.length) out.push(new Table({ rows, width: { size: 100, type: WidthType.PERCENTAGE }, borders: NO_BORDERS }));
    out.push(new Paragraph({}));
  }

  private paragraphBlock(el: HTMLElement, out: Block[], context: BlockContext): void {
    const figures = Array.from(el.children).filter((child) => hasClass(child, mdClass.imageFigure));
    if (figures.length) {
      for (const figure of figures) {
        const img = figure.querySelector('img');
        const alignment = hasClass(figure, 'is-center') ? AlignmentType.CENTER : hasClass(figure, 'is-right') ? AlignmentType.RIGHT : AlignmentType.LEFT;
        if (img) out.push(new Paragraph({ alignment, children: this.imageOrPlaceholder(img, figureWidth(img.getAttribute('width'))) }));
        const caption = figure.querySelector(`.${mdClass.imageCaption}`)?.textContent?.trim();
        if (caption) out.push(new Paragraph({ alignment, children: [new TextRun({ text: caption, italics: true, size: 18, color: '666666' })] }));
      }
      return;
    }
    const onlyImages = Array.from(el.childNodes).every((node) => tag(node) === 'IMG' || tag(node) === 'BR' || (node.nodeType === 3 && !(node.textContent ?? '').trim()));
    const images = el.querySelectorAll('img');
    if (onlyImages && images.length) {
      for (const img of images) out.push(new Paragraph({ alignment: AlignmentType.CENTER, children: this.imageOrPlaceholder(img, figureWidth(img.getAttribute('width'))) }));
      return;
    }
    out.push(this.paragraph({ children: this.runs(el, {}) }, context));
  }

  private toc(el: HTMLElement, out: Block[]): void {
    for (const item of el.querySelectorAll<HTMLElement>(`.${mdClass.tocItem}`)) {
      const level = Number(/(?:^|\s)md-toc-h([1-6])(?:\s|$)/.exec(item.className)?.[1] ?? 1);
      out.push(new Paragraph({ indent: { left: 240 * (level - 1) }, children: this.runs(item, {}) }));
    }
  }

  private mathBlock(el: HTMLElement, out: Block[]): void {
    const tex = el.getAttribute('data-math') ?? '';
    const omml = this.formulas.get(`D${tex}`);
    if (omml) {
      out.push(new Paragraph({ alignment: AlignmentType.CENTER, children: [xmlComponent(omml)] }));
      return;
    }
    const picture = this.picture(el, 480, 260, `velk-math:${tex}`, 'math');
    out.push(picture ?? new Paragraph({ alignment: AlignmentType.CENTER, children: [textRun(`$$${tex}$$`, {})] }));
  }

  private callout(el: HTMLElement, out: Block[]): void {
    const type = Array.from(el.classList).map((c) => /^md-alert-(?!name-|text)([\w-]+)$/.exec(c)?.[1]).find(Boolean) ?? 'note';
    const color = calloutColor(type);
    const title = el.querySelector(`.${mdClass.alertText}`)?.textContent?.trim() || type.charAt(0).toUpperCase() + type.slice(1);
    const inner: Block[] = [new Paragraph({ style: `VelkCallout-${type}`, children: [new TextRun({ text: title, bold: true, color })] })];
    for (const child of Array.from(el.children)) {
      if (hasClass(child, mdClass.alertTextContainer)) continue;
      this.block(child as HTMLElement, inner, {});
    }
    out.push(new Table({
      width: { size: 100, type: WidthType.PERCENTAGE },
      borders: NO_BORDERS,
      rows: [new TableRow({ children: [new TableCell({
        borders: NO_BORDERS,
        shading: { type: ShadingType.CLEAR, color: 'auto', fill: mixIntoWhite(color, 0.07) },
        children: inner,
      })] })],
    }), new Paragraph({}));
  }

  private table(el: HTMLElement): Table {
    const rows = Array.from(el.querySelectorAll('tr')).filter((tr) => tr.closest('table') === el);
    const columns = Math.max(1, ...rows.map((tr) => Array.from(tr.children).reduce((n, cell) => n + Math.max(1, Number(cell.getAttribute('colspan')) || 1), 0)));
    const tableRows = rows.map((tr) => {
      const header = tag(tr.children[0] ?? tr) === 'TH';
      const cells = Array.from(tr.children).map((cell) => {
        const align = /text-align:\s*(left|center|right)/i.exec(cell.getAttribute('style') ?? '')?.[1]?.toLowerCase();
        const alignment = align === 'center' ? AlignmentType.CENTER : align === 'right' ? AlignmentType.RIGHT : AlignmentType.LEFT;
        const blocks: Block[] = [];
        if (Array.from(cell.children).some((child) => BLOCK_TAGS.has(tag(child)))) this.walk(cell, blocks, {});
        const children = blocks.length ? blocks : [new Paragraph({ alignment, children: this.runs(cell, { bold: header }) })];
        return new TableCell({
          children,
          columnSpan: Number(cell.getAttribute('colspan')) > 1 ? Number(cell.getAttribute('colspan')) : undefined,
          rowSpan: Number(cell.getAttribute('rowspan')) > 1 ? Number(cell.getAttribute('rowspan')) : undefined,
          shading: header ? { type: ShadingType.CLEAR, color: 'auto', fill: 'F2F4F7' } : undefined,
        });
      });
      return new TableRow({ children: cells, tableHeader: header || undefined });
    });
    return new Table({
      rows: tableRows.length ? tableRows : [new TableRow({ children: [new TableCell({ children: [new Paragraph({})] })] })],
      width: { size: 100, type: WidthType.PERCENTAGE },
      columnWidths: Array.from({ length: columns }, () => Math.floor(9000 / columns)),
      borders: { top: TABLE_BORDER, bottom: TABLE_BORDER, left: TABLE_BORDER, right: TABLE_BORDER, insideHorizontal: TABLE_BORDER, insideVertical: TABLE_BORDER },
    });
  }

  private codeBlock(el: HTMLElement): Paragraph {
    const code = (el.querySelector('code') ?? el).textContent ?? '';
    const lines = code.replace(/\r\n?/g, '\n').replace(/\n$/, '').split('\n');
    return new Paragraph({
      style: VELK_CODE_STYLE,
      children: lines.map((line, i) => new TextRun({ text: line || ' ', break: i > 0 ? 1 : undefined })),
    });
  }

  // ---- lists ----------------------------------------------------------------------------

  /**
   * A list as numbered or bulleted paragraphs at the list's depth. A numbered list nested in a
   * numbered one continues the outer list's numbering at the deeper level (Word restarts a
   * level after each item of a higher one), so the nesting survives a round trip.
   */
  private list(el: HTMLElement, depth: number, out: Block[], context: BlockContext, outerInstance = 0): void {
    const ordered = tag(el) === 'OL';
    const level = Math.min(depth, LIST_LEVELS - 1);
    const instance = ordered ? (outerInstance || ++this.orderedLists) : 0;
    for (const li of Array.from(el.children).filter((child) => tag(child) === 'LI') as HTMLElement[]) {
      const checkbox = li.querySelector(':scope > input[type="checkbox"], :scope > p > input[type="checkbox"]') as HTMLInputElement | null;
      const task = hasClass(li, mdClass.taskListItem) || checkbox !== null;
      const inline = li.ownerDocument.createDocumentFragment();
      const nested: HTMLElement[] = [];
      for (const child of Array.from(li.childNodes)) {
        const name = tag(child);
        if (name === 'UL' || name === 'OL' || (BLOCK_TAGS.has(name) && name !== 'P')) nested.push(child as HTMLElement);
        else inline.append(child.cloneNode(true));
      }
      const holder = li.ownerDocument.createElement('span');
      holder.append(inline);
      const first = holder.firstChild;
      if (first?.nodeType === 3) first.textContent = (first.textContent ?? '').trimStart();
      const runs = this.runs(holder, {});
      const options: IParagraphOptions = { indent: { left: 360 * (depth + 1) }, children: runs };
      if (task) {
        const checked = checkbox?.checked || checkbox?.hasAttribute('checked');
        out.push(this.paragraph({ ...options, children: [new TextRun(checked ? '☑ ' : '☐ '), ...runs] }, context));
      } else if (ordered) {
        out.push(this.paragraph({ ...options, numbering: { reference: 'ordered-list', level, instance } }, context));
      } else {
        out.push(this.paragraph({ ...options, numbering: { reference: 'velk-bullets', level } }, context));
      }
      for (const child of nested) {
        if (tag(child) === 'UL' || tag(child) === 'OL') this.list(child, depth + 1, out, context, ordered ? instance : 0);
        else this.block(child, out, context);
      }
    }
  }

  // ---- runs -----------------------------------------------------------------------------

  private runs(node: Node, format: RunFormat): ParagraphChild[] {
    const out: ParagraphChild[] = [];
    for (const child of Array.from(node.childNodes)) this.run(child, format, out);
    return out;
  }

  private run(node: Node, format: RunFormat, out: ParagraphChild[]): void {
    if (node.nodeType === 3) {
      const text = (node.textContent ?? '').replace(/[\r\n]+/g, ' ');
      if (text) out.push(textRun(text, format));
      return;
    }
    if (node.nodeType !== 1) return;
    const el = node as HTMLElement;
    const name = tag(el);
    if (SKIPPED.has(name) || name === 'INPUT' || hasClass(el, 'footnote-backref') || hasClass(el, 'md-heading-anchor')) return;
    if (el.hasAttribute('data-math')) {
      const tex = el.getAttribute('data-math') ?? '';
      const display = el.getAttribute('data-display') === 'true';
      const omml = this.formulas.get(`${display ? 'D' : 'I'}${tex}`);
      out.push(omml ? xmlComponent(omml) : textRun(display ? `$$${tex}$$` : `$${tex}$`, format));
      return;
    }
    const footnote = this.footnoteReference(el);
    if (footnote !== null) {
      out.push(new FootnoteReferenceRun(footnote));
      return;
    }
    switch (name) {
      case 'BR':
        out.push(new TextRun({ break: 1 }));
        return;
      case 'IMG':
        out.push(...this.imageOrPlaceholder(el as HTMLImageElement, figureWidth(el.getAttribute('width'))));
        return;
      case 'A':
        return this.link(el, format, out);
      case 'SVG':
        return;
    }
    const next: RunFormat = { ...format };
    if (name === 'STRONG' || name === 'B') next.bold = true;
    if (name === 'EM' || name === 'I') next.italics = true;
    if (name === 'CODE') next.code = true;
    if (name === 'S' || name === 'DEL' || name === 'STRIKE') next.strike = true;
    if (name === 'U' || name === 'INS') next.underline = true;
    if (name === 'SUP') next.superScript = true;
    if (name === 'SUB') next.subScript = true;
    if (name === 'MARK') next.highlight = true;
    for (const child of Array.from(el.childNodes)) this.run(child, next, out);
  }

  private footnoteReference(el: HTMLElement): number | null {
    if (tag(el) !== 'SUP' || !(hasClass(el, 'footnote-ref') || hasClass(el, mdClass.sidenoteFootnoteRef))) return null;
    const href = el.querySelector('a')?.getAttribute('href') ?? '';
    return this.footnoteNumbers.get(href.replace(/^#/, '')) ?? null;
  }

  private link(el: HTMLElement, format: RunFormat, out: ParagraphChild[]): void {
    const target = this.linkTarget(el);
    if (target.kind === 'text') {
      for (const child of Array.from(el.childNodes)) this.run(child, format, out);
      return;
    }
    const children = this.runs(el, { ...format, link: true });
    if (target.kind === 'bookmark') out.push(new InternalHyperlink({ anchor: target.anchor, children }));
    else out.push(new ExternalHyperlink({ link: target.link, children }));
  }

  private linkTarget(el: HTMLElement): LinkTarget {
    if (hasClass(el, mdClass.internalLink)) {
      return wikiLinkTarget(el.getAttribute('data-href') ?? '', hasClass(el, mdClass.unresolved), {
        mode: docxLinkMode(this.options.linkMode),
        sourcePath: this.options.sourcePath,
        headingIds: this.headingIds,
        resolve: (target) => this.options.resolveLink?.(target, this.options.sourcePath)?.path ?? null,
      });
    }
    return hrefTarget(el.getAttribute('href') ?? '', this.headingIds);
  }
}

function exportContext(options: MarkdownToDocxOptions): ExportContext {
  return {
    title: options.title, sourcePath: options.sourcePath, resolveImage: () => null, css: '', lightBg: '#fff', lightText: '#000',
    bodyClass: '', bodyStyle: '', headingNumbers: false, ...(options.readNote ? { readNote: options.readNote } : {}),
  };
}

/** Loads every image and rasterises every picture the walk will need. */
async function loadPictures(write: HTMLElement, options: MarkdownToDocxOptions): Promise<Map<Element, LoadedImage | null>> {
  const rasterize = options.rasterize ?? canvasRasterizer;
  const pictures = new Map<Element, LoadedImage | null>();
  const jobs: Promise<void>[] = [];
  for (const img of write.querySelectorAll('img')) {
    jobs.push((async () => {
      const src = img.getAttribute('src') ?? '';
      let blob: Blob | null | undefined = null;
      try {
        blob = src ? await options.resolveImage?.(src) : null;
      } catch (error) {
        console.warn('[docx] image not resolved', src, error);
      }
      pictures.set(img, blob ? await loadImage(blob, src, rasterize).catch(() => null) : null);
    })());
  }
  const drawn = write.querySelectorAll(`.${mdClass.diagram}, .${mdClass.pluginBlock}, .${mdClass.mathBlock}`);
  for (const el of drawn) {
    const svg = el.querySelector('svg');
    if (!svg) continue;
    // A diagram is drawn as the editor shows it on a white page: the theme's diagram colours
    // (the print palette in dark appearance), its own variables and colour mixes resolved.
    const themed = hasClass(el, mdClass.diagram) ? resolveSvgColors(svgMarkup(printDiagramSvg(svg as SVGSVGElement))) : svgMarkup(svg);
    jobs.push(svgImage(themed, rasterize).then((image) => void pictures.set(el, image), () => void pictures.set(el, null)));
  }
  await Promise.all(jobs);
  return pictures;
}

function svgMarkup(svg: SVGElement): string {
  const copy = svg.cloneNode(true) as SVGElement;
  if (!copy.getAttribute('xmlns')) copy.setAttribute('xmlns', 'http://www.w3.org/2000/svg');
  return copy.outerHTML;
}

/** Every distinct formula of the note as OMML (or null when it cannot be converted). */
function convertFormulas(write: HTMLElement, toMathml: (tex: string, display: boolean) => string): Map<string, string | null> {
  const formulas = new Map<string, string | null>();
  for (const el of write.querySelectorAll('[data-math]')) {
    const tex = el.getAttribute('data-math') ?? '';
    const display = el.getAttribute('data-display') === 'true' || hasClass(el, mdClass.mathBlock);
    const key = `${display ? 'D' : 'I'}${tex}`;
    if (!formulas.has(key)) formulas.set(key, texToOmml(tex, display, toMathml));
  }
  return formulas;
}

function numbering() {
  return {
    config: [
      {
        reference: 'ordered-list',
        levels: Array.from({ length: LIST_LEVELS }, (_, level) => ({
          level,
          format: LevelFormat.DECIMAL,
          text: `%${level + 1}.`,
          alignment: AlignmentType.LEFT,
          style: { paragraph: { indent: { left: 360 * (level + 1), hanging: 360 } } },
        })),
      },
      {
        reference: 'velk-bullets',
        levels: Array.from({ length: LIST_LEVELS }, (_, level) => ({
          level,
          format: LevelFormat.BULLET,
          text: '•',
          alignment: AlignmentType.LEFT,
          style: { paragraph: { indent: { left: 360 * (level + 1), hanging: 180 } }, run: { size: 18 } },
        })),
      },
    ],
  };
}

function headingStyle(level: number) {
  return {
    run: { size: HEADING_SIZES[level - 1], bold: true, color: '1F2328', font: { ascii: BODY_FONT, eastAsia: BODY_FONT, hAnsi: BODY_FONT } },
    paragraph: { spacing: { before: 260, after: 140 }, keepNext: true },
  };
}

/** The note as a .docx file. */
export async function markdownToDocx(markdown: string, options: MarkdownToDocxOptions): Promise<Blob> {
  const write = await renderExportTree(markdown, exportContext(options), {
    sidenotes: 'footnote',
    resolveLink: options.resolveLink,
    document: options.document,
  });
  const [pictures, formulas] = [await loadPictures(write, options), convertFormulas(write, options.texToMathml ?? texToMathml)];
  const builder = new DocxBuilder(write, options, pictures, formulas);
  builder.build();
  const sections: ISectionOptions[] = builder.sections.map((children) => ({ children }));
  const doc = new WordDocument({
    creator: 'Velk',
    lastModifiedBy: 'Velk',
    description: `Created with Velk (${PRODUCT_SITE})`,
    subject: 'Created with Velk',
    keywords: 'Velk, Markdown',
    title: options.title,
    numbering: numbering(),
    footnotes: builder.footnotes,
    styles: {
      default: {
        document: {
          run: { font: { ascii: BODY_FONT, eastAsia: BODY_FONT, hAnsi: BODY_FONT }, size: 22 },
          paragraph: { spacing: { line: 320, lineRule: LineRuleType.AUTO } },
        },
        heading1: headingStyle(1), heading2: headingStyle(2), heading3: headingStyle(3),
        heading4: headingStyle(4), heading5: headingStyle(5), heading6: headingStyle(6),
        hyperlink: { run: { color: LINK_COLOR, underline: {} } },
        footnoteText: { run: { size: 18 } },
      },
      paragraphStyles: [
        {
          id: VELK_CODE_STYLE, name: 'Velk Code', basedOn: 'Normal', quickFormat: true, semiHidden: true, unhideWhenUsed: true,
          run: { font: { ascii: CODE_FONT, eastAsia: CODE_FONT, hAnsi: CODE_FONT }, size: 18 },
          paragraph: { spacing: { before: 120, after: 120, line: 240, lineRule: LineRuleType.AUTO }, shading: { type: ShadingType.CLEAR, color: 'auto', fill: 'F6F8FA' } },
        },
        ...calloutStyles(),
      ],
      characterStyles: [
        { id: VELK_CODE_CHAR_STYLE, name: VELK_CODE_CHAR_NAME, basedOn: 'DefaultParagraphFont', semiHidden: true, run: { font: { ascii: CODE_FONT, eastAsia: CODE_FONT, hAnsi: CODE_FONT } } },
      ],
    },
    sections: sections.length ? sections : [{ children: [] }],
  });
  return Packer.toBlob(doc);
}
