// The menus of images in the live editor: a figure's "more" menu, the context menu of an
// image, of a gallery cell and of an image inside an HTML widget. Each menu is a list of
// items for the shell's menu service; the actions rewrite the note like the figure tools.
import { syntaxTree } from '@codemirror/language';
import { EditorSelection } from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';
import type { EditorView } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import type { MenuItem } from '../../commands';
import { editorHostFacet } from '../core/editor-host';
import { parseImageAlt, type ImageLayout } from '../image-layout';
import { findWikiLinks } from '../links/wiki-syntax';
import { outlineDocumentFacet } from '../live-preview/reveal';
import { deleteImage, locateImage, writeImageLayout, type ImageBinding } from './figure-edit';
import { editCaption } from './figure-tools';
import { editGallerySource } from './image-selection';
import { galleryField, groupImagesIntoGallery, imageRunAround } from './galleries';
import { imageElementAround, imageElementRange, parseMarkdownImage } from './image-decorations';
import { openImageViewer } from './lightbox';
import { directImageUrl } from './resolve-image';

export const PRESET_WIDTHS = [240, 320, 480, 640] as const;

/** The image written at `from`…`to`: how to rewrite it and its layout; null when it is no image. */
export function imageAt(view: EditorView, from: number, to: number): { binding: ImageBinding; layout: ImageLayout } | null {
  if (from < 0 || to > view.state.doc.length || from >= to) return null;
  const raw = view.state.sliceDoc(from, to);
  if (raw.startsWith('![[')) {
    const link = findWikiLinks(raw)[0];
    if (!link || link.from !== 0 || link.to !== raw.length) return null;
    return { binding: { kind: 'wikilink', raw, target: link.path, title: null, from }, layout: parseImageAlt(link.alias ?? '') };
  }
  const image = parseMarkdownImage(raw);
  if (!image) return null;
  return { binding: { kind: 'markdown', raw, target: image.src, title: image.title, from }, layout: parseImageAlt(image.alt) };
}

/** Puts the cursor two characters (a wiki embed three) into the image's text, which shows its source. */
export function editImageSource(view: EditorView, binding: ImageBinding): void {
  const at = locateImage(view.state.doc.toString(), binding.raw, binding.from);
  if (at === null) return;
  view.dispatch({ selection: EditorSelection.cursor(at + (binding.kind === 'wikilink' ? 3 : 2)), scrollIntoView: true });
  view.focus();
}

const isUrlSource = (src: string) => /^[a-z][a-z0-9+.-]*:/i.test(src) || src.startsWith('//');

