// Where a page's content runs past the page, for the paginator (Paged.js 0.4.3).
//
// The paginator lays a page's content out in columns one page wide and, every so many
// characters, searches the content for the first thing that reached the next column; that
// is where the page ends. Its search misses two cases, and then the page takes the whole
// rest of the note, which stands beside the page and is never printed:
// - the overflow starts at the first character of a text node: a link or code span that
//   wrapped to the first line of the next column while its (empty) start stayed at the end
//   of the last line (the search takes the offset 0 for "nothing found");
// - the overflow lies inside an element that must not break (`break-inside: avoid`) but is
//   taller than a page, such as a long code block: its text is never searched.
// The handler below searches again whenever the paginator finds nothing, or finds a place
// after content that already ran past the page. This module is the only one that knows the
// paginator's hooks and layout fields.

/** A box in viewport coordinates. */
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

/** How the search measures the laid-out content (the live layout, or a fixture in tests). */
export interface Geometry {
  box(element: Element): Box;
  /** The line boxes of `text` from `start` to its end. */
  textRects(text: Text, start: number): Box[];
  /** The gap between the columns a page's content is laid out in. */
  columnGap(area: Element): number;
}

export const liveGeometry: Geometry = {
  box: (element) => element.getBoundingClientRect(),
  textRects(text, start) {
    const range = text.ownerDocument.createRange();
    range.setStart(text, start);
    range.setEnd(text, text.length);
    return Array.from(range.getClientRects());
  },
  columnGap: (area) => Number.parseFloat(area.ownerDocument.defaultView?.getComputedStyle(area).columnGap ?? '') || 0,
};

/** The limits of a page's column: anything starting at or beyond them ran past the page. */
export interface ColumnLimits {
  right: number;
  bottom: number;
}

/** Elements with no text of their own that still take room on a page. */
const SOLID = new Set(['IMG', 'SVG', 'VIDEO', 'CANVAS', 'IFRAME', 'OBJECT', 'EMBED', 'HR', 'MATH', 'INPUT', 'PROGRESS', 'METER']);

const visible = (box: Box) => box.width > 0 || box.height > 0;

function pastBox(box: Box, limits: ColumnLimits): boolean {
  return visible(box) && (Math.floor(box.left) >= limits.right || Math.floor(box.top) >= limits.bottom);
}

/**
 * Whether what stands at `start` of the text (its first line box from there with a width) is
 * past the column. A range starting where a line wraps also has an empty box at the end of
 * the line before.
 */
function pastFrom(text: Text, start: number, limits: ColumnLimits, geometry: Geometry): boolean {
  const first = geometry.textRects(text, start).find((box) => box.width > 0);
  return !!first && pastBox(first, limits);
}

/** The first offset of the text that is past the column, or -1. Positions only grow along a text, so halving works. */
function firstPastOffset(text: Text, limits: ColumnLimits, geometry: Geometry): number {
  if (!text.data.trim() || !pastFrom(text, text.data.trimEnd().length - 1, limits, geometry)) return -1;
  let low = 0;
  let high = text.data.trimEnd().length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (pastFrom(text, middle, limits, geometry)) high = middle;
    else low = middle + 1;
  }
  return low;
}

/**
 * The first place in `rendered` whose content ran past the column, as a range from there to
 * the end of the content (what the paginator moves to the next page), or null.
 */
export function findOverflowStart(rendered: HTMLElement, limits: ColumnLimits, geometry: Geometry = liveGeometry): Range | null {
  const doc = rendered.ownerDocument;
  const range = () => {
    const r = doc.createRange();
    r.setEndAfter(rendered.lastChild!);
    return r;
  };
  let node: Node | null = rendered.firstChild;
  while (node) {
    let descend = false;
    if (node.nodeType === 3) {
      const text = node as Text;
      const offset = firstPastOffset(text, limits, geometry);
      if (offset > 0) {
        const r = range();
        r.setStart(text, offset);
        return r;
      }
      if (offset === 0) {
        const r = range();
        r.setStartBefore(text);
        return r;
      }
    } else if (node.nodeType === 1) {
      const element = node as Element;
      const box = geometry.box(element);
      if (SOLID.has(element.nodeName.toUpperCase())) {
        if (pastBox(box, limits)) {
          const r = range();
          r.setStartBefore(element);
          return r;
        }
      } else if (element.nodeName !== 'BR') {
        // A box wholly inside the column holds nothing past it.
        descend = !(visible(box) && box.right <= limits.right && box.bottom <= limits.bottom);
      }
    }
    if (descend && node.firstChild) {
      node = node.firstChild;
      continue;
    }
    while (node && node !== rendered && !node.nextSibling) node = node.parentNode;
    node = node && node !== rendered ? node.nextSibling : null;
  }
  return null;
}

