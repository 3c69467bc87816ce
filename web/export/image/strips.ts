// The long image drawn in strips: the export tree is laid out once in a frame of its own
// (only its own style sheet applies there, as in the SVG image that draws it), its top-level
// blocks are measured, and each strip is drawn from just the blocks that reach into it. The
// blocks before and after stand in as one empty box each, with the measured height and
// outer margins, so every block drawn lies where the whole layout put it.

/** A top-level block of `#write`, in the element's coordinates. */
export interface BlockBox {
  top: number;
  bottom: number;
  marginTop: number;
  marginBottom: number;
  /**
   * The next block's place may depend on more than this block's box: it has no height (its
   * margins collapse through it) or content reaching out of it (a float).
   */
  sticky: boolean;
}

/** The element cut at `#write`: the markup around its content, and its blocks. */
export interface StripSource {
  /** The element's markup up to the inside of `#write`, and from its end on. */
  prefix: string;
  suffix: string;
  /** Where `#write`'s content box starts. */
  contentTop: number;
  blocks: BlockBox[];
  /** The markup of each block (with the unrendered nodes just before it). */
  markup: (index: number) => string;
  /** Unrendered nodes after the last block. */
  tail: string;
  width: number;
  height: number;
  /**
   * The pictures, drawn onto the slice directly: a picture inside an SVG image loads only
   * after that image has been drawn, so the strips hide them and keep their boxes.
   */
  pictures: Picture[];
}

/** A loaded picture and its box, in the element's coordinates. */
export interface Picture {
  image: CanvasImageSource & { naturalWidth: number; naturalHeight: number };
  left: number;
  top: number;
  width: number;
  height: number;
  fit: string;
}

/** Hides the pictures of a strip (their boxes stay). */
export const HIDE_PICTURES = '<style xmlns="http://www.w3.org/1999/xhtml">#write img{visibility:hidden!important}</style>';

/** Source and target rectangles of a picture drawn into its box as `object-fit` places it (centred). */
export function pictureRects(picture: Pick<Picture, 'left' | 'top' | 'width' | 'height' | 'fit'>, natural: { width: number; height: number }): { source: [number, number, number, number]; target: [number, number, number, number] } {
  const { left, top, width, height } = picture;
  const whole: [number, number, number, number] = [0, 0, natural.width, natural.height];
  if (!['contain', 'cover', 'scale-down'].includes(picture.fit) || !natural.width || !natural.height) return { source: whole, target: [left, top, width, height] };
  const scaleX = width / natural.width;
  const scaleY = height / natural.height;
  if (picture.fit === 'cover') {
    const scale = Math.max(scaleX, scaleY);
    const sw = width / scale;
    const sh = height / scale;
    return { source: [(natural.width - sw) / 2, (natural.height - sh) / 2, sw, sh], target: [left, top, width, height] };
  }
  const scale = picture.fit === 'scale-down' ? Math.min(1, scaleX, scaleY) : Math.min(scaleX, scaleY);
  const tw = natural.width * scale;
  const th = natural.height * scale;
  return { source: whole, target: [left + (width - tw) / 2, top + (height - th) / 2, tw, th] };
}

/** Blocks drawn around a strip beyond those that reach into it (shadows, overhanging glyphs). */
export const STRIP_MARGIN = 24;

/** The blocks drawn for the strip from `from` to `to`: a range of indexes, empty when last < first. */
export function stripRange(blocks: readonly BlockBox[], from: number, to: number, margin = STRIP_MARGIN): { first: number; last: number } {
  let first = 0;
  let lo = 0;
  let hi = blocks.length;
  // The first block that ends below the strip's top.
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (blocks[mid]!.bottom < from - margin) lo = mid + 1;
    else hi = mid;
  }
  first = lo;
  let last = first - 1;
  while (last + 1 < blocks.length && blocks[last + 1]!.top <= to + margin) last++;
  // One block more before: rules that name the previous sibling style the first one alike.
  if (first > 0) first--;
  while (first > 0 && blocks[first - 1]!.sticky) first--;
  return { first, last: Math.max(last, first - 1) };
}

const px = (n: number) => `${Math.round(n * 1000) / 1000}px`;

function spacer(height: number, marginTop: number, marginBottom: number): string {
  return `<div xmlns="http://www.w3.org/1999/xhtml" aria-hidden="true" style="display:block;float:none;position:static;box-sizing:content-box;height:${px(Math.max(0, height))};min-height:0;max-height:none;`
    + `margin:${px(marginTop)} 0 ${px(marginBottom)} 0;padding:0;border:0"></div>`;
}

