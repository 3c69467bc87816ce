// MathML to Office Math (OMML): the formulas of a Word export become native Word
// equations. Elements outside the table below fail the whole formula (the export then
// falls back to the formula's image or its text).

const MATHML_NS = 'http://www.w3.org/1998/Math/MathML';

export class UnsupportedMathError extends Error {
  constructor(what: string) {
    super(`unsupported MathML: ${what}`);
    this.name = 'UnsupportedMathError';
  }
}

/** Large operators whose limits sit under and over them. */
const LIMIT_OPERATORS = '∑∏∐⋃⋂⋁⋀⨁⨂⨀⨄⨆';
/** Integrals: limits as sub- and superscripts. */
const INTEGRALS = '∫∬∭⨌∮∯∰';
const BAR_CHARS = '‾—―¯_';
const ACCENTS: Readonly<Record<string, string>> = {
  '^': '\u0302', 'ˆ': '\u0302', '~': '\u0303', '˜': '\u0303', 'ˇ': '\u030C', '´': '\u0301', '`': '\u0300',
  '˙': '\u0307', '¨': '\u0308', '˘': '\u0306', '\u20DB': '\u20DB', '\u20DC': '\u20DC', '→': '→', '←': '←', '↔': '↔',
};
const ARROWS = '→←↔';
const FUNCTION_APPLICATION = '\u2061';
const EQUATION_ARRAYS = /^\\begin\{(?:gathered|gather\*?|multline\*?)\}/;
const ZERO_LENGTH = /^[+-]?0*(?:\.0*)?(?:em|ex|px|pt|%)?$/;
const ZERO_THICKNESS = /^[+-]?0*(?:\.0*)?(?:pt|px|em|ex)?$/;

function escapeXml(text: string): string {
  return text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]!);
}

const val = (tag: string, value: string) => `<m:${tag} m:val="${escapeXml(value)}"/>`;
const wrap = (tag: string, inner: string) => `<m:${tag}>${inner}</m:${tag}>`;

/** One converted item of a sequence; a large operator waits for its operand. */
interface Item {
  xml: string;
  nary?: (operand: string) => string;
}

const plain = (xml: string): Item => ({ xml });

function elementChildren(node: Element): Element[] {
  return Array.from(node.children);
}

function localName(node: Element): string {
  return (node.localName || node.nodeName).toLowerCase().replace(/^.*:/, '');
}

function isMathElement(node: Element): boolean {
  return !node.namespaceURI || node.namespaceURI === MATHML_NS || node.namespaceURI === 'http://www.w3.org/1999/xhtml';
}

function text(node: Element): string {
  return (node.textContent ?? '').trim();
}

function isEmpty(node: Element | undefined): boolean {
  return !node || (node.children.length === 0 && !(node.textContent ?? '').trim());
}

function run(content: string, plainStyle: boolean): string {
  const space = /^\s|\s$/.test(content) ? ' xml:space="preserve"' : '';
  const style = plainStyle ? `<m:rPr>${val('sty', 'p')}</m:rPr>` : '';
  return `<m:r>${style}<m:t${space}>${escapeXml(content)}</m:t></m:r>`;
}

/** The operator character when the element is (or wraps) a large operator. */
function largeOperator(node: Element | undefined): string | null {
  if (!node) return null;
  if (localName(node) === 'mrow' && node.children.length === 1) return largeOperator(node.children[0]);
  if (localName(node) !== 'mo') return null;
  const c = text(node);
  return c.length === 1 && (LIMIT_OPERATORS.includes(c) || INTEGRALS.includes(c)) ? c : null;
}

function naryItem(op: string, sub: string | null, sup: string | null): Item {
  const location = INTEGRALS.includes(op) ? 'subSup' : 'undOvr';
  const props = val('chr', op) + val('limLoc', location)
    + (sub === null ? val('subHide', '1') : '') + (sup === null ? val('supHide', '1') : '');
  return {
    xml: '',
    nary: (operand) => `<m:nary>${wrap('naryPr', props)}${wrap('sub', sub ?? '')}${wrap('sup', sup ?? '')}${wrap('e', operand)}</m:nary>`,
  };
}

/** The opening or closing delimiter character of a sequence's end child, or null. */
function delimiter(node: Element | undefined, kind: 'OPEN' | 'CLOSE'): string | null {
  if (!node) return null;
  if (localName(node) === 'mrow' && node.children.length === 1) return delimiter(node.children[0], kind);
  if (localName(node) !== 'mo' || node.getAttribute('data-mjx-texclass') !== kind) return null;
  return node.textContent ?? '';
}

