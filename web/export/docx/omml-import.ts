// Word formulas (Office Math, OMML) → TeX, for Word import: the document converter drops
// them, so before it runs each formula of the body is replaced by a placeholder word, and the
// placeholders become `$…$` (in a line) or a `$$` block (a paragraph of its own) afterwards.
// Formulas written by Word itself and by Word export read back alike.
import type JSZip from 'jszip';

const M_NS = 'http://schemas.openxmlformats.org/officeDocument/2006/math';

/** A formula read from the document: its TeX and whether it stood as a paragraph of its own. */
export interface DocxFormula {
  tex: string;
  display: boolean;
}

const NARY: Record<string, string> = {
  '∑': '\\sum', '∏': '\\prod', '∐': '\\coprod', '∫': '\\int', '∬': '\\iint', '∭': '\\iiint', '∮': '\\oint',
  '⋃': '\\bigcup', '⋂': '\\bigcap', '⋁': '\\bigvee', '⋀': '\\bigwedge', '⨁': '\\bigoplus', '⨂': '\\bigotimes', '⨀': '\\bigodot',
};
const ACCENTS: Record<string, string> = {
  '\u0302': '\\hat', '^': '\\hat', '\u0303': '\\tilde', '~': '\\tilde', '\u0304': '\\bar', '\u0305': '\\bar', '\u20d7': '\\vec', '→': '\\vec',
  '\u0307': '\\dot', '\u0308': '\\ddot', '\u030c': '\\check', '\u0301': '\\acute', '\u0300': '\\grave', '\u0306': '\\breve',
};
const SYMBOLS: Record<string, string> = {
  '×': '\\times ', '·': '\\cdot ', '⋅': '\\cdot ', '≤': '\\le ', '≥': '\\ge ', '≠': '\\ne ', '±': '\\pm ', '∓': '\\mp ', '∞': '\\infty ',
  '→': '\\to ', '←': '\\leftarrow ', '⇒': '\\Rightarrow ', '⇔': '\\Leftrightarrow ', '∈': '\\in ', '∉': '\\notin ', '⊂': '\\subset ',
  '⊆': '\\subseteq ', '∪': '\\cup ', '∩': '\\cap ', '∂': '\\partial ', '∇': '\\nabla ', '≈': '\\approx ', '≡': '\\equiv ', '∀': '\\forall ',
  '∃': '\\exists ', '…': '\\ldots ', '⋯': '\\cdots ', '%': '\\%', '#': '\\#', '&': '\\&', '{': '\\{', '}': '\\}', '\u2061': '', '\u2062': '', '\u2063': '',
};
const FUNCTIONS = new Set(['sin', 'cos', 'tan', 'cot', 'sec', 'csc', 'arcsin', 'arccos', 'arctan', 'sinh', 'cosh', 'tanh', 'log', 'ln', 'lg', 'exp',
  'lim', 'max', 'min', 'sup', 'inf', 'det', 'dim', 'gcd', 'deg', 'arg', 'ker', 'Pr']);
const DELIMITERS: Record<string, string> = { '{': '\\{', '}': '\\}', '': '.', '‖': '\\|', '⟨': '\\langle', '⟩': '\\rangle', '⌈': '\\lceil', '⌉': '\\rceil', '⌊': '\\lfloor', '⌋': '\\rfloor' };

const local = (element: Element) => element.localName;
const mathChildren = (element: Element) => Array.from(element.children).filter((child) => child.namespaceURI === M_NS && !local(child).endsWith('Pr'));
const child = (element: Element, name: string) => mathChildren(element).find((c) => local(c) === name) ?? null;

function property(element: Element, pr: string, name: string): string | null {
  const props = Array.from(element.children).find((c) => local(c) === pr);
  const prop = props ? Array.from(props.children).find((c) => local(c) === name) : undefined;
  if (!prop) return null;
  return prop.getAttributeNS(M_NS, 'val') ?? prop.getAttribute('m:val') ?? '';
}

/** Elements of the math namespace by local name, in document order (by hand: not every DOM answers namespaced look-ups). */
function mathElements(root: Document | Element, name: string): Element[] {
  return Array.from(root.getElementsByTagName('*')).filter((element) => element.namespaceURI === M_NS && element.localName === name);
}

