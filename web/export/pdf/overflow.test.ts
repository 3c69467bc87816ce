import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { BREAK_HYPHEN, checkBreakToken, checkOverflow, dropWrappedHyphen, findOverflowStart, sourcePlace, type Box, type Geometry } from './overflow';

// A fixture layout: the page column spans x 0…100; the next column starts at x 1000. Each
// character of a text is 5 px wide and sits in the column its text's plan gives (one entry per
// character, 0 = on the page, 1 = next column) on the line its plan gives.
const LIMITS = { right: 1000, bottom: 500 };
const BOUNDS: Box = { left: 0, top: 0, right: 100, bottom: 500, width: 100, height: 500 };

interface Plan {
  column: number[];
  line?: number[];
}

function box(left: number, top: number, width: number, height: number): Box {
  return { left, top, width, height, right: left + width, bottom: top + height };
}

function fixtureGeometry(plans: Map<Text, Plan>): Geometry {
  const charBox = (plan: Plan, i: number) => box(plan.column[i]! * 1000 + i * 5, (plan.line?.[i] ?? 0) * 20, 5, 18);
  const textBoxes = (text: Text, start: number): Box[] => {
    const plan = plans.get(text) ?? { column: Array.from(text.data, () => 0) };
    const out: Box[] = [];
    for (let i = start; i < text.data.length; i++) {
      const b = charBox(plan, i);
      const last = out[out.length - 1];
      if (last && last.top === b.top && Math.abs(last.right - b.left) < 1) out[out.length - 1] = box(last.left, last.top, b.right - last.left, 18);
      else out.push(b);
    }
    return out;
  };
  const union = (boxes: Box[]): Box => {
    if (!boxes.length) return box(0, 0, 0, 0);
    const left = Math.min(...boxes.map((b) => b.left)), top = Math.min(...boxes.map((b) => b.top));
    return box(left, top, Math.max(...boxes.map((b) => b.right)) - left, Math.max(...boxes.map((b) => b.bottom)) - top);
  };
  const elementBox = (element: Element): Box => {
    if (element.hasAttribute('data-box')) {
      const [l, t, w, h] = element.getAttribute('data-box')!.split(',').map(Number);
      return box(l!, t!, w!, h!);
    }
    const parts: Box[] = [];
    for (const child of element.childNodes) {
      if (child.nodeType === 3) parts.push(...textBoxes(child as Text, 0));
      else if (child.nodeType === 1) parts.push(elementBox(child as Element));
    }
    return union(parts.filter((b) => b.width > 0 || b.height > 0));
  };
  return { box: elementBox, textRects: textBoxes, columnGap: () => 900 };
}

/** A rendered page from HTML; `plan(text, columns)` marks where the characters of a text lie. */
function page(html: string) {
  const rendered = document.createElement('div');
  rendered.innerHTML = html;
  document.createElement('div').append(rendered);
  const plans = new Map<Text, Plan>();
  const textOf = (snippet: string): Text => {
    const walker = document.createTreeWalker(rendered, 4);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) if ((node as Text).data === snippet) return node as Text;
    throw new Error(`no text ${snippet}`);
  };
  return {
    rendered,
    textOf,
    plan(snippet: string, column: number[], line?: number[]) {
      plans.set(textOf(snippet), { column, line });
    },
    geometry: () => fixtureGeometry(plans),
  };
}

const at = (range: Range | null | undefined) => range && { container: range.startContainer.nodeName === '#text' ? (range.startContainer as Text).data : range.startContainer.nodeName, offset: range.startOffset };