function texOfAncestors(node: Element): string {
  for (let at: Element | null = node; at; at = at.parentElement) {
    const latex = at.getAttribute('data-latex');
    if (latex && /\\x|\\ce|<|>/.test(latex)) return latex;
  }
  return '';
}

/** Stretchy arrows drawn with private-use characters: the arrow the TeX command meant. */
function arrowFor(node: Element): string {
  const tex = texOfAncestors(node);
  if (/rightleftharpoons|<=>|leftrightharpoons/.test(tex)) return '⇌';
  if (/leftrightarrow|<->/.test(tex)) return '↔';
  if (/leftarrow|<-/.test(tex)) return '←';
  return '→';
}

function tokenText(node: Element): string {
  const raw = node.textContent ?? '';
  return /[\uE000-\uF8FF]/.test(raw) ? raw.replace(/[\uE000-\uF8FF]+/g, () => arrowFor(node)) : raw;
}

class Converter {
  /** The children as one OMML sequence. */
  sequence(children: Element[]): string {
    const open = delimiter(children[0], 'OPEN');
    const close = children.length > 1 ? delimiter(children[children.length - 1], 'CLOSE') : null;
    if (open !== null && close !== null) {
      const inner = this.items(children.slice(1, -1));
      return `<m:d>${wrap('dPr', val('begChr', open) + val('endChr', close))}${wrap('e', inner)}</m:d>`;
    }
    return this.items(children);
  }

  private items(children: Element[]): string {
    const items: Item[] = [];
    let functionName: Item | null = null;
    for (const child of children) {
      const name = localName(child);
      if (name === 'mo' && text(child) === FUNCTION_APPLICATION) {
        functionName = items.pop() ?? plain('');
        continue;
      }
      let item: Item;
      if ((name === 'msub' || name === 'msup' || name === 'msubsup') && isEmpty(child.children[0]) && items.length) {
        item = this.scripts(child, items.pop()!.xml);
      } else item = this.item(child);
      if (functionName) {
        item = plain(`<m:func>${wrap('fName', functionName.xml)}${wrap('e', this.flatten([item]))}</m:func>`);
        functionName = null;
      }
      items.push(item);
    }
    if (functionName) items.push(functionName);
    return this.flatten(items);
  }

  /** Joins items; a large operator takes the item after it as its operand. */
  private flatten(items: Item[]): string {
    let out = '';
    for (let i = 0; i < items.length; i += 1) {
      const item = items[i]!;
      if (!item.nary) {
        out += item.xml;
        continue;
      }
      const next = items[i + 1];
      if (next && !next.nary) {
        out += item.nary(next.xml);
        i += 1;
      } else out += item.nary('');
    }
    return out;
  }

  /** One element as a whole (operators included). */
  convert(node: Element): string {
    return this.flatten([this.item(node)]);
  }