/** The image's text with another source: a wiki embed of a URL becomes a Markdown image. */
export function replacedSource(binding: ImageBinding, next: string): string {
  const fields = binding.kind === 'wikilink' ? (/\|(.*)\]\]$/.exec(binding.raw)?.[1] ?? '') : '';
  if (binding.kind === 'wikilink') {
    if (isUrlSource(next) && !/^data:(?!image\/)/i.test(next)) return `![${fields}](${/[\s()]/.test(next) ? `<${next}>` : next})`;
    return fields ? `![[${next}|${fields}]]` : `![[${next}]]`;
  }
  const m = /^(!\[(?:\\.|[^\]\\])*\]\()\s*(<[^>]*>|.*?)((?:\s+(?:"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'))?\s*\))$/s.exec(binding.raw);
  if (!m) return binding.raw;
  return `${m[1]}${/[\s()]/.test(next) ? `<${next}>` : next}${m[3]}`;
}

/** Asks the host for another image and writes it in place of the current one. */
export function replaceImage(view: EditorView, binding: ImageBinding): void {
  const host = view.state.facet(editorHostFacet);
  void host.pickImage?.({ currentSrc: binding.target }).then((paths) => {
    const next = paths?.[0];
    if (!next) return;
    const at = locateImage(view.state.doc.toString(), binding.raw, binding.from);
    if (at === null) return;
    view.dispatch({ changes: { from: at, to: at + binding.raw.length, insert: replacedSource(binding, next) }, userEvent: 'input.image' });
  });
}

export interface FigureActions {
  /** Opens the caption field of the figure. */
  editCaption(): void;
  /** The shown image element, when loaded. */
  image: HTMLImageElement | null;
}

function previewItem(image: HTMLImageElement | null, alt: string): MenuItem {
  const loaded = image !== null && image.isConnected && image.complete && image.naturalWidth > 0;
  return {
    label: pairText('预览图片', 'Preview image'),
    disabled: !loaded,
    run: () => image && openImageViewer([{ src: image.src, alt }], 0),
  };
}

const captionLabel = (layout: ImageLayout) => (layout.caption ? pairText('编辑说明…', 'Edit caption…') : pairText('添加说明…', 'Add caption…'));

/** The "more" menu of a figure's tools. */
export function figureMoreItems(view: EditorView, binding: ImageBinding, layout: ImageLayout, actions: FigureActions): MenuItem[] {
  const host = view.state.facet(editorHostFacet);
  const items: MenuItem[] = [];
  if (actions.image?.complete && actions.image.naturalWidth > 0) items.push(previewItem(actions.image, layout.caption));
  const none = layout.width === null && layout.height === null;
  items.push({ label: pairText('原始大小', 'Original size'), checked: none, run: () => writeImageLayout(view, binding, { ...layout, width: null, height: null }) });
  for (const width of PRESET_WIDTHS) {
    items.push({ label: `${width} px`, checked: layout.width === width, run: () => writeImageLayout(view, binding, { ...layout, width, height: null }) });
  }
  const habit = host.imageWidthHabit?.() ?? null;
  if (habit !== null && !(PRESET_WIDTHS as readonly number[]).includes(habit)) {
    items.push({ label: pairText(`上次使用 ${habit} px`, `Last used ${habit} px`), checked: layout.width === habit, run: () => writeImageLayout(view, binding, { ...layout, width: habit, height: null }) });
  }
  items.push({ separator: true });
  if (layout.caption) {
    items.push({
      label: layout.hideCaption ? pairText('显示说明', 'Show caption') : pairText('隐藏说明', 'Hide caption'),
      run: () => writeImageLayout(view, binding, { ...layout, hideCaption: !layout.hideCaption }),
    });
  } else {
    items.push({ label: pairText('添加说明…', 'Add caption…'), run: () => actions.editCaption() });
  }
  if (imageRunAround(view.state.doc, Math.min(binding.from, view.state.doc.length))) {
    items.push({ label: pairText('组合为画廊', 'Combine into gallery'), run: () => groupImagesIntoGallery(view, binding.from) });
  }
  // Only a file can be opened: addresses (http, data, blob) have none.
  if (host.openImageFile && !directImageUrl(binding.target)) {
    items.push({ label: pairText('打开附件', 'Open attachment'), run: () => host.openImageFile?.(binding.target) });
  }
  if (!view.state.readOnly && !view.state.facet(outlineDocumentFacet)) {
    items.push({ label: pairText('编辑源码', 'Edit source'), run: () => editImageSource(view, binding) });
  }
  return items;
}

/** The context menu of an image in an editable editor. */
export function imageContextItems(view: EditorView, binding: ImageBinding, layout: ImageLayout, actions: FigureActions): MenuItem[] {
  const items: MenuItem[] = [previewItem(actions.image, layout.caption), { label: captionLabel(layout), run: () => actions.editCaption() }];
  if (view.state.facet(editorHostFacet).pickImage) items.push({ label: pairText('更换图片…', 'Replace image…'), run: () => replaceImage(view, binding) });
  items.push(
    { label: pairText('编辑源码', 'Edit source'), run: () => editImageSource(view, binding) },
    { separator: true },
    { label: pairText('删除图片', 'Delete image'), danger: true, run: () => deleteImage(view, binding) },
  );
  return items;
}

/** Swaps two whole lines. */
function swapLines(view: EditorView, a: number, b: number): void {
  const doc = view.state.doc;
  const first = doc.line(Math.min(a, b));
  const second = doc.line(Math.max(a, b));
  view.dispatch({ changes: [{ from: first.from, to: first.to, insert: second.text }, { from: second.from, to: second.to, insert: first.text }], userEvent: 'input.gallery' });
}

/** The context menu of a gallery cell; `lines` are the gallery's image lines (1-based), `index` the cell's. */
export function galleryCellItems(view: EditorView, lines: readonly number[], index: number, image: HTMLImageElement | null, options: { missing: boolean }): MenuItem[] {
  const lineNo = lines[index]!;
  const line = view.state.doc.line(lineNo);
  const start = line.from + (line.text.length - line.text.trimStart().length);
  const found = imageAt(view, start, line.from + line.text.trimEnd().length);
  const items: MenuItem[] = [previewItem(image, found?.layout.caption ?? '')];
  if (found && view.state.facet(editorHostFacet).pickImage) {
    items.push({ label: options.missing ? pairText('插入图片…', 'Insert image…') : pairText('更换图片…', 'Replace image…'), run: () => replaceImage(view, found.binding) });
  }
  items.push(
    { label: pairText('左移', 'Move left'), disabled: index === 0, run: () => swapLines(view, lineNo, lines[index - 1]!) },
    { label: pairText('右移', 'Move right'), disabled: index === lines.length - 1, run: () => swapLines(view, lineNo, lines[index + 1]!) },
    {
      label: pairText('删除图片', 'Delete image'),
      danger: true,
      run: () => {
        const current = view.state.doc.line(lineNo);
        view.dispatch({ changes: { from: current.from, to: Math.min(view.state.doc.length, current.to + 1) }, userEvent: 'input.gallery' });
      },
    },
    { label: pairText('编辑源码', 'Edit source'), run: () => editGallerySource(view, view.state.doc.line(lineNo).from) },
  );
  return items;
}

/** The `<img>` tag's attributes (entities in values decoded). */
function tagAttributes(tag: string): Map<string, string> {
  const out = new Map<string, string>();
  for (const m of tag.matchAll(/\s([a-zA-Z_:][-a-zA-Z0-9_:.]*)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/g)) {
    const value = m[2] ?? m[3] ?? m[4] ?? '';
    out.set(m[1]!.toLowerCase(), value.replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&'));
  }
  return out;
}

const isRemote = (src: string) => /^(?:https?:)?\/\//i.test(src);

/** A lone `<img>` tag written as a Markdown image or a wiki embed (null for a wiki embed of a remote image). */
export function convertImgTag(tag: string, to: 'markdown' | 'wikilink'): string | null {
  const attributes = tagAttributes(tag);
  const src = attributes.get('src') ?? '';
  if (!src) return null;
  const fields: string[] = [];
  const alt = (attributes.get('alt') ?? '').replace(/[|\]\n]/g, ' ').trim();
  if (alt) fields.push(alt);
  const width = /^\d+$/.exec(attributes.get('width') ?? '')?.[0];
  const height = /^\d+$/.exec(attributes.get('height') ?? '')?.[0];
  if (width && height) fields.push(`${width}x${height}`);
  else if (width) fields.push(width);
  if (to === 'wikilink') {
    if (isRemote(src) || /^[a-z][a-z0-9+.-]*:/i.test(src)) return null;
    return fields.length ? `![[${src}|${fields.join('|')}]]` : `![[${src}]]`;
  }
  const text = !alt && fields.length ? `|${fields.join('|')}` : fields.join('|');
  return `![${text}](${/[\s()]/.test(src) ? `<${src}>` : src})`;
}

/** The context menu of an image inside an HTML widget written at `from`…`to` of the note. */
export function htmlImageItems(view: EditorView, image: HTMLImageElement, block: { from: number; to: number } | null, copy: (text: string) => void): MenuItem[] {
  const source = image.dataset.source ?? image.getAttribute('src') ?? '';
  const items: MenuItem[] = [];
  if (image.complete && image.naturalWidth > 0) items.push(previewItem(image, image.alt));
  const text = block ? view.state.sliceDoc(block.from, block.to) : '';
  const lone = block !== null && /^\s*<img\b[^>]*>\s*$/i.test(text);
  if (lone && !view.state.readOnly) {
    const write = (to: 'markdown' | 'wikilink') => () => {
      const next = convertImgTag(text.trim(), to);
      if (next) view.dispatch({ changes: { from: block.from, to: block.to, insert: next }, userEvent: 'input.image' });
    };
    items.push({ label: pairText('转换为 Markdown 图片', 'Convert to Markdown image'), run: write('markdown') });
    const remote = isRemote(tagAttributes(text).get('src') ?? '');
    items.push({
      label: pairText('转换为双链图片', 'Convert to wikilink image'),
      disabled: remote,
      ...(remote ? { labelHint: pairText('远程图片没有库内路径，不能转成双链', "Remote images have no vault path; can't be a wikilink") } : {}),
      run: write('wikilink'),
    });
  }
  items.push({ label: pairText('复制图片地址', 'Copy image URL'), run: () => copy(source) });
  if (block && !view.state.readOnly) {
    items.push({ label: pairText('编辑源码', 'Edit source'), run: () => {
      view.dispatch({ selection: EditorSelection.cursor(block.from), scrollIntoView: true });
      view.focus();
    } });
    items.push({ label: pairText('删除图片', 'Delete image'), danger: true, run: () => {
      if (lone) {
        const doc = view.state.doc;
        const line = doc.lineAt(block.from);
        const end = doc.lineAt(block.to);
        view.dispatch({ changes: { from: line.from, to: Math.min(doc.length, end.to + 1) }, userEvent: 'input.image' });
        return;
      }
      const m = [...text.matchAll(/<img\b[^>]*>/gi)].find((tag) => (tagAttributes(tag[0]).get('src') ?? '') === source);
      if (m) view.dispatch({ changes: { from: block.from + m.index, to: block.from + m.index + m[0].length }, userEvent: 'input.image' });
    } });
  }
  return items;
}

/** The HTML block (or inline HTML) of the note around a widget element. */
function htmlRangeAt(view: EditorView, element: HTMLElement): { from: number; to: number } | null {
  let pos: number;
  try {
    pos = view.posAtDOM(element);
  } catch {
    return null;
  }
  const tree = syntaxTree(view.state);
  for (const side of [1, -1] as const) {
    for (let node: SyntaxNode | null = tree.resolveInner(pos, side); node; node = node.parent) {
      if (node.name === 'HTMLBlock' || node.name === 'HTMLTag') return { from: node.from, to: node.to };
    }
  }
  return null;
}

/** The menu a right-click on an image opens in an editable editor; null when the target is no image. */
export function imageMenuForTarget(view: EditorView, target: Element, copy: (text: string) => void): MenuItem[] | null {
  const cell = target.closest<HTMLElement>('.md-image-gallery-cell');
  if (cell) {
    if (view.state.readOnly) return null;
    const from = Number(cell.dataset.galleryFrom);
    if (!Number.isFinite(from) || from > view.state.doc.length) return null;
    const lineNo = view.state.doc.lineAt(from).number;
    const gallery = view.state.field(galleryField, false)?.galleries.find((g) => g.images.some((i) => i.line + 1 === lineNo));
    if (!gallery) return null;
    const lines = gallery.images.map((i) => i.line + 1);
    return galleryCellItems(view, lines, lines.indexOf(lineNo), cell.querySelector('img'), {
      missing: cell.classList.contains('md-image-gallery-missing'),
    });
  }
  const htmlImage = target.closest('.md-htmlblock') ? target.closest('img') : null;
  if (htmlImage) return htmlImageItems(view, htmlImage, htmlRangeAt(view, htmlImage.closest<HTMLElement>('.md-htmlblock')!), copy);
  const holder = imageElementAround(target);
  if (!holder || view.state.readOnly) return null;
  const range = imageElementRange(view, holder);
  const found = range && imageAt(view, range.from, range.to);
  if (!found) return null;
  return imageContextItems(view, found.binding, found.layout, {
    image: holder.querySelector('img'),
    editCaption: () => editCaption(view, holder, found.binding, found.layout),
  });
}