const on = (value: string | null) => value !== null && value !== '0' && value !== 'off' && value !== 'false';
const group = (tex: string) => (tex.length === 1 ? tex : `{${tex}}`);

function runText(run: Element): string {
  const text = mathElements(run, 't').map((t) => t.textContent ?? '').join('');
  const plain = Array.from(run.children).some((c) => local(c) === 'rPr' && Array.from(c.children).some((p) => local(p) === 'nor'));
  if (plain && text.trim()) return `\\text{${text.replace(/[{}\\]/g, '')}}`;
  if (FUNCTIONS.has(text)) return `\\${text} `;
  return Array.from(text).map((c) => SYMBOLS[c] ?? c).join('');
}

function seq(element: Element | null): string {
  return element ? mathChildren(element).map(toTex).join('') : '';
}

function delimiter(value: string | null, fallback: string): string {
  const c = value ?? fallback;
  return DELIMITERS[c] ?? c;
}

function toTex(element: Element): string {
  switch (local(element)) {
    case 'r': return runText(element);
    case 'f': {
      const noBar = property(element, 'fPr', 'type') === 'noBar';
      return `${noBar ? '\\genfrac{}{}{0pt}{}' : '\\frac'}{${seq(child(element, 'num'))}}{${seq(child(element, 'den'))}}`;
    }
    case 'sSup': return `${group(seq(child(element, 'e')))}^{${seq(child(element, 'sup'))}}`;
    case 'sSub': return `${group(seq(child(element, 'e')))}_{${seq(child(element, 'sub'))}}`;
    case 'sSubSup': return `${group(seq(child(element, 'e')))}_{${seq(child(element, 'sub'))}}^{${seq(child(element, 'sup'))}}`;
    case 'sPre': return `{}_{${seq(child(element, 'sub'))}}^{${seq(child(element, 'sup'))}}${group(seq(child(element, 'e')))}`;
    case 'rad': {
      const degree = seq(child(element, 'deg'));
      return on(property(element, 'radPr', 'degHide')) || !degree ? `\\sqrt{${seq(child(element, 'e'))}}` : `\\sqrt[${degree}]{${seq(child(element, 'e'))}}`;
    }
    case 'nary': {
      const chr = property(element, 'naryPr', 'chr') ?? '∫';
      let out = NARY[chr] ?? chr;
      const sub = seq(child(element, 'sub'));
      const sup = seq(child(element, 'sup'));
      if (sub && !on(property(element, 'naryPr', 'subHide'))) out += `_{${sub}}`;
      if (sup && !on(property(element, 'naryPr', 'supHide'))) out += `^{${sup}}`;
      return `${out} ${seq(child(element, 'e'))}`;
    }
    case 'd': {
      const open = delimiter(property(element, 'dPr', 'begChr'), '(');
      const close = delimiter(property(element, 'dPr', 'endChr'), ')');
      const sep = property(element, 'dPr', 'sepChr') ?? '|';
      const parts = mathChildren(element).filter((c) => local(c) === 'e').map((e) => seq(e));
      return `\\left${open}${parts.join(sep === '|' ? '\\mid ' : sep)}\\right${close}`;
    }
    case 'func': {
      const name = seq(child(element, 'fName')).trim();
      const head = /^[A-Za-z]+$/.test(name) ? (FUNCTIONS.has(name) ? `\\${name}` : `\\operatorname{${name}}`) : name;
      const argument = group(seq(child(element, 'e')));
      return /[A-Za-z]$/.test(head) && /^[A-Za-z]/.test(argument) ? `${head} ${argument}` : `${head}${argument}`;
    }
    case 'acc': {
      const chr = property(element, 'accPr', 'chr') ?? '\u0302';
      return `${ACCENTS[chr] ?? '\\hat'}{${seq(child(element, 'e'))}}`;
    }
    case 'bar': return `${property(element, 'barPr', 'pos') === 'top' ? '\\overline' : '\\underline'}{${seq(child(element, 'e'))}}`;
    case 'groupChr': {
      const top = property(element, 'groupChrPr', 'pos') === 'top';
      return `${top ? '\\overbrace' : '\\underbrace'}{${seq(child(element, 'e'))}}`;
    }
    case 'limLow': {
      const base = seq(child(element, 'e')).trim();
      const limit = seq(child(element, 'lim'));
      return /^\\(?:lim|max|min|sup|inf)\s*$/.test(base) ? `${base.trim()}_{${limit}}` : `\\underset{${limit}}{${base}}`;
    }
    case 'limUpp': return `\\overset{${seq(child(element, 'lim'))}}{${seq(child(element, 'e'))}}`;
    case 'borderBox': return `\\boxed{${seq(child(element, 'e'))}}`;
    case 'phant': return `\\phantom{${seq(child(element, 'e'))}}`;
    case 'eqArr': return `\\begin{gathered}${mathChildren(element).filter((c) => local(c) === 'e').map((e) => seq(e)).join('\\\\')}\\end{gathered}`;
    case 'm': {
      const rows = mathChildren(element).filter((c) => local(c) === 'mr').map((row) => mathChildren(row).filter((c) => local(c) === 'e').map((e) => seq(e)).join('&'));
      return `\\begin{matrix}${rows.join('\\\\')}\\end{matrix}`;
    }
    default: return seq(element);
  }
}