/** The part of the paginator's layout the handler reads. */
export interface PagedLayout {
  /** The distance from the page's right edge to where the search counts content as past it. */
  gap?: number;
}

/** The column limits the paginator's own search uses for a page's content box. */
export function columnLimits(bounds: Pick<Box, 'right' | 'bottom'>, layout: PagedLayout): ColumnLimits {
  return { right: Math.round(bounds.right + (typeof layout.gap === 'number' ? layout.gap : 0)), bottom: Math.round(bounds.bottom) };
}

/**
 * The content reaches a third column: more than a page and the spill of its last box (a
 * bottom margin or padding may reach into the second), so the search has lost its place.
 */
export function runaway(area: Element, bounds: Pick<Box, 'width'>, columnGap: number): boolean {
  return area.scrollWidth > 2 * (bounds.width + columnGap) + 1;
}

/**
 * The paginator's `onOverflow` step: the overflow it found, unless it missed one or found a
 * place after content that already ran past the page. Throws when the content ran on for
 * pages with nothing found, so the caller can print another way instead of waiting.
 */
export function checkOverflow(found: Range | undefined, rendered: HTMLElement, bounds: Box, layout: PagedLayout, geometry: Geometry = liveGeometry): Range | undefined {
  const area = rendered.parentElement;
  if (!area || !rendered.lastChild) return found;
  if (!found && area.scrollWidth <= Math.round(bounds.width) && area.scrollHeight <= Math.round(bounds.height)) return found;
  const ours = findOverflowStart(rendered, columnLimits(bounds, layout), geometry);
  if (!ours) {
    if (!found && runaway(area, bounds, geometry.columnGap(area))) throw new Error('pagination lost the end of a page');
    return found;
  }
  if (!found) return ours;
  return ours.compareBoundaryPoints(Range.START_TO_START, found) < 0 ? ours : found;
}

/** The hyphen the paginator adds where it breaks a page inside a word. */
export const BREAK_HYPHEN = '\u2011';

/**
 * Removes the hyphen the paginator added at a page break inside a word when it did not fit on
 * the line: it would wrap past the page and be lost, and the page would end in a spill.
 */
export function dropWrappedHyphen(rendered: HTMLElement, geometry: Geometry = liveGeometry): void {
  const marked = rendered.querySelectorAll('.pagedjs_hyphen');
  const host = marked[marked.length - 1];
  if (!host) return;
  // The hyphen ends the text the page was broken in: a child of the marked element, and
  // the last one since what followed went to the next page.
  let text: Text | null = null;
  for (let node = host.lastChild; node && !text; node = node.previousSibling) if (node.nodeType === 3 && (node as Text).data) text = node as Text;
  if (!text || !text.data.endsWith(BREAK_HYPHEN) || text.data.length < 2) return;
  const at = text.data.length - 1;
  const before = geometry.textRects(text, at - 1).filter((box) => box.width > 0);
  const [previous, hyphen] = before.length > 1 ? before : [before[0], before[0]];
  if (!previous || !hyphen || previous === hyphen) return;
  const sameLine = Math.abs(hyphen.top - previous.top) < Math.max(1, previous.height / 2) && hyphen.left >= previous.left;
  if (sameLine) return;
  text.data = text.data.slice(0, at);
  host.classList.remove('pagedjs_hyphen');
}

/** A place in the note where the next page starts (the paginator's break token). */
export interface BreakPlace {
  node: Node;
  offset: number;
}

const refOf = (node: Node | null): string | undefined => (node && node.nodeType === 1 ? (node as Element).getAttribute('data-ref') ?? undefined : undefined);

