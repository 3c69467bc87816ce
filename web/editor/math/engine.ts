// The math engine, loaded on first use: MathJax's TeX and MathML input with
// SVG output in the New Computer Modern font, and an AsciiMath-to-TeX
// converter. Every SVG carries its own glyph paths (no shared cache). The
// font's glyph ranges load on demand from the program's own bundled assets;
// a range missing there fails the formula with an error naming it.

import { mathjax } from '@mathjax/src/js/mathjax.js';
import { TeX } from '@mathjax/src/js/input/tex.js';
import { MathML } from '@mathjax/src/js/input/mathml.js';
import { SVG } from '@mathjax/src/js/output/svg.js';
import { browserAdaptor } from '@mathjax/src/js/adaptors/browserAdaptor.js';
import { RegisterHTMLHandler } from '@mathjax/src/js/handlers/html.js';
import { STATE } from '@mathjax/src/js/core/MathItem.js';
import { SerializedMmlVisitor } from '@mathjax/src/js/core/MmlTree/SerializedMmlVisitor.js';
import type { MathDocument } from '@mathjax/src/js/core/MathDocument.js';
import { MathJaxNewcmFont } from '@mathjax/mathjax-newcm-font/js/svg.js';
import '@mathjax/src/js/input/tex/base/BaseConfiguration.js';
import '@mathjax/src/js/input/tex/ams/AmsConfiguration.js';
import '@mathjax/src/js/input/tex/newcommand/NewcommandConfiguration.js';
import '@mathjax/src/js/input/tex/configmacros/ConfigMacrosConfiguration.js';
import '@mathjax/src/js/input/tex/textmacros/TextMacrosConfiguration.js';
import '@mathjax/src/js/input/tex/color/ColorConfiguration.js';
import '@mathjax/src/js/input/tex/mathtools/MathtoolsConfiguration.js';
import '@mathjax/src/js/input/tex/mhchem/MhchemConfiguration.js';
import '@mathjax/src/js/input/tex/noerrors/NoErrorsConfiguration.js';
import '@mathjax/src/js/input/tex/noundefined/NoUndefinedConfiguration.js';
import '@mathjax/src/js/input/tex/boldsymbol/BoldsymbolConfiguration.js';
import '@mathjax/src/js/input/tex/cancel/CancelConfiguration.js';
import '@mathjax/src/js/input/tex/physics/PhysicsConfiguration.js';
import '@mathjax/src/js/input/tex/braket/BraketConfiguration.js';
import '@mathjax/src/js/input/tex/bbox/BboxConfiguration.js';
import '@mathjax/src/js/input/tex/enclose/EncloseConfiguration.js';
import '@mathjax/src/js/input/tex/unicode/UnicodeConfiguration.js';
import '@mathjax/src/js/input/tex/upgreek/UpgreekConfiguration.js';
import '@mathjax/src/js/input/tex/gensymb/GensymbConfiguration.js';
import '@mathjax/src/js/input/tex/cases/CasesConfiguration.js';
import '@mathjax/src/js/input/tex/extpfeil/ExtpfeilConfiguration.js';
import '@mathjax/src/js/input/tex/html/HtmlConfiguration.js';
import AsciiMathParser from 'asciimath2tex';

export const texPackages = ['base', 'ams', 'newcommand', 'configmacros', 'textmacros', 'color', 'mathtools', 'mhchem',
  'noerrors', 'noundefined', 'boldsymbol', 'cancel', 'physics', 'braket', 'bbox', 'enclose', 'unicode', 'upgreek',
  'gensymb', 'cases', 'extpfeil', 'html'];

/**
 * The font's glyph ranges, bundled with the page (each a lazily loaded
 * module). Outside the bundler (headless benchmarks) the table is empty.
 */
function bundledRanges(): Record<string, () => Promise<unknown>> {
  try {
    return import.meta.glob('../../../node_modules/@mathjax/mathjax-newcm-font/mjs/svg/dynamic/*.js');
  } catch {
    return {};
  }
}

const fontRanges = bundledRanges();