/** The TeX of one `m:oMath` or `m:oMathPara` element. */
export function ommlToTex(element: Element): string {
  const maths = local(element) === 'oMathPara' ? mathChildren(element).filter((c) => local(c) === 'oMath') : [element];
  return maths.map((math) => seq(math).replace(/\s+/g, ' ').trim()).join('\\\\');
}

/** The placeholder word of formula n: letters and digits only, so the converters keep it as written. */
export const formulaPlaceholder = (n: number) => `VELKMATH${n}FORMULA`;
const PLACEHOLDER = /VELKMATH(\d+)FORMULA/g;

const DOCUMENT = 'word/document.xml';

/**
 * The document with every formula of its body replaced by a placeholder run; the formulas in
 * order. A document without formulas (or one that cannot be read) comes back unchanged.
 */
export async function takeFormulas(bytes: ArrayBuffer, loadZip: () => Promise<typeof JSZip>): Promise<{ bytes: ArrayBuffer; formulas: DocxFormula[] }> {
  const JSZipClass = await loadZip();
  let zip: JSZip;
  let xml: string;
  try {
    zip = await JSZipClass.loadAsync(bytes);
    const file = zip.file(DOCUMENT);
    if (!file) return { bytes, formulas: [] };
    xml = await file.async('string');
  } catch {
    return { bytes, formulas: [] };
  }
  if (!xml.includes('oMath')) return { bytes, formulas: [] };
  const doc = new DOMParser().parseFromString(xml, 'application/xml');
  if (doc.getElementsByTagName('parsererror').length) return { bytes, formulas: [] };
  const formulas: DocxFormula[] = [];
  const outer = mathElements(doc, 'oMathPara').concat(mathElements(doc, 'oMath').filter((math) => math.parentElement?.namespaceURI !== M_NS));
  const W_NS = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
  for (const math of outer) {
    const paragraph = math.parentElement;
    const alone = local(math) === 'oMathPara' || (paragraph !== null && local(paragraph) === 'p'
      && Array.from(paragraph.children).every((c) => c === math || local(c) === 'pPr' || (local(c) === 'r' && !(c.textContent ?? '').trim())));
    formulas.push({ tex: ommlToTex(math), display: alone });
    const run = doc.createElementNS(W_NS, 'w:r');
    const text = doc.createElementNS(W_NS, 'w:t');
    text.textContent = formulaPlaceholder(formulas.length - 1);
    run.append(text);
    math.replaceWith(run);
  }
  zip.file(DOCUMENT, new XMLSerializer().serializeToString(doc));
  return { bytes: await zip.generateAsync({ type: 'arraybuffer' }), formulas };
}

/** The Markdown with each formula placeholder replaced by `$…$` or a `$$` block. */
export function restoreFormulas(markdown: string, formulas: readonly DocxFormula[]): string {
  return markdown.replace(PLACEHOLDER, (whole, n: string) => {
    const formula = formulas[Number(n)];
    if (!formula) return whole;
    return formula.display ? `\n\n$$\n${formula.tex}\n$$\n\n` : `$${formula.tex}$`;
  });
}