describe('where a page overflows', () => {
  it('nothing past the column: no overflow', () => {
    const p = page('<p>one <a>two</a> three</p>');
    expect(findOverflowStart(p.rendered, LIMITS, p.geometry())).toBeNull();
  });

  it('a link wrapped to the next column at its text\'s first character: the page breaks before that text', () => {
    // The paginator's own search takes the offset 0 here for "not found" and keeps laying out.
    const p = page('<p>words, a <a>link</a>, more</p>');
    p.plan('link', [1, 1, 1, 1]);
    p.plan(', more', [1, 1, 1, 1, 1, 1]);
    expect(at(findOverflowStart(p.rendered, LIMITS, p.geometry()))).toEqual({ container: 'A', offset: 0 });
  });

  it('a text that runs into the next column: the page breaks at its first character there', () => {
    const p = page('<p>first <b>bold</b> and the rest</p>');
    p.plan(' and the rest', [0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1], [3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0]);
    expect(at(findOverflowStart(p.rendered, LIMITS, p.geometry()))).toEqual({ container: ' and the rest', offset: 5 });
  });

  it('a code block taller than a page (its breaks avoided) breaks at its first line past the page', () => {
    const code = 'a\nb\nc\nd';
    const p = page(`<p>before</p><pre style="break-inside: avoid"><code>${code}</code></pre>`);
    p.plan(code, [0, 0, 0, 0, 1, 1, 1], [0, 0, 1, 1, 0, 0, 1]);
    expect(at(findOverflowStart(p.rendered, LIMITS, p.geometry()))).toEqual({ container: code, offset: 4 });
  });

  it('an image past the column: the page breaks before it; a box only spilling its margin is not overflow', () => {
    const p = page('<p>text</p><div data-box="0,0,1800,400"><p>more</p></div><img data-box="1000,0,50,50">');
    expect(at(findOverflowStart(p.rendered, LIMITS, p.geometry()))).toEqual({ container: 'DIV', offset: 2 });
    const spill = page('<div data-box="0,0,1800,400"><p>only</p></div>');
    expect(findOverflowStart(spill.rendered, LIMITS, spill.geometry())).toBeNull();
  });
});

describe('the paginator\'s overflow step', () => {
  const area = (rendered: HTMLElement, scrollWidth: number) => {
    const holder = rendered.parentElement!;
    Object.defineProperty(holder, 'scrollWidth', { value: scrollWidth, configurable: true });
    return holder;
  };

  it('takes the earlier of its own place and ours; keeps its own when nothing is earlier', () => {
    const p = page('<p>aa <code>code</code>, text after</p><p>next</p>');
    p.plan('code', [1, 1, 1, 1]);
    p.plan(', text after', Array(12).fill(1));
    p.plan('next', [1, 1, 1, 1]);
    area(p.rendered, 1900);
    const theirs = document.createRange();
    theirs.setStart(p.textOf(', text after'), 0);
    const ours = checkOverflow(theirs, p.rendered, BOUNDS, { gap: 900 }, p.geometry());
    expect(at(ours)).toEqual({ container: 'CODE', offset: 0 });

    const later = document.createRange();
    later.setStartBefore(p.textOf('code'));
    expect(checkOverflow(later, p.rendered, BOUNDS, { gap: 900 }, p.geometry())).toBe(later);
  });

  it('nothing found while the content reaches a third column: fails at once instead of laying out the rest on the page', () => {
    const p = page('<div data-box="0,0,2900,400"><p>x</p></div>');
    area(p.rendered, 2900);
    expect(() => checkOverflow(undefined, p.rendered, BOUNDS, { gap: 900 }, p.geometry())).toThrow(/lost the end of a page/);
    area(p.rendered, 1200);
    expect(checkOverflow(undefined, p.rendered, BOUNDS, { gap: 900 }, p.geometry())).toBeUndefined();
  });
});

