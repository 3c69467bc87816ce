// The style sheets of printing: the paged page sheet handed to the paginator, the style of
// the off-screen print root, and the sheet of the simpler (legacy) print.
import { mdClass } from '../../markdown/vocabulary';
import { SIDENOTE_CSS } from '../html';
import { cssMargin, marginBoxContent, type PageSpec } from './spec';

const BOX_STYLE = 'font: 10px/1 var(--ui-font, sans-serif); color: color-mix(in srgb, var(--text-color, #333) 55%, transparent);';
const NO_BREAK_INSIDE = `pre, blockquote, img, .${mdClass.mathBlock}, .${mdClass.diagram}, [data-diagram], .${mdClass.imageGallery}`;

function marginBox(name: string, content: string): string {
  return `  @${name} { content: ${content}; ${BOX_STYLE} }`;
}

/** The page sheet given to the paginator (named velk-paged.css). */
export function pagedPageCss(spec: PageSpec): string {
  const boxes: string[] = [];
  if (spec.headerSpecified && spec.header) boxes.push(marginBox('top-center', marginBoxContent(spec.header)));
  if (!spec.footerSpecified) boxes.push(marginBox('bottom-center', 'counter(page) " / " counter(pages)'));
  else if (spec.footer) boxes.push(marginBox('bottom-center', marginBoxContent(spec.footer)));
  return [
    SIDENOTE_CSS,
    `@page {\n  size: ${spec.size};\n  margin: ${cssMargin(spec)};\n${boxes.join('\n')}\n}`,
    spec.breakBeforeH1 ? '#write h1 { break-before: page; }' : '',
    `.${mdClass.section} { display: block; width: 0; height: 0; overflow: hidden; visibility: hidden; margin: 0; padding: 0; }`,
    `.${mdClass.section}[data-section="body"], .${mdClass.section}[data-section="appendix"] { break-before: page; }`,
    '#write { max-width: none; width: auto; padding: 0; margin: 0; line-height: max(1.85, var(--write-line-height, 1.7)); }',
    '#write p { margin: 1em 0; }',
    '#write li { margin: 0.22em 0; }',
    '.pagedjs_page { background: var(--bg-color, #fff); }',
    `#write .${mdClass.tocItem} { display: flex; align-items: baseline; }`,
    '#write .md-toc-leader { flex: 1 1 auto; min-width: 16px; margin: 0 6px; border-bottom: 1px dotted color-mix(in srgb, var(--text-color, #333) 30%, transparent); position: relative; top: -0.2em; }',
    '#write .md-toc-page { font-variant-numeric: tabular-nums; }',
    '#write h1, #write h2, #write h3 { break-after: avoid; }',
    `#write :is(${NO_BREAK_INSIDE}) { break-inside: avoid; }`,
    '#write table { break-inside: auto; font-size: 0.9em; line-height: 1.45; }',
    '#write tr { break-inside: avoid; }',
    '#write thead { display: table-header-group; }',
    '#write th, #write td { padding: 4px 6px; }',
  ].filter(Boolean).join('\n');
}

/**
 * Rewrites every `#write` selector (not followed by `-` or a name character) to
 * `[data-id="write"]`, leaving quoted strings and comments alone.
 */
export function rewriteWriteSelector(css: string): string {
  let out = '';
  let i = 0;
  while (i < css.length) {
    const c = css[i]!;
    if (c === '/' && css[i + 1] === '*') {
      const end = css.indexOf('*/', i + 2);
      const stop = end < 0 ? css.length : end + 2;
      out += css.slice(i, stop);
      i = stop;
      continue;
    }
    if (c === '"' || c === "'") {
      let j = i + 1;
      while (j < css.length && css[j] !== c && css[j] !== '\n') j += css[j] === '\\' ? 2 : 1;
      out += css.slice(i, j + 1);
      i = j + 1;
      continue;
    }
    if (css.startsWith('#write', i) && !/^[\w\-\u0080-\uFFFF\\]/.test(css.slice(i + 6, i + 7))) {
      out += '[data-id="write"]';
      i += 6;
      continue;
    }
    out += c;
    i += 1;
  }
  return out;
}

const PAGE_PARTS = [
  '', ' .pagedjs_page', ' .pagedjs_sheet', ' .pagedjs_area', ' .pagedjs_page_content', ' .pagedjs_pagebox',
  ' .velk-export', ' #write', ' [data-id="write"]',
];

/** The style of the off-screen print root (`paged-print-style`). */
export function printRootCss(): string {
  const light = PAGE_PARTS.map((part) => `#paged-print-root.theme-light${part}`).join(',\n');
  const dark = PAGE_PARTS.map((part) => `#paged-print-root.theme-dark${part}`).join(',\n');
  return [
    '#paged-print-root { position: fixed; left: -100000px; top: 0; z-index: -1; pointer-events: none; }',
    'html.pdf-capturing body > :not(#paged-print-root) { display: none !important; }',
    'html.pdf-capturing, html.pdf-capturing body { background: transparent !important; }',
    `${light} {\n  background: #fff !important; background-image: none !important; color: #1a1a1a !important;\n`
      + '  color-scheme: light; -webkit-print-color-adjust: exact; print-color-adjust: exact;\n}',
    `${dark} {\n  color-scheme: dark; -webkit-print-color-adjust: exact; print-color-adjust: exact;\n}`,
    '@media print {',
    '  html:root > body > :not(#paged-print-root) { display: none !important; }',
    '  html:root, html:root > body { height: auto !important; min-height: 0 !important; max-height: none !important; overflow: visible !important; }',
    '  html:root > body.theme-light { background: #fff; }',
    '  html:root > body.theme-dark { background: #1a1a1a; }',
    '  html:root > body > #paged-print-root { position: static !important; left: auto !important; z-index: auto; visibility: visible !important; -webkit-box-decoration-break: clone; box-decoration-break: clone; }',
    // WebKit lays a printed page out a fraction of a pixel shorter than the paper; a page
    // box of the paper's full height would spill over and add a blank page after each.
    '  #paged-print-root :is(.pagedjs_page, .pagedjs_sheet) { height: calc(var(--pagedjs-height) - 1px) !important; min-height: 0 !important; max-height: none !important; overflow: hidden; }',
    '  #paged-print-root .pagedjs_page { break-after: page; margin: 0 !important; box-shadow: none !important; }',
    '  #paged-print-root .pagedjs_page:last-of-type { break-after: auto; }',
    '}',
  ].join('\n');
}

/** The style of the legacy print (`print-style`). */
export function legacyPrintCss(spec: PageSpec): string {
  return [
    SIDENOTE_CSS,
    `@page { size: ${spec.size}; margin: ${cssMargin(spec)}; }`,
    '#print-root { display: none; }',
    '@media print {',
    '  body > :not(#print-root) { display: none !important; }',
    '  html, body, #print-root, #print-root #write { height: auto !important; max-height: none !important; overflow: visible !important; }',
    '  #print-root { display: block !important; }',
    '  #print-root #write { padding: 0 !important; max-width: none !important; width: auto !important; }',
    '  .cm-scroller, .cm-editor { overflow: visible !important; height: auto !important; }',
    `  #print-root :is(${NO_BREAK_INSIDE}) { break-inside: avoid; }`,
    '  #print-root tr { break-inside: avoid; }',
    '  #print-root thead { display: table-header-group; }',
    '  #print-root table { font-size: 0.9em; }',
    '  #print-root th, #print-root td { padding: 4px 6px; }',
    '}',
  ].join('\n');
}
