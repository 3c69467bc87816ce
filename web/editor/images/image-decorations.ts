// Markdown images and image embeds in the live preview: an inline image in running text, a
// figure (alignment, size, caption) for an image alone on its line. The source shows while
// the cursor works on it; a broken image shows its alt text and the missing source.
import type { SyntaxNode } from '@lezer/common';
import { EditorView, WidgetType } from '@codemirror/view';
import { editorHostFacet, type EditorHost } from '../core/editor-host';
import { parseImageAlt, showsCaption, type ImageLayout } from '../image-layout';
import type { InlineBuilder } from '../live-preview/builder';
import type { WikiLinkMatch } from '../links/wiki-syntax';
import { pairText } from '../../i18n/texts';
import { captionLead, captionOrder } from './caption-order';
import { addFigureTools } from './figure-tools';
import { placedBinding, type ImageBinding } from './figure-edit';
import { widgetPos } from '../blocks/widgets';
import { figureClicks } from './figure-select';
import { editImageSource } from './image-menus';
import { outlineDocumentFacet } from '../live-preview/reveal';
import { failedRecently, failureEpoch, imageSize, recordImageFailure, rememberImageSize } from './failures';

export interface MarkdownImage {
  alt: string;
  src: string;
  title: string | null;
}

const NOTE_TARGET = /\.md(?:[#?].*)?$/i;
const REMOTE = /^(?:https?|data|blob):/i;

/** The parts of `![alt](src "title")`; spaces inside an unbracketed source are kept. */
export function parseMarkdownImage(text: string): MarkdownImage | null {
  const m = /^!\[((?:\\.|[^\]\\])*)\]\((.*)\)$/s.exec(text);
  if (!m) return null;
  let rest = m[2]!.trim();
  let title: string | null = null;
  const titled = /^(.*?)\s+("(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*')$/s.exec(rest);
  if (titled) {
    rest = titled[1]!.trim();
    title = titled[2]!.slice(1, -1).replace(/\\(["'])/g, '$1');
  }
  const src = rest.startsWith('<') && rest.endsWith('>') ? rest.slice(1, -1) : rest;
  return { alt: m[1]!, src, title };
}

/** A note target (`x.md`, `x.md#part`) is an embed of a note, not an image. */
export function isNoteTarget(src: string): boolean {
  return NOTE_TARGET.test(src) && !REMOTE.test(src);
}

/** Whether the image is the only content of its line (list markers and quote markers aside). */
export function aloneOnLine(lineText: string, from: number, to: number): boolean {
  const before = lineText.slice(0, from).replace(/^(?:[ \t>]*>[ \t]?)?[ \t]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)?/, '');
  return before.trim() === '' && lineText.slice(to).trim() === '';
}

export interface ImageSpec {
  /** How the image is written (block images only): the figure's tools rewrite it. */
  binding: ImageBinding | null;
  src: string;
  layout: ImageLayout;
  title: string | null;
  block: boolean;
  embed: boolean;
  /** Where the image is written when the widget is made; the widget's element finds it later (see `imageElementRange`). */
  from: number;
  to: number;
  /** A read-only preview under a revealed image line (no tools; gone when the image fails). */
  preview?: boolean;
  /** The figure number before the caption ("图 1 ·"), when the note numbers its figures. */
  captionLead?: string;
}

function sameLayout(a: ImageLayout, b: ImageLayout): boolean {
  return a.caption === b.caption && a.align === b.align && a.width === b.width && a.height === b.height
    && a.hideCaption === b.hideCaption && a.forceCaption === b.forceCaption;
}

/** The attribute on an image widget's element holding the length of the image's text. */
const LENGTH_ATTRIBUTE = 'data-image-length';

/**
 * Where the image drawn by an image widget's element is written now, or null when the element
 * left the view. The widget carries no position (a line added above keeps it as drawn): its
 * element's place in the view gives the start, the length of its text the end.
 */
export function imageElementRange(view: EditorView, element: HTMLElement): { from: number; to: number } | null {
  const length = Number(element.getAttribute(LENGTH_ATTRIBUTE));
  const from = widgetPos(view, element);
  if (from === null || !(length > 0)) return null;
  return { from, to: Math.min(from + length, view.state.doc.length) };
}

/** The image widget's element inside `target`, or around it. */
export const imageElementAround = (target: Element): HTMLElement | null => target.closest<HTMLElement>(`[${LENGTH_ATTRIBUTE}]`);
export const imageElementIn = (root: ParentNode): HTMLElement | null => root.querySelector<HTMLElement>(`[${LENGTH_ATTRIBUTE}]`);

export class ImageWidget extends WidgetType {
  readonly epoch = failureEpoch();

  constructor(readonly spec: ImageSpec) { super(); }

  /** Equal when drawn the same: the position is left out, so moving text above keeps the drawing. */
  override eq(other: ImageWidget): boolean {
    const a = this.spec, b = other.spec;
    return other.epoch === this.epoch && a.binding?.raw === b.binding?.raw && a.src === b.src && a.title === b.title && a.block === b.block
      && a.embed === b.embed && a.preview === b.preview && a.captionLead === b.captionLead
      && a.to - a.from === b.to - b.from && sameLayout(a.layout, b.layout);
  }

  override get estimatedHeight(): number {
    if (!this.spec.block) return -1;
    if (failedRecently(this.spec.src)) return 30;
    return this.spec.layout.height !== null ? this.spec.layout.height + 16 : 200;
  }

  toDOM(view: EditorView): HTMLElement {
    const { spec } = this;
    if (spec.preview) return this.previewDOM(view);
    const layout = spec.layout;
    const figure = spec.block && (layout.align !== null || layout.width !== null || layout.height !== null || showsCaption(layout, spec.embed));
    const root = document.createElement(figure ? 'figure' : 'span');
    root.className = figure ? `md-image md-image-figure${layout.align ? ` is-${layout.align}` : ''}` : `md-image${spec.block ? ' md-image-block' : ''}`;
    root.contentEditable = 'false';
    root.setAttribute(LENGTH_ATTRIBUTE, String(spec.to - spec.from));
    const image = document.createElement('img');
    image.draggable = false;
    image.decoding = 'async';
    image.alt = layout.caption;
    if (spec.title) image.title = spec.title;
    if (layout.width !== null) {
      image.width = layout.width;
      root.style.setProperty('--md-image-width', `${layout.width}px`);
    }
    if (layout.height !== null) image.height = layout.height;
    const known = spec.block && layout.width === null && layout.height === null ? imageSize(spec.src) : null;
    if (known) {
      image.width = known.width;
      image.height = known.height;
      image.style.height = 'auto';
    }
    const holder = figure ? document.createElement('div') : root;
    if (figure) {
      holder.className = 'md-image-frame';
      root.append(holder);
    }
    holder.append(image);
    if (figure && showsCaption(layout, spec.embed)) {
      const caption = document.createElement('figcaption');
      caption.className = 'md-image-caption';
      caption.textContent = spec.captionLead ? `${spec.captionLead} ${layout.caption}` : layout.caption;
      caption.title = pairText('单击编辑说明', 'Click to edit caption');
      root.append(caption);
    }
    // The tools act on the image where it is when they are used, not where it was drawn.
    const binding = spec.binding && placedBinding(spec.binding, () => widgetPos(view, root));
    if (figure && binding && !view.state.readOnly) addFigureTools(view, root, image, binding, layout);
    this.load(view, root, image, undefined, binding);
    figureClicks(view, root, image, layout.caption, binding);
    return root;
  }

  /** The image alone, under its revealed source: its width from the layout, else its natural one. */
  private previewDOM(view: EditorView): HTMLElement {
    const root = document.createElement('span');
    root.className = 'md-image-preview';
    root.contentEditable = 'false';
    const image = document.createElement('img');
    image.draggable = false;
    image.decoding = 'async';
    image.alt = this.spec.layout.caption;
    if (this.spec.layout.width !== null) image.width = this.spec.layout.width;
    if (this.spec.layout.height !== null) image.height = this.spec.layout.height;
    root.append(image);
    this.load(view, root, image, () => {
      root.hidden = true;
      view.requestMeasure();
    });
    return root;
  }

  private load(view: EditorView, root: HTMLElement, image: HTMLImageElement, onBroken?: () => void, binding: ImageBinding | null = null): void {
    const src = this.spec.src;
    const broken = onBroken ?? (() => this.markBroken(view, root, binding));
    if (!src.trim() || failedRecently(src)) {
      broken();
      return;
    }
    const fail = () => {
      recordImageFailure(src);
      broken();
      view.requestMeasure();
    };
    image.addEventListener('error', fail, { once: true });
    image.addEventListener('load', () => {
      rememberImageSize(src, image.naturalWidth, image.naturalHeight);
      view.requestMeasure();
    }, { once: true });
    let resolved: ReturnType<NonNullable<EditorHost['resolveImage']>> | undefined;
    try {
      resolved = view.state.facet(editorHostFacet).resolveImage?.(src);
    } catch {
      resolved = null;
    }
    if (typeof resolved === 'string') image.src = resolved;
    else if (resolved) resolved.then((url) => (url ? (image.src = url) : fail()), fail);
    else fail();
  }

  private markBroken(view: EditorView, root: HTMLElement, binding: ImageBinding | null): void {
    if (root.classList.contains('md-image-broken')) return;
    const src = this.spec.src;
    const figure = root.tagName === 'FIGURE';
    root.classList.add('md-image-broken');
    if (figure) root.classList.add('is-broken');
    for (const part of root.querySelectorAll('img, .md-image-frame, .md-image-tools, .md-image-resize, .md-image-size-badge')) part.remove();
    const label = document.createElement('span');
    label.className = 'md-image-broken-label';
    label.textContent = this.spec.layout.caption || src || 'image';
    // An embed names the file it could not load; a Markdown image its source.
    const name = src.slice(src.lastIndexOf('/') + 1);
    const message = !src ? 'Empty image path' : this.spec.embed ? `Image failed to load: ${name}` : `Image not found: ${src}`;
    const editable = figure && binding !== null && !view.state.readOnly && !view.state.facet(outlineDocumentFacet);
    label.title = editable ? `${message}\n${pairText('编辑源码', 'Edit source')}` : message;
    root.prepend(label);
    if (!editable) return;
    // A click on the label or the broken figure shows the source to mend it.
    label.classList.add('is-editable');
    root.addEventListener('click', (event) => {
      if ((event.target as Element | null)?.closest?.('.md-image-caption, .md-image-caption-input')) return;
      editImageSource(view, binding);
    });
  }

  /** The editor places the cursor on a press on the image, never on one in its tools or caption. */
  override ignoreEvent(event: Event): boolean {
    if (event.type !== 'mousedown') return true;
    return (event.target as Element | null)?.closest?.('.md-image-tools, .md-image-resize, .md-image-caption, .md-image-caption-input') != null;
  }
}

/** `![alt]()`: a field for the path, with pickers from the library and from the computer. */
export class ImagePathWidget extends WidgetType {
  constructor(readonly alt: string, readonly from: number, readonly to: number) { super(); }

  override eq(other: ImagePathWidget): boolean {
    return other.alt === this.alt && other.to - other.from === this.to - this.from;
  }

  toDOM(view: EditorView): HTMLElement {
    const host = view.state.facet(editorHostFacet);
    const root = document.createElement('span');
    root.className = 'md-image-url';
    root.contentEditable = 'false';
    const input = document.createElement('input');
    input.className = 'md-image-url-input';
    input.placeholder = pairText('输入图片路径', 'Image path');
    // The field stays drawn while text above it moves: its place is read when it writes.
    const written = `![${this.alt}]()`;
    const place = () => widgetPos(view, root) ?? this.from;
    const write = (text: string) => {
      const at = place();
      if (view.state.sliceDoc(at, at + written.length) !== written) return;
      view.dispatch({ changes: { from: at, to: at + written.length, insert: text }, selection: { anchor: at + text.length }, userEvent: 'input.image' });
      view.focus();
    };
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && input.value.trim()) {
        event.preventDefault();
        const path = input.value.trim();
        write(`![${this.alt}](${/[\s()]/.test(path) ? `<${path}>` : path})`);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        view.dispatch({ selection: { anchor: Math.min(place(), view.state.doc.length) } });
        view.focus();
      }
    });
    const button = (className: string, text: string, label: string, pick: () => Promise<string | null> | undefined, format: (path: string) => string) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = className;
      b.textContent = text;
      b.title = label;
      b.setAttribute('aria-label', label);
      b.addEventListener('mousedown', (event) => event.preventDefault());
      b.addEventListener('click', () => {
        void Promise.resolve(pick()).then((path) => (path ? write(format(path)) : input.focus()), () => input.focus());
      });
      return b;
    };
    root.append(`![${this.alt}](`, input, ')');
    if (host.pickImage) {
      root.append(button('md-image-url-pick', pairText('从库中选择', 'Choose from library'), pairText('从库中选择图片', 'Choose an image from the library'),
        () => host.pickImage?.({}).then((paths) => paths?.[0] ?? null), (path) => `![[${path}]]`));
    }
    if (host.pickExternalImage) {
      root.append(button('md-image-url-external', pairText('库外打开', 'Open from computer'), pairText('从电脑选择图片并导入库中', 'Choose an image from your computer and import it'),
        () => host.pickExternalImage?.(), (path) => `![${this.alt}](${/[\s()]/.test(path) ? `<${path}>` : path})`));
    }
    return root;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

function revealImage(b: InlineBuilder, from: number, to: number, block: boolean): boolean {
  if (!b.reveal.enabled || b.outline) return false;
  const line = b.doc.lineAt(from);
  for (const r of b.state.selection.ranges) {
    if (r.empty && block && r.head >= line.from && r.head <= line.to) return true;
    if (r.from <= to && r.to >= from && !(r.from <= from && r.to >= to && !r.empty)) return true;
  }
  return false;
}

/** The figure number of a block image on the line at `from`; the build then depends on the whole note. */
function numberFor(b: InlineBuilder, from: number): string | undefined {
  const order = captionOrder(b.state);
  const index = order?.index.get(b.doc.lineAt(from).from);
  if (!order || index === undefined) return undefined;
  b.wholeDocument = true;
  return captionLead(order.settings, index) || undefined;
}

function placeImage(b: InlineBuilder, spec: ImageSpec): void {
  const { from, to } = spec;
  if (spec.block && spec.binding) {
    const lead = numberFor(b, from);
    if (lead) spec = { ...spec, captionLead: lead };
  }
  if (revealImage(b, from, to, spec.block)) {
    b.mark(from, to, 'md-meta md-image-source');
    b.insert(to, new ImageWidget(spec.block ? { ...spec, preview: true } : spec), 1);
    return;
  }
  if (spec.block) b.lineClass(from, 'md-image-line');
  b.replace(from, to, new ImageWidget(spec));
}

/** A Markdown `Image` node on one line. */
export function imageNode(b: InlineBuilder, node: SyntaxNode): void {
  const line = b.doc.lineAt(node.from);
  let to = node.to;
  if (b.doc.lineAt(to).number !== line.number) return;
  let image = parseMarkdownImage(b.doc.sliceString(node.from, to));
  if (!image) {
    // A source with spaces is not a link to the parser: `![a](my image.png)`.
    const rest = line.text.slice(to - line.from);
    const m = /^\(([^()\n]*[ \t\u3000][^()\n]*)\)/.exec(rest);
    if (!m) return;
    to += m[0].length;
    image = parseMarkdownImage(b.doc.sliceString(node.from, to));
    if (!image) return;
  }
  if (isNoteTarget(image.src)) return;
  if (!image.src.trim() && image.title === null && !b.state.readOnly) {
    // An empty path asks for one while the cursor is elsewhere.
    const touched = b.state.selection.ranges.some((r) => r.to >= line.from && r.from <= line.to);
    if (!touched) b.replace(node.from, to, new ImagePathWidget(image.alt, node.from, to));
    return;
  }
  const block = aloneOnLine(line.text, node.from - line.from, to - line.from);
  const raw = b.doc.sliceString(node.from, to);
  const binding: ImageBinding | null = block ? { kind: 'markdown', raw, target: image.src, title: image.title, from: node.from } : null;
  placeImage(b, { binding, src: image.src, layout: parseImageAlt(image.alt), title: image.title, block, embed: false, from: node.from, to });
}

/** An image embed `![[name|fields]]`; false leaves it to the link decorations. */
export function imageEmbed(b: InlineBuilder, link: WikiLinkMatch, from: number, to: number, line: { from: number; text: string }): boolean {
  const fields = link.alias ?? '';
  const block = aloneOnLine(line.text, from - line.from, to - line.from);
  const binding: ImageBinding | null = block ? { kind: 'wikilink', raw: b.doc.sliceString(from, to), target: link.path, title: null, from } : null;
  placeImage(b, { binding, src: link.path, layout: parseImageAlt(fields), title: null, block, embed: true, from, to });
  return true;
}