/** The element's markup with only the blocks of the range, the others standing in as two boxes. */
export function stripMarkup(source: StripSource, range: { first: number; last: number }): string {
  const { blocks } = source;
  const parts = [source.prefix];
  if (range.first > 0) {
    const before = blocks[range.first - 1]!;
    parts.push(spacer(before.bottom - source.contentTop, 0, before.marginBottom));
  }
  for (let i = range.first; i <= range.last; i++) parts.push(source.markup(i));
  const next = Math.max(range.first, range.last + 1);
  if (next < blocks.length) {
    const a = blocks[next]!;
    const z = blocks[blocks.length - 1]!;
    parts.push(spacer(z.bottom - a.top, a.marginTop, z.marginBottom));
  }
  parts.push(source.tail, HIDE_PICTURES, source.suffix);
  return parts.join('');
}

const MARKER = 'velk-strip-content';

function serialize(node: Node): string {
  return new XMLSerializer().serializeToString(node);
}

/** A copy of the element in which `#write` holds only a marker, serialised and cut there. */
function shell(element: HTMLElement, write: HTMLElement): { prefix: string; suffix: string } | null {
  const copy = (node: Node): Node => {
    if (node === write) {
      const empty = node.cloneNode(false);
      empty.appendChild(node.ownerDocument!.createComment(MARKER));
      return empty;
    }
    if (!node.contains(write)) return node.cloneNode(true);
    const outer = node.cloneNode(false);
    for (const child of node.childNodes) outer.appendChild(copy(child));
    return outer;
  };
  const text = serialize(copy(element));
  const at = text.indexOf(`<!--${MARKER}-->`);
  if (at < 0) return null;
  return { prefix: text.slice(0, at), suffix: text.slice(at + MARKER.length + 7) };
}

function flowBlock(style: CSSStyleDeclaration): boolean {
  if (style.float !== 'none') return false;
  if (style.display.startsWith('inline') || style.display === 'contents') return false;
  if (style.position === 'static') return true;
  return style.position === 'relative' && ['auto', '0px'].includes(style.top) && ['auto', '0px'].includes(style.bottom);
}

/**
 * Measures the element (laid out where only its own style sheet applies) and cuts it into
 * blocks; null when its content cannot be cut: text or inline boxes, floats or positioned
 * boxes at the top of `#write`, or no padding or border above its content (the first
 * block's margin would then pass through it).
 */
export function measureStrips(element: HTMLElement): StripSource | null {
  const view = element.ownerDocument.defaultView;
  const write = element.querySelector<HTMLElement>('#write');
  if (!view || !write) return null;
  const origin = element.getBoundingClientRect();
  const writeStyle = view.getComputedStyle(write);
  const padTop = parseFloat(writeStyle.paddingTop) + parseFloat(writeStyle.borderTopWidth);
  if (!(padTop > 0)) return null;
  const cut = shell(element, write);
  if (!cut) return null;
  const blocks: BlockBox[] = [];
  const chunks: Node[][] = [];
  let pending: Node[] = [];
  for (const node of write.childNodes) {
    pending.push(node);
    if (node.nodeType === 3 /* text */) {
      if (node.nodeValue?.trim()) return null;
      continue;
    }
    if (node.nodeType !== 1 /* element */) continue;
    const child = node as HTMLElement;
    const style = view.getComputedStyle(child);
    if (style.display === 'none') continue;
    if (!flowBlock(style)) return null;
    const box = child.getBoundingClientRect();
    blocks.push({
      top: box.top - origin.top,
      bottom: box.bottom - origin.top,
      marginTop: parseFloat(style.marginTop) || 0,
      marginBottom: parseFloat(style.marginBottom) || 0,
      sticky: box.height === 0 || child.scrollHeight > child.clientHeight + 1,
    });
    chunks.push(pending);
    pending = [];
  }
  const tail = pending.map(serialize).join('');
  const pictures: Picture[] = [];
  for (const image of write.querySelectorAll('img')) {
    if (!image.complete || !image.naturalWidth) continue;
    const box = image.getBoundingClientRect();
    if (!box.width || !box.height || view.getComputedStyle(image).visibility === 'hidden') continue;
    const fit = view.getComputedStyle(image).objectFit;
    pictures.push({ image, left: box.left - origin.left, top: box.top - origin.top, width: box.width, height: box.height, fit });
  }
  const cache = new Map<number, string>();
  return {
    ...cut,
    contentTop: write.getBoundingClientRect().top - origin.top + padTop,
    blocks,
    markup: (index) => {
      let text = cache.get(index);
      if (text === undefined) {
        text = chunks[index]!.map(serialize).join('');
        cache.set(index, text);
      }
      return text;
    },
    tail,
    width: Math.max(origin.width, element.scrollWidth),
    height: Math.max(origin.height, element.scrollHeight),
    pictures,
  };
}