function rangeTable(): Map<string, () => Promise<unknown>> {
  const table = new Map<string, () => Promise<unknown>>();
  for (const [path, load] of Object.entries(fontRanges)) table.set(path.replace(/^.*\//, '').replace(/\.js$/, ''), load);
  return table;
}

let ranges = rangeTable();
const missing = new Set<string>();

/** Replaces the range table (tests use it to take a range away); none restores the bundled one. */
export function setFontRanges(table?: Map<string, () => Promise<unknown>>): void {
  ranges = table ?? rangeTable();
}

function missingRangeError(name: string): Error {
  return new Error(`Math font range "${name}" is missing from the program's assets`);
}

export function fontRangeNames(): string[] {
  return [...ranges.keys()].sort();
}

function loadRange(name: string): Promise<unknown> {
  const key = name.replace(/^.*\//, '').replace(/\.js$/, '');
  const load = ranges.get(key);
  if (!load) {
    missing.add(key);
    return Promise.reject(missingRangeError(key));
  }
  return load();
}

export interface MathEngineDocument {
  tex(source: string, display: boolean): Promise<string>;
  mathml(source: string, display: boolean): Promise<string>;
  texToMathml(source: string, display: boolean): string;
}

type AnyDocument = MathDocument<unknown, unknown, unknown>;
let handlerRegistered = false;

/** The page's document, or a detached element where the document is not one the adaptor accepts. */
function mathRoot(): unknown {
  const win = window as unknown as { Document: new () => unknown };
  const page: Document = document;
  return (page as unknown) instanceof win.Document ? page : page.createElement('div');
}

/** A math document for the page: TeX (with the program's packages) and MathML in, SVG out. */
export function createMathDocument(): MathEngineDocument {
  mathjax.asyncLoad = loadRange;
  if (!handlerRegistered) {
    RegisterHTMLHandler(browserAdaptor());
    handlerRegistered = true;
  }
  const tex = new TeX({ packages: texPackages, tags: 'none' });
  const mml = new MathML();
  const svg = new SVG({ fontCache: 'none', fontData: MathJaxNewcmFont });
  const doc = mathjax.document(mathRoot(), { InputJax: [tex, mml], OutputJax: svg }) as unknown as AnyDocument;
  const convert = async (source: string, display: boolean, format: string): Promise<string> => {
    const before = new Set(missing);
    let node: HTMLElement;
    try {
      node = await doc.convertPromise(source, { display, format }) as HTMLElement;
    } catch (error) {
      const failed = /dynamic file '([^']+)' failed to load/.exec(error instanceof Error ? error.message : String(error));
      throw failed ? missingRangeError(failed[1].replace(/^.*\//, '')) : error;
    }
    const added = [...missing].find((name) => !before.has(name));
    if (added) throw missingRangeError(added);
    const error = node.querySelector?.('[data-mjx-error], merror');
    if (error) throw new Error(error.getAttribute('data-mjx-error') || error.getAttribute('title') || error.textContent || 'Math error');
    return node.outerHTML;
  };
  const visitor = new SerializedMmlVisitor();
  return {
    tex: (source, display) => convert(source, display, 'TeX'),
    mathml: (source, display) => convert(source, display, 'MathML'),
    texToMathml(source, display) {
      const node = doc.convert(source, { display, format: 'TeX', end: STATE.CONVERT });
      return visitor.visitTree(node as never);
    },
  };
}

let shared: MathEngineDocument | null = null;

function engine(): MathEngineDocument {
  shared ??= createMathDocument();
  return shared;
}

/** A formula as MathML text, through the same TeX input (Word export uses it). */
export function texToMathml(tex: string, display: boolean): string {
  return engine().texToMathml(tex, display);
}

/** A formula as SVG markup. */
export function texToSvg(tex: string, display: boolean): Promise<string> {
  return engine().tex(tex, display);
}

/** MathML as SVG markup with the same output settings. */
export function mathmlToSvg(mathml: string, display: boolean): Promise<string> {
  return engine().mathml(mathml, display);
}

const ascii = new AsciiMathParser();

export function asciiMathToTex(source: string): string {
  return ascii.parse(source);
}
