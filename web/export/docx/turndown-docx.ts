// The Word variant of the HTML-to-Markdown converter: what the document converter makes of a
// .docx (code paragraphs, callout tables, merged tables, inline formulas kept verbatim).
import type TurndownService from 'turndown';
import { createTurndown } from '../../editor';

const isElement = (node: Node): node is HTMLElement => node.nodeType === 1;

function hasMergedCells(table: Element): boolean {
  return table.querySelector('[colspan]:not([colspan="1"]), [rowspan]:not([rowspan="1"])') !== null;
}

/** A `pre`'s text with `br` as line breaks. */
function preText(node: Node): string {
  if (node.nodeType === 3) return node.textContent ?? '';
  if (isElement(node) && node.tagName === 'BR') return '\n';
  return Array.from(node.childNodes).map(preText).join('');
}

export function createDocxTurndown(): TurndownService {
  const td = createTurndown();
  td.addRule('docxTableCell', {
    filter: ['th', 'td'],
    replacement: (content, node) => {
      const first = !node.previousElementSibling;
      let text = content.replace(/\s+/g, ' ').trim().replace(/\|/g, '\\|') || ' ';
      // Header cells are bold in Word; the Markdown header row is bold already.
      if (node.nodeName === 'TH') text = /^\*\*([^*]+)\*\*$/.exec(text)?.[1] ?? text;
      return `${first ? '| ' : ' '}${text} |`;
    },
  });
  td.addRule('mergedTableFallback', {
    filter: (node) => node.nodeName === 'TABLE' && hasMergedCells(node),
    replacement: (_content, node) => `\n\n${(node as HTMLElement).outerHTML}\n\n`,
  });
  td.addRule('docxFencedCode', {
    filter: 'pre',
    replacement: (_content, node) => {
      const code = preText(node).replace(/\r\n?/g, '\n').replace(/\u00a0/g, ' ').replace(/\n$/, '')
        .split('\n').map((line) => (line.trim() ? line : '')).join('\n');
      const fence = code.includes('```') ? '~~~' : '```';
      return `\n\n${fence}\n${code}\n${fence}\n\n`;
    },
  });
  td.addRule('docxCallout', {
    filter: (node) => node.nodeName === 'BLOCKQUOTE' && (node as HTMLElement).hasAttribute('data-velk-callout'),
    replacement: (content, node) => {
      const element = node as HTMLElement;
      const type = (element.getAttribute('data-velk-callout') ?? 'note').toUpperCase();
      const title = element.getAttribute('data-velk-callout-title');
      const body = content.trim().split('\n').map((line) => (line.trim() ? `> ${line}` : '>')).join('\n');
      return `\n\n> [!${type}]${title ? ` ${title}` : ''}${body ? `\n${body}` : ''}\n\n`;
    },
  });
  td.addRule('docxInlineMath', {
    filter: (node) => node.nodeName === 'SPAN' && (node as HTMLElement).hasAttribute('data-velk-math'),
    replacement: (_content, node) => (node as HTMLElement).getAttribute('data-velk-math') ?? '',
  });
  td.addRule('headingPlain', {
    filter: ['h1', 'h2', 'h3', 'h4', 'h5', 'h6'],
    replacement: (content, node) => {
      const level = Number(node.nodeName[1]);
      const text = content.replace(/\*\*/g, '').replace(/\s+/g, ' ').trim();
      return text ? `\n\n${'#'.repeat(level)} ${text}\n\n` : '';
    },
  });
  return td;
}
