// The inline layer of the live preview as a pure function of an editor state:
// for the given (visible) ranges it walks the syntax tree, hands each node to
// the module of its concern, then runs the line scans, and answers the
// decorations and the atomic ranges. Reveal rules come from ./reveal.

import type { EditorState } from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';
import { InlineBuilder, type InlineBuildOptions, type InlineDecorations } from './builder';
import { imageNode } from '../images/image-decorations';
import { inlineHtml } from './inline-html';
import {
  autolink, bareUrl, emoji, entity, footnoteDefinition, footnoteReference, inlineFormat, inlineFormats, inlineMath, link,
} from './inline-syntax';
import { lineScans } from './line-scans';
import { continuationLines, listMark } from './lists';
import { blockquote, quoteMark } from './quotes';
import { atxHeading, paragraph, setextHeading } from './text-blocks';

const skippedBlocks = new Set(['FencedCode', 'CodeBlock', 'BlockMath', 'Table', 'HTMLBlock', 'CommentBlock', 'FrontMatter']);
const htmlContainers = new Set(['Paragraph', 'Task', 'ATXHeading1', 'ATXHeading2', 'ATXHeading3', 'ATXHeading4',
  'ATXHeading5', 'ATXHeading6', 'SetextHeading1', 'SetextHeading2']);

/** Decorates one node; false skips its children. */
function enter(b: InlineBuilder, node: SyntaxNode): boolean | void {
  if (node.parent) b.reads(node.to);
  const name = node.name;
  if (skippedBlocks.has(name)) return false;
  const format = inlineFormats[name];
  if (format) return inlineFormat(b, node, format);
  if (name.startsWith('ATXHeading')) atxHeading(b, node, Number(name.slice(10)));
  else if (name.startsWith('SetextHeading')) setextHeading(b, node, Number(name.slice(13)));
  switch (name) {
    case 'Paragraph': paragraph(b, node); break;
    case 'Blockquote': blockquote(b, node); break;
    case 'QuoteMark': quoteMark(b, node); break;
    case 'ListMark': listMark(b, node); break;
    case 'Link': link(b, node); return false;
    case 'Image': imageNode(b, node); return false;
    case 'Autolink': autolink(b, node); return false;
    case 'URL': bareUrl(b, node); break;
    case 'InlineMath': inlineMath(b, node); return false;
    case 'FootnoteReference': footnoteReference(b, node); return false;
    case 'FootnoteDefinition': footnoteDefinition(b, node); break;
    case 'Emoji': emoji(b, node); break;
    case 'Entity': entity(b, node); break;
    case 'Escape': if (!b.reveal.inline(node.from, node.to)) b.hide(node.from, node.from + 1, false); break;
    case 'LinkReference': b.eachLine(node.from, node.to, (l) => b.lineClass(l.from, 'md-linkref')); return false;
    case 'Comment': b.mark(node.from, node.to, 'md-comment'); break;
    case 'Task':
      inlineHtml(b, node);
      if (node.parent?.name === 'ListItem') {
        continuationLines(b, node.parent, b.doc.lineAt(node.from).number + 1, b.doc.lineAt(node.to).number);
      }
      break;
  }
  if (htmlContainers.has(name) && name !== 'Paragraph' && name !== 'Task') inlineHtml(b, node);
}

/** The inline decorations and atomic ranges of `state` over `ranges` (the visible ranges of a view). */
export function buildInlineDecorations(state: EditorState, ranges: readonly { from: number; to: number }[],
  options: InlineBuildOptions = {}): InlineDecorations {
  const b = new InlineBuilder(state, options);
  for (const { from, to } of ranges) {
    b.range = { from, to };
    b.reads(to);
    b.tree.iterate({ from, to, enter: (node) => enter(b, node.node) });
    lineScans(b, from, to);
  }
  return b.finish();
}
