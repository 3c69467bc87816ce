// Image galleries in the live editor: the lines between `<!-- velk-gallery … -->` and
// `<!-- /velk-gallery -->` show as a grid of images with its tools while the cursor is
// elsewhere; broken markers show what is wrong and how to mend it. Grouping a run of
// images into a gallery and inserting an empty one are commands.
import { EditorSelection, StateField, type EditorState, type Extension, type Text } from '@codemirror/state';
import { Decoration, EditorView, WidgetType, type DecorationSet } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import { editorHostFacet, setImageSource } from '../core/editor-host';
import {
  formatGalleryComment, galleryCloseRe, galleryImageLine, galleryOpenRe, type BrokenGallery, type Gallery,
  type GalleryAlign, type GalleryFit,
} from '../image-layout';
import { editorFocusField } from '../live-preview/reveal';
import { failedRecently, failureEpoch, recordImageFailure } from './failures';
import { galleryField, gallerySpan } from './gallery-field';
import { imageCaret, isWholeLineImage } from './image-caret';
import { editGallerySource, galleryRevealed, imageSelectionFilter, revealedGalleryField } from './image-selection';
import { openImageViewer } from './lightbox';

export { galleryField, type GalleryState } from './gallery-field';

/** Whole-line images around a position: the run of at least two, or null (a gallery comment next to the run cancels). */
export function imageRunAround(doc: Text, pos: number): { first: number; last: number } | null {
  const isImage = (n: number) => isWholeLineImage(doc.line(n).text);
  const isBlank = (n: number) => !doc.line(n).text.trim();
  const isMarker = (n: number) => n >= 1 && n <= doc.lines && (galleryOpenRe.test(doc.line(n).text) || galleryCloseRe.test(doc.line(n).text));
  let line = doc.lineAt(pos).number;
  if (!isImage(line)) return null;
  let first = line;
  let count = 1;
  for (let n = line - 1; n >= 1; n--) {
    if (isImage(n)) { first = n; count++; } else if (!isBlank(n)) break;
  }
  let last = line;
  for (let n = line + 1; n <= doc.lines; n++) {
    if (isImage(n)) { last = n; count++; } else if (!isBlank(n)) break;
  }
  line = first;
  if (count < 2 || isMarker(first - 1) || isMarker(last + 1)) return null;
  return { first, last };
}

export function groupImagesIntoGallery(view: EditorView, pos: number = view.state.selection.main.head): boolean {
  const doc = view.state.doc;
  const run = imageRunAround(doc, pos);
  if (!run) return false;
  const from = doc.line(run.first).from;
  const to = doc.line(run.last).to;
  const open = '<!-- velk-gallery columns=2 gap=8 -->\n';
  const close = '\n<!-- /velk-gallery -->\n';
  const after = to + open.length + close.length;
  view.dispatch({
    changes: [{ from, insert: open }, { from: to, insert: close }],
    selection: EditorSelection.cursor(Math.min(after, doc.length + open.length + close.length)),
    userEvent: 'input.gallery',
  });
  return true;
}

export function insertEmptyGallery(view: EditorView): boolean {
  const line = view.state.doc.lineAt(view.state.selection.main.head);
  const insert = '\n<!-- velk-gallery columns=2 gap=8 -->\n\n<!-- /velk-gallery -->\n';
  view.dispatch({ changes: { from: line.to, insert }, selection: EditorSelection.cursor(line.to + insert.length), userEvent: 'input.gallery', scrollIntoView: true });
  return true;
}

function rewriteOpening(view: EditorView, gallery: Gallery, settings: { columns: number; gap: number; fit: GalleryFit; height: number; align: GalleryAlign }): void {
  const line = view.state.doc.line(gallery.startLine + 1);
  const text = formatGalleryComment(settings.columns, settings.gap, settings.fit, settings.height, settings.align);
  if (text !== line.text) view.dispatch({ changes: { from: line.from, to: line.to, insert: text }, userEvent: 'input.gallery' });
}

/** Appends images after the gallery's last image line (or its opening line). */
export function appendToGallery(view: EditorView, gallery: Gallery, sources: readonly string[]): void {
  const lastLine = gallery.images.length ? gallery.images[gallery.images.length - 1]!.line : gallery.startLine;
  const at = view.state.doc.line(lastLine + 1).to;
  const insert = sources.map((src) => `\n${galleryImageLine(src)}`).join('');
  view.dispatch({ changes: { from: at, insert }, userEvent: 'input.gallery' });
}