describe('where the next page continues in the source', () => {
  // The source paragraph repeats " same words " between code spans; the laid-out copies carry
  // the same data-ref on elements, none on texts.
  function source() {
    const root = document.createElement('div');
    root.innerHTML = '<p data-ref="p">a <code data-ref="c1">x</code> same words <code data-ref="c2">y</code> same words <code data-ref="c3">z</code></p>';
    return root.firstElementChild!;
  }
  const texts = (p: Element) => Array.from(p.childNodes).filter((n) => n.nodeType === 3) as Text[];

  it.each([
    {
      name: 'the second of two equal texts, on a page holding the whole paragraph',
      html: '<p data-ref="p">a <code data-ref="c1">x</code> same words <code data-ref="c2">y</code> same words <code data-ref="c3">z</code></p>',
      text: 2, offset: 6, want: { text: 2, offset: 6 },
    },
    {
      name: 'a page that began inside the first: the laid-out text is the end of its source',
      html: '<p data-ref="p">ords <code data-ref="c2">y</code> same words <code data-ref="c3">z</code></p>',
      text: 0, offset: 2, want: { text: 1, offset: 9 },
    },
    {
      name: 'the start of the second, on a page that began inside the first',
      html: '<p data-ref="p">ords <code data-ref="c2">y</code> same words <code data-ref="c3">z</code></p>',
      text: 1, offset: 0, want: { text: 2, offset: 0 },
    },
  ])('$name', ({ html, text, offset, want }) => {
    const src = source();
    const laid = document.createElement('div');
    laid.innerHTML = html;
    const overflow = document.createRange();
    overflow.setStart(texts(laid.firstElementChild!)[text]!, offset);
    // The paginator's own token: the first source text containing the laid-out one.
    const token = { node: texts(src)[1]!, offset: 0 };
    const place = sourcePlace(overflow, token);
    expect(place).toEqual({ node: texts(src)[want.text], offset: want.offset });
  });

  it('an element\'s only text, and its first character (the element itself starts the next page)', () => {
    const root = document.createElement('div');
    root.innerHTML = '<p data-ref="p">one long text</p>';
    const src = root.firstElementChild!;
    const laid = document.createElement('div');
    laid.innerHTML = '<p data-ref="p">long text</p>';
    const overflow = document.createRange();
    overflow.setStart(laid.firstElementChild!.firstChild!, 5);
    expect(sourcePlace(overflow, { node: src.firstChild!, offset: 0 })).toEqual({ node: src.firstChild, offset: 9 });

    const first = document.createRange();
    const whole = document.createElement('div');
    whole.innerHTML = '<p data-ref="p">one long text</p>';
    first.setStartBefore(whole.firstElementChild!.firstChild!);
    expect(sourcePlace(first, { node: src.firstChild!, offset: 0 })).toEqual({ node: src, offset: 0 });
  });

  it('moves the paginator\'s token only when it points elsewhere', () => {
    const src = source();
    const laid = document.createElement('div');
    laid.innerHTML = src.outerHTML;
    const overflow = document.createRange();
    overflow.setStart(texts(laid.firstElementChild!)[2]!, 3);
    const token = { node: texts(src)[1] as Node, offset: 3, equals: () => false };
    expect(checkBreakToken(token, overflow)).toBe(token);
    expect(token.node).toBe(texts(src)[2]);
    expect(checkBreakToken(token, overflow)).toBeUndefined();
    expect(checkBreakToken(undefined, overflow)).toBeUndefined();
  });
});

describe('the break hyphen', () => {
  it.each([
    { name: 'wrapped to the next line: dropped', line: [0, 0, 0, 1], text: `lin${BREAK_HYPHEN}`, kept: false },
    { name: 'on the line of its word: kept', line: [0, 0, 0, 0], text: `lin${BREAK_HYPHEN}`, kept: true },
  ])('$name', ({ line, text, kept }) => {
    const p = page(`<p>a <a class="pagedjs_hyphen">${text}</a></p>`);
    p.plan(text, [0, 0, 0, line[3]!], [0, 0, 0, 0].map((_, i) => (i === 3 && line[3] ? 1 : 0)));
    dropWrappedHyphen(p.rendered, p.geometry());
    const a = p.rendered.querySelector('a')!;
    expect(a.textContent).toBe(kept ? text : 'lin');
    expect(a.classList.contains('pagedjs_hyphen')).toBe(kept);
  });
});

it('the paginator is the version these steps were written against (its hooks and layout fields)', () => {
  const { version } = JSON.parse(readFileSync('node_modules/pagedjs/package.json', 'utf8')) as { version: string };
  expect(version, 'check web/export/pdf/overflow.ts against the new layout code before upgrading').toBe('0.4.3');
});