/** The source element a laid-out element was copied from (same `data-ref`), near `hint` or anywhere in its tree. */
function sourceElement(ref: string, hint: Node): Element | null {
  for (let node: Node | null = hint; node; node = node.parentNode) if (refOf(node) === ref) return node as Element;
  const root = hint.getRootNode() as ParentNode;
  return typeof root.querySelector === 'function' ? root.querySelector(`[data-ref="${ref.replace(/["\\]/g, '\\$&')}"]`) : null;
}

/**
 * The source text and offset where a page broken inside laid-out text continues. The paginator
 * picks the first source text of the element that contains the laid-out text, so a text that
 * occurs twice in one paragraph (", " between two links, a repeated phrase) sends the next page
 * back to the earlier one and prints the text between twice. Here the laid-out text is matched
 * by its position beside an element with a known source, and its offset by its length (the text
 * a page starts with is the end of its source).
 */
export function sourcePlace(overflow: Range, token: BreakPlace): BreakPlace | null {
  const container = overflow.startContainer;
  let text: Text | null = null;
  let offset = 0;
  if (container.nodeType === 3) {
    text = container as Text;
    offset = overflow.startOffset;
  } else {
    const child = container.childNodes[overflow.startOffset];
    if (child?.nodeType === 3) text = child as Text;
  }
  const laidOutParent = text?.parentNode;
  const ref = refOf(laidOutParent ?? null);
  if (!text || !laidOutParent || !ref) return null;
  const parent = sourceElement(ref, token.node);
  if (!parent) return null;

  const laidOut = Array.from(laidOutParent.childNodes);
  const at = laidOut.indexOf(text);
  let sourceIndex = -1;
  for (let distance = 1; distance < laidOut.length && sourceIndex < 0; distance++) {
    for (const index of [at - distance, at + distance]) {
      const sibling = refOf(laidOut[index] ?? null);
      if (!sibling) continue;
      const match = Array.from(parent.childNodes).findIndex((node) => refOf(node) === sibling);
      if (match >= 0) {
        sourceIndex = match + (at - index);
        break;
      }
    }
  }
  if (sourceIndex < 0) {
    // No element beside it: the text is the only text of its element.
    const texts = Array.from(parent.childNodes).filter((node) => node.nodeType === 3);
    if (texts.length !== 1 || laidOut.filter((node) => node.nodeType === 3).length !== 1) return null;
    sourceIndex = Array.from(parent.childNodes).indexOf(texts[0]!);
  }
  const source = parent.childNodes[sourceIndex];
  if (!source || source.nodeType !== 3 || !(source as Text).data.endsWith(text.data)) return null;
  const sourceOffset = (source as Text).data.length - text.data.length + offset;
  // The paginator starts a page that begins with an element's first text at the element.
  if (sourceOffset === 0 && sourceIndex === 0) return { node: parent, offset: 0 };
  return { node: source, offset: sourceOffset };
}

/** The paginator's `onBreakToken` step: the break token moved to the right source text. */
export function checkBreakToken<T extends BreakPlace>(token: T | undefined, overflow: Range | undefined): T | undefined {
  if (!token || !overflow) return undefined;
  const place = sourcePlace(overflow, token);
  if (!place || (place.node === token.node && place.offset === token.offset)) return undefined;
  token.node = place.node;
  token.offset = place.offset;
  return token;
}

/** The part of Paged.js the handler is registered with. */
export interface PagedModule {
  Handler: new (...args: never[]) => object;
  registerHandlers(...handlers: unknown[]): void;
}

const installed = new WeakSet<object>();

/** Registers the overflow check with the paginator (once; its handlers are module-wide). */
export function installOverflowCheck(paged: PagedModule): void {
  if (installed.has(paged.Handler)) return;
  installed.add(paged.Handler);
  const Base = paged.Handler as new (...args: unknown[]) => object;
  class OverflowCheck extends Base {
    onOverflow(found: Range | undefined, rendered: HTMLElement, bounds: Box, layout: PagedLayout): Range | undefined {
      return checkOverflow(found, rendered, bounds, layout);
    }

    onBreakToken(token: BreakPlace | undefined, overflow: Range | undefined): BreakPlace | undefined {
      return checkBreakToken(token, overflow);
    }

    afterOverflowRemoved(_removed: unknown, rendered: HTMLElement): void {
      dropWrappedHyphen(rendered);
    }
  }
  paged.registerHandlers(OverflowCheck);
}