function menuButton(label: string, text: string, run: () => void, pressed?: boolean): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'md-image-gallery-tool';
  b.title = label;
  b.textContent = text;
  if (pressed !== undefined) b.setAttribute('aria-pressed', String(pressed));
  b.addEventListener('mousedown', (event) => event.preventDefault());
  b.addEventListener('click', (event) => {
    event.preventDefault();
    event.stopPropagation();
    run();
  });
  return b;
}

/** The gallery cell or placeholder under the pointer in an editable editor (one page-wide). */
interface PasteTarget {
  view: EditorView;
  element: HTMLElement;
  gallery: Gallery;
  /** The cell's image line (0-based); null for a placeholder. */
  line: number | null;
}

let pasteTarget: PasteTarget | null = null;

function markPasteTarget(element: HTMLElement, target: Omit<PasteTarget, 'element'>): void {
  element.addEventListener('mouseenter', () => {
    if (target.view.state.readOnly) return;
    pasteTarget?.element.classList.remove('is-paste-target');
    pasteTarget = { ...target, element };
    element.classList.add('is-paste-target');
  });
  element.addEventListener('mouseleave', () => {
    if (pasteTarget?.element !== element) return;
    element.classList.remove('is-paste-target');
    pasteTarget = null;
  });
}

/** Where pasted images go in a gallery: a cell's image line (0-based), or the end for a placeholder (line null). */
export interface GalleryPasteTarget {
  gallery: Gallery;
  line: number | null;
  /** The cell shows an image, so putting another there replaces it. */
  filled: boolean;
}

/**
 * The gallery spot pasted images go to: the cell or placeholder under the pointer, else the
 * cell whose image line holds the cursor; null when neither is in a gallery of this editor.
 */
export function galleryPasteTarget(view: EditorView): GalleryPasteTarget | null {
  if (pasteTarget && pasteTarget.view === view && pasteTarget.element.isConnected) {
    const { gallery, line, element } = pasteTarget;
    return { gallery, line, filled: line !== null && !element.classList.contains('md-image-gallery-missing') };
  }
  const sel = view.state.selection.main;
  if (!sel.empty) return null;
  const line = view.state.doc.lineAt(sel.head).number - 1;
  for (const gallery of view.state.field(galleryField, false)?.galleries ?? []) {
    const image = gallery.images.find((i) => i.line === line);
    if (image) return { gallery, line, filled: image.src.trim() !== '' && !failedRecently(image.src) };
  }
  return null;
}

/** Puts pasted image references into `target`: the first replaces a cell's image, placeholders append them all. */
export function pasteIntoGallery(view: EditorView, sources: readonly string[], target: GalleryPasteTarget | null = galleryPasteTarget(view)): boolean {
  if (!target || !sources.length) return false;
  // The images were stored meanwhile: the gallery is looked up again in the note as it is now.
  const galleries = view.state.field(galleryField, false)?.galleries ?? [];
  if (target.line === null) {
    const gallery = galleries.find((g) => g.startLine === target.gallery.startLine);
    if (!gallery) return false;
    appendToGallery(view, gallery, sources);
    return true;
  }
  const cell = target.line;
  const gallery = galleries.find((g) => g.images.some((i) => i.line === cell));
  if (!gallery) return false;
  const line = view.state.doc.line(cell + 1);
  view.dispatch({ changes: { from: line.from, to: line.to, insert: galleryImageLine(sources[0]!) }, userEvent: 'input.gallery' });
  if (sources.length > 1) {
    const after = view.state.field(galleryField).galleries.find((g) => g.images.some((i) => i.line === cell));
    if (after) appendToGallery(view, after, sources.slice(1));
  }
  return true;
}

export interface GalleryPasteHost {
  /** Stores an image file for the note and answers its reference. */
  store(file: File): Promise<string>;
  confirm(title: string, message: string, confirmLabel: string): Promise<boolean>;
}

/**
 * Pasted image files for the gallery spot of this editor (see `galleryPasteTarget`): a cell
 * that shows an image is replaced only after the user agrees. Null when there is no spot, so
 * the paste takes its ordinary way; otherwise whether the images went in.
 */
export function pasteFilesIntoGallery(view: EditorView, files: readonly File[], host: GalleryPasteHost): Promise<boolean> | null {
  const target = galleryPasteTarget(view);
  if (!target || !files.length) return null;
  return (async () => {
    if (target.filled) {
      const replace = await host.confirm(pairText('替换这张图片？', 'Replace this image?'),
        pairText('这个格子里已有图片，要用剪贴板中的图片替换它吗？', 'This cell already has an image. Replace it with the clipboard image?'),
        pairText('替换', 'Replace'));
      if (!replace) return false;
    }
    const references: string[] = [];
    for (const file of files) references.push(await host.store(file));
    return pasteIntoGallery(view, references, target);
  })();
}