  private item(node: Element): Item {
    if (!isMathElement(node)) throw new UnsupportedMathError(`element ${node.nodeName} outside MathML`);
    const children = elementChildren(node);
    switch (localName(node)) {
      case 'math':
      case 'mrow':
      case 'mstyle':
      case 'mtr':
      case 'mlabeledtr':
      case 'mtd':
        return plain(this.sequence(children));
      case 'semantics':
        return children[0] ? this.item(children[0]) : plain('');
      case 'mpadded': {
        const zero = ZERO_LENGTH.test((node.getAttribute('width') ?? '').trim()) && node.hasAttribute('width');
        if (zero && children.every((c) => localName(c) === 'mphantom' || localName(c) === 'mpadded')) return plain('');
        return plain(this.sequence(children));
      }
      case 'mphantom':
        return plain(`<m:phant>${wrap('phantPr', val('show', '0'))}${wrap('e', this.sequence(children))}</m:phant>`);
      case 'mi':
        return plain(run(tokenText(node), text(node).length > 1 || node.getAttribute('mathvariant') === 'normal'));
      case 'mo': {
        const op = largeOperator(node);
        if (op) return naryItem(op, null, null);
        return plain(run(tokenText(node), false));
      }
      case 'mn':
      case 'ms':
        return plain(run(tokenText(node), false));
      case 'mtext':
        return plain(run(tokenText(node), true));
      case 'mspace':
      case 'none':
        return plain('');
      case 'mfrac': {
        const thickness = node.getAttribute('linethickness');
        const noBar = thickness !== null && ZERO_THICKNESS.test(thickness.trim());
        return plain(`<m:f>${noBar ? wrap('fPr', val('type', 'noBar')) : ''}${wrap('num', this.part(children[0]))}${wrap('den', this.part(children[1]))}</m:f>`);
      }
      case 'msqrt':
        return plain(`<m:rad>${wrap('radPr', val('degHide', '1'))}<m:deg/>${wrap('e', this.sequence(children))}</m:rad>`);
      case 'mroot':
        return plain(`<m:rad>${wrap('deg', this.part(children[1]))}${wrap('e', this.part(children[0]))}</m:rad>`);
      case 'msub':
      case 'msup':
      case 'msubsup':
        return this.scripts(node, null);
      case 'mover':
      case 'munder':
        return this.overUnder(node);
      case 'munderover': {
        const op = largeOperator(children[0]);
        if (op) return naryItem(op, this.part(children[1]), this.part(children[2]));
        const lower = `<m:limLow>${wrap('e', this.part(children[0]))}${wrap('lim', this.part(children[1]))}</m:limLow>`;
        return plain(`<m:limUpp>${wrap('e', lower)}${wrap('lim', this.part(children[2]))}</m:limUpp>`);
      }
      case 'menclose':
        return plain(this.enclose(node));
      case 'mtable':
        return plain(this.table(node));
      case 'mmultiscripts':
        return plain(this.multiscripts(children));
      default:
        throw new UnsupportedMathError(localName(node));
    }
  }

  private part(node: Element | undefined): string {
    if (!node) throw new UnsupportedMathError('missing argument');
    return this.convert(node);
  }

  /** Sub- and superscripts; a large-operator base becomes an n-ary operator. */
  private scripts(node: Element, base: string | null): Item {
    const [first, a, b] = elementChildren(node);
    const kind = localName(node);
    const sub = kind === 'msup' ? null : this.part(a);
    const sup = kind === 'msub' ? null : this.part(kind === 'msup' ? a : b);
    const op = base === null ? largeOperator(first) : null;
    if (op) return naryItem(op, sub, sup);
    const e = wrap('e', base ?? this.part(first));
    if (kind === 'msub') return plain(`<m:sSub>${e}${wrap('sub', sub!)}</m:sSub>`);
    if (kind === 'msup') return plain(`<m:sSup>${e}${wrap('sup', sup!)}</m:sSup>`);
    return plain(`<m:sSubSup>${e}${wrap('sub', sub!)}${wrap('sup', sup!)}</m:sSubSup>`);
  }

  private overUnder(node: Element): Item {
    const [base, script] = elementChildren(node);
    const over = localName(node) === 'mover';
    const op = largeOperator(base);
    if (op) return naryItem(op, over ? null : this.part(script), over ? this.part(script) : null);
    const mark = script && localName(script) === 'mo' ? text(script) : '';
    const e = wrap('e', this.part(base));
    const position = over ? 'top' : 'bot';
    if (mark.length === 1 && BAR_CHARS.includes(mark)) return plain(`<m:bar>${wrap('barPr', val('pos', position))}${e}</m:bar>`);
    if ((over && mark === '⏞') || (!over && (mark === '⏟' || (mark.length === 1 && ARROWS.includes(mark))))) {
      const props = val('chr', mark) + val('pos', position) + val('vertJc', over ? 'bot' : 'top');
      return plain(`<m:groupChr>${wrap('groupChrPr', props)}${e}</m:groupChr>`);
    }
    const accent = ACCENTS[mark];
    if (accent && (over || !ARROWS.includes(mark))) {
      const chr = mark === '→' && script!.getAttribute('stretchy') === 'false' ? '\u20D7' : accent;
      return plain(`<m:acc>${wrap('accPr', val('chr', chr))}${e}</m:acc>`);
    }
    const limit = over ? 'limUpp' : 'limLow';
    return plain(`<m:${limit}>${e}${wrap('lim', this.part(script))}</m:${limit}>`);
  }

  private enclose(node: Element): string {
    const notation = (node.getAttribute('notation') ?? 'box').split(/\s+/).filter(Boolean);
    const up = notation.includes('updiagonalstrike');
    const down = notation.includes('downdiagonalstrike');
    let props = '';
    if (up || down) {
      props = val('hideTop', '1') + val('hideBot', '1') + val('hideLeft', '1') + val('hideRight', '1')
        + (up ? val('strikeBLTR', '1') : '') + (down ? val('strikeTLBR', '1') : '');
    }
    return `<m:borderBox>${props ? wrap('borderBoxPr', props) : ''}${wrap('e', this.sequence(elementChildren(node)))}</m:borderBox>`;
  }

