// The HTML file export: the export tree inside a complete, self-contained page.
import { escapeHtml } from '../editor';
import type { ExportContext } from './context';
import { renderMarkdownToHtml } from '../editor';
import { linkWikiLinks, type ExportLinkResolver } from './links';
import { inertStyleText, renderExportPieces, renderExportTree, takePluginCss, type ExportTreeOptions } from './tree';

export const PRODUCT_SITE = 'https://velk.app/';

export const SIDENOTE_CSS = [
  '.velk-export .md-sidenote-ref{font-size:.72em;vertical-align:super;line-height:0;color:var(--primary-color,#4183c4);margin-left:1px}',
  '.velk-export :is(.md-sidenote, .sidenote){float:right;clear:right;width:var(--sidenote-width,220px);margin-right:calc(-1 * var(--sidenote-width,220px) - 24px);font-size:.82em;line-height:1.55;position:relative}',
  '@media (max-width:900px){.velk-export :is(.md-sidenote, .sidenote){float:none;width:auto;margin:.6em 0;display:block;padding:.5em .8em;border-radius:6px;background:rgba(128,128,128,.08)}}',
  '@media print{.velk-export :is(.md-sidenote, .sidenote){width:42%;font-size:.75em}}',
].join('\n');
const INDENT_CSS = '.velk-export.app-para-indent #write > p { text-indent: 2em; }\n.velk-export.app-para-indent #write > p:has(img) { text-indent: 0; }';
const BODY_CSS = 'body{background:var(--bg-color,#fff);color:var(--text-color,#333);margin:0}';
const FOOTER_STYLE = 'max-width:var(--content-width,860px);margin:44px auto 20px;padding-top:14px;border-top:1px solid rgba(128,128,128,.2);'
  + 'text-align:center;font:12px system-ui,-apple-system,sans-serif;color:rgba(128,128,128,.72)';
const LINK_STYLE = 'color:inherit;text-decoration:none;border-bottom:1px solid rgba(128,128,128,.35)';

/** The style text of an exported page: theme and page rules with styles, plugin CSS always. */
export function exportStyleText(context: ExportContext, withStyles: boolean, pluginCss: string): string {
  const parts = withStyles ? [context.css, SIDENOTE_CSS, INDENT_CSS, BODY_CSS, pluginCss] : [pluginCss];
  return inertStyleText(parts.filter((part) => part.trim()).join('\n'));
}

function documentHead(context: ExportContext, style: string): string[] {
  const bodyClass = escapeHtml(['velk-export', context.bodyClass].filter(Boolean).join(' '));
  const bodyStyle = context.bodyStyle ? ` style="${escapeHtml(context.bodyStyle)}"` : '';
  return [
    '<!doctype html>',
    '<html lang="en">',
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    '<meta name="generator" content="Velk">',
    `<title>${escapeHtml(context.title)}</title>`,
    ...(style ? [`<style>\n${style}\n</style>`] : []),
    '</head>',
    `<body class="${bodyClass}"${bodyStyle}>`,
    '<div class="velk-export-content">',
  ];
}

const DOCUMENT_FOOT = [
  '</div>',
  `<footer style="${FOOTER_STYLE}"><a href="${PRODUCT_SITE}" target="_blank" rel="noopener" style="${LINK_STYLE}">Made with Velk</a></footer>`,
  '</body>',
  '</html>',
];

/**
 * A complete HTML file of the note, in parts to be written one after another: the note's
 * markup comes in pieces of whole blocks where it can (so the whole tree is never built),
 * else as the one rendered tree.
 */
export async function buildHtmlParts(markdown: string, context: ExportContext, withStyles: boolean, options: ExportTreeOptions = {}): Promise<string[]> {
  const treeOptions: ExportTreeOptions = { ...options, embedImages: true, sidenotes: 'margin' };
  const pieces = await renderExportPieces(markdown, context, treeOptions);
  if (!pieces) {
    const write = await renderExportTree(markdown, context, treeOptions);
    const style = exportStyleText(context, withStyles, takePluginCss(write));
    return [[...documentHead(context, style), write.outerHTML, ...DOCUMENT_FOOT].join('\n')];
  }
  const parts = [`${documentHead(context, exportStyleText(context, withStyles, '')).join('\n')}\n<div id="write">`];
  for await (const piece of pieces) parts.push(piece);
  parts.push(`</div>\n${DOCUMENT_FOOT.join('\n')}`);
  return parts;
}

/** The text of a complete HTML file of the note. */
export async function buildHtmlDocument(markdown: string, context: ExportContext, withStyles: boolean, options: ExportTreeOptions = {}): Promise<string> {
  return (await buildHtmlParts(markdown, context, withStyles, options)).join('');
}

/**
 * Copy as HTML: the renderer's HTML of the text, with wiki links and image embeds resolved the
 * way the editor resolves them (the link index), normalised through a detached element.
 */
export function clipboardHtml(markdown: string, sourcePath: string, resolve: ExportLinkResolver | undefined, doc: Document = document): string {
  const html = renderMarkdownToHtml(markdown, {
    sourcePath: () => sourcePath,
    resolveLink: resolve ? (target, source) => {
      const path = resolve(target, source);
      return path ? { path } : null;
    } : undefined,
  });
  // An inert document: nothing it holds is loaded.
  const holder = doc.implementation.createHTMLDocument('').createElement('div');
  holder.innerHTML = html;
  linkWikiLinks(holder, sourcePath, resolve);
  return holder.innerHTML;
}