class GalleryWidget extends WidgetType {
  readonly epoch = failureEpoch();

  constructor(readonly gallery: Gallery) { super(); }

  override eq(other: GalleryWidget): boolean {
    return other.epoch === this.epoch && JSON.stringify(other.gallery) === JSON.stringify(this.gallery);
  }

  override get estimatedHeight(): number {
    const g = this.gallery;
    const rows = Math.max(1, Math.ceil(Math.max(g.images.length, 1) / g.columns));
    return 40 + rows * (g.fit === 'cover' ? g.height + g.gap : 180);
  }

  toDOM(view: EditorView): HTMLElement {
    const g = this.gallery;
    const root = document.createElement('div');
    root.className = `md-image-gallery${g.fit === 'cover' ? ' is-cover' : ''}`;
    root.contentEditable = 'false';
    root.style.setProperty('--gallery-columns', String(g.columns));
    root.style.setProperty('--gallery-gap', `${g.gap}px`);
    root.style.setProperty('--gallery-fit', g.fit);
    root.style.setProperty('--gallery-height', `${g.height}px`);
    root.style.setProperty('--gallery-align', g.align);
    const host = view.state.facet(editorHostFacet);
    const images: HTMLImageElement[] = [];
    g.images.forEach((image, index) => {
      const cell = document.createElement('div');
      cell.className = 'md-image-gallery-cell';
      cell.dataset.galleryFrom = String(view.state.doc.line(image.line + 1).from);
      const missing = () => {
        recordImageFailure(image.src);
        cell.classList.add('md-image-gallery-missing');
        cell.replaceChildren(Object.assign(document.createElement('span'), { textContent: `🖼 ${image.alt || image.src}` }));
      };
      const img = document.createElement('img');
      img.alt = image.alt;
      img.draggable = false;
      if (image.width) img.width = Number(image.width);
      if (image.height) img.height = Number(image.height);
      images.push(img);
      cell.append(img);
      if (failedRecently(image.src)) missing();
      else {
        img.addEventListener('error', missing, { once: true });
        setImageSource(img, host, image.src, missing);
      }
      cell.addEventListener('click', () => {
        if (!view.state.readOnly) return;
        const list = images.map((i, n) => ({ src: i.isConnected ? i.src : '', alt: g.images[n]!.alt }));
        openImageViewer(list, list.slice(0, index).filter((i) => i.src).length);
      });
      markPasteTarget(cell, { view, gallery: g, line: image.line });
      root.append(cell);
    });
    for (let n = g.images.length; n < g.columns; n++) {
      const placeholder = document.createElement('div');
      placeholder.className = 'md-image-gallery-placeholder';
      placeholder.textContent = pairText('＋ 添加图片', '＋ Add images');
      placeholder.addEventListener('click', () => {
        void host.pickImage?.({ multiple: true, gallery: true }).then((paths) => {
          if (paths?.length) appendToGallery(view, g, paths);
        });
      });
      markPasteTarget(placeholder, { view, gallery: g, line: null });
      root.append(placeholder);
    }
    if (!view.state.readOnly) root.append(this.tools(view));
    return root;
  }