  private table(node: Element): string {
    const rows = elementChildren(node).filter((row) => ['mtr', 'mlabeledtr'].includes(localName(row)));
    if (!rows.length) throw new UnsupportedMathError('table without rows');
    const cellsOf = (row: Element) => {
      const cells = elementChildren(row).filter((cell) => localName(cell) === 'mtd');
      return localName(row) === 'mlabeledtr' ? cells.slice(1) : cells;
    };
    const latex = node.getAttribute('data-latex') ?? '';
    if (EQUATION_ARRAYS.test(latex) && rows.every((row) => cellsOf(row).length === 1)) {
      const lines = rows.map((row) => wrap('e', this.convert(cellsOf(row)[0]!))).join('');
      return `<m:eqArr>${wrap('eqArrPr', val('baseJc', 'center'))}${lines}</m:eqArr>`;
    }
    const columns = Math.max(1, ...rows.map((row) => cellsOf(row).length));
    const props = val('baseJc', 'top') + val('plcHide', '1')
      + wrap('mcs', wrap('mc', wrap('mcPr', val('count', String(columns)) + val('mcJc', 'center'))));
    const body = rows.map((row) => {
      const cells = cellsOf(row).map((cell) => wrap('e', this.convert(cell)));
      while (cells.length < columns) cells.push('<m:e/>');
      return wrap('mr', cells.join(''));
    }).join('');
    return `<m:m>${wrap('mPr', props)}${body}</m:m>`;
  }

  private multiscripts(children: Element[]): string {
    const [base, ...rest] = children;
    const split = rest.findIndex((c) => localName(c) === 'mprescripts');
    const post = split < 0 ? rest : rest.slice(0, split);
    const pre = split < 0 ? [] : rest.slice(split + 1);
    const script = (node: Element | undefined) => (!node || localName(node) === 'none' ? '' : this.convert(node));
    let inner = this.part(base);
    if (post.length) {
      const sub = script(post[0]);
      const sup = script(post[1]);
      inner = sup && sub ? `<m:sSubSup>${wrap('e', inner)}${wrap('sub', sub)}${wrap('sup', sup)}</m:sSubSup>`
        : sup ? `<m:sSup>${wrap('e', inner)}${wrap('sup', sup)}</m:sSup>`
          : `<m:sSub>${wrap('e', inner)}${wrap('sub', sub)}</m:sSub>`;
    }
    if (!pre.length) return inner;
    return `<m:sPre>${wrap('sub', script(pre[0]))}${wrap('sup', script(pre[1]))}${wrap('e', inner)}</m:sPre>`;
  }
}

/** MathML text → OMML (`m:oMathPara` for display, `m:oMath` inline); throws on what it cannot convert. */
export function mathmlToOmml(mathml: string, display: boolean): string {
  const doc = new DOMParser().parseFromString(mathml, 'application/xml');
  const root = doc.documentElement;
  if (!root || root.getElementsByTagName('parsererror').length || localName(root) !== 'math') {
    throw new UnsupportedMathError('not a math element');
  }
  const body = new Converter().convert(root);
  return display ? `<m:oMathPara>${wrap('oMath', body)}</m:oMathPara>` : wrap('oMath', body);
}

export const OMML_CACHE_LIMIT = 800;
const cache = new Map<string, string | null>();

/**
 * TeX → OMML through the math engine, cached by "D"/"I" + TeX; null when the formula
 * cannot be converted.
 */
export function texToOmml(tex: string, display: boolean, toMathml: (tex: string, display: boolean) => string): string | null {
  const key = (display ? 'D' : 'I') + tex;
  const hit = cache.get(key);
  if (hit !== undefined) return hit;
  let result: string | null;
  try {
    result = mathmlToOmml(toMathml(tex, display), display);
  } catch (error) {
    console.debug('[docx] formula kept as image or text:', tex, error instanceof Error ? error.message : error);
    result = null;
  }
  if (cache.size > OMML_CACHE_LIMIT) cache.clear();
  cache.set(key, result);
  return result;
}

export function ommlCacheSize(): number {
  return cache.size;
}