  private tools(view: EditorView): HTMLElement {
    const g = this.gallery;
    const tools = document.createElement('div');
    tools.className = 'md-image-gallery-tools';
    tools.setAttribute('role', 'toolbar');
    tools.setAttribute('aria-label', pairText('画廊工具', 'Gallery tools'));
    const set = (over: Partial<Gallery>) => () => rewriteOpening(view, g, { ...g, ...over });
    for (const columns of [2, 3, 4]) tools.append(menuButton('列数', pairText(`${columns} 列`, `${columns} cols`), set({ columns }), g.columns === columns));
    for (const gap of [0, 8, 16]) tools.append(menuButton('间距', `${gap} px`, set({ gap }), g.gap === gap));
    for (const [align, zh, en] of [['start', '顶端对齐', 'Align top'], ['center', '居中对齐', 'Align center'], ['end', '底端对齐', 'Align bottom']] as const) {
      tools.append(menuButton(pairText(zh, en), pairText(zh, en), set({ align }), g.align === align));
    }
    tools.append(menuButton('固定比例', '固定比例', set({ fit: 'contain' }), g.fit === 'contain'));
    tools.append(menuButton('等高裁切', '等高裁切', set({ fit: 'cover' }), g.fit === 'cover'));
    if (g.fit === 'cover') for (const height of [120, 180, 240]) tools.append(menuButton('裁切高度', `${height}px`, set({ height }), g.height === height));
    tools.append(menuButton('取消组合', '取消组合', () => {
      const doc = view.state.doc;
      const open = doc.line(g.startLine + 1);
      const close = doc.line(g.endLine + 1);
      view.dispatch({ changes: [{ from: open.from, to: Math.min(doc.length, open.to + 1) }, { from: close.from, to: Math.min(doc.length, close.to + 1) }], userEvent: 'input.gallery' });
    }));
    tools.append(menuButton('编辑源码', '编辑源码', () => editGallerySource(view, view.state.doc.line(g.startLine + 1).to)));
    return tools;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

const BROKEN_TEXT: Record<string, readonly [string, string]> = {
  'orphan-end': ['多余的画廊结束标记', 'Extra gallery end marker'],
  'nested-start': ['画廊标记嵌套，外层标记已多余', 'Nested gallery markers; the outer pair is redundant'],
};

class BrokenGalleryWidget extends WidgetType {
  constructor(readonly broken: BrokenGallery, readonly imageLines: number[]) { super(); }

  override eq(other: BrokenGalleryWidget): boolean {
    return JSON.stringify(other.broken) === JSON.stringify(this.broken) && other.imageLines.join() === this.imageLines.join();
  }

  toDOM(view: EditorView): HTMLElement {
    const b = this.broken;
    const root = document.createElement('div');
    root.className = 'md-gallery-broken';
    root.contentEditable = 'false';
    const text = document.createElement('span');
    text.className = 'md-gallery-broken-text';
    const known = BROKEN_TEXT[b.reason];
    text.textContent = known ? pairText(known[0], known[1]) : '画廊标记不完整，已按普通图片显示';
    const actions = document.createElement('span');
    actions.className = 'md-gallery-broken-actions';
    if (b.reason === 'missing-end' && this.imageLines.length >= 2) {
      actions.append(menuButton('修复', '修复', () => {
        const last = view.state.doc.line(this.imageLines[this.imageLines.length - 1]! + 1);
        view.dispatch({ changes: { from: last.to, insert: '\n<!-- /velk-gallery -->' }, userEvent: 'input.gallery' });
      }));
    }
    actions.append(menuButton('移除标记', '移除标记', () => {
      const doc = view.state.doc;
      const lines = [b.startLine, ...(b.reason !== 'missing-end' && b.line !== b.startLine && galleryCloseRe.test(doc.line(b.line + 1).text) ? [b.line] : [])];
      view.dispatch({
        changes: lines.map((n) => {
          const line = doc.line(n + 1);
          return { from: line.from, to: Math.min(doc.length, line.to + 1) };
        }),
        userEvent: 'input.gallery',
      });
    }));
    root.append(text, actions);
    return root;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

/** The image lines after a broken gallery's opening line, up to the next non-image, non-blank line. */
function imageLinesAfter(doc: Text, startLine: number): number[] {
  const out: number[] = [];
  for (let n = startLine + 2; n <= doc.lines; n++) {
    const text = doc.line(n).text;
    if (!text.trim()) continue;
    if (!isWholeLineImage(text)) break;
    out.push(n - 1);
  }
  return out;
}

function revealed(state: EditorState, from: number, to: number): boolean {
  return !state.readOnly && state.field(editorFocusField, false) === true && galleryRevealed(state, from, to);
}

function galleryDecorations(state: EditorState): DecorationSet {
  const { galleries, broken } = state.field(galleryField);
  if (!galleries.length && !broken.length) return Decoration.none;
  const doc = state.doc;
  const ranges = [];
  for (const g of galleries) {
    const { from, to } = gallerySpan(doc, g);
    if (revealed(state, from, to)) continue;
    ranges.push(Decoration.replace({ widget: new GalleryWidget(g), block: true }).range(from, to));
  }
  for (const b of broken) {
    const line = doc.line(b.startLine + 1);
    ranges.push(Decoration.widget({ widget: new BrokenGalleryWidget(b, imageLinesAfter(doc, b.startLine)), block: true, side: -1 }).range(line.from));
  }
  return Decoration.set(ranges, true);
}

const galleryDecorationField = StateField.define<DecorationSet>({
  create: (state) => galleryDecorations(state),
  update(value, tr) {
    const touched = tr.docChanged || tr.selection || tr.effects.length || tr.startState.field(editorFocusField, false) !== tr.state.field(editorFocusField, false);
    return touched ? galleryDecorations(tr.state) : value;
  },
  provide: (field) => EditorView.decorations.from(field),
});

/** The gallery layer of the live editor. */
export function galleries(): Extension {
  return [galleryField, revealedGalleryField, galleryDecorationField, imageSelectionFilter, imageCaret];
}
