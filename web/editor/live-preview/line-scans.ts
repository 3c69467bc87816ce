// Scans by line over the built range, after the syntax walk: task meta
// lines, `%%` comments, tags and block ids.

import { lineTags } from '../core/tags';
import { wikiLinks } from '../links/wiki-decorations';
import { insideAny, type InlineBuilder } from './builder';
import { commentBlockLinesIn } from './doc-indexes';
import { taskMetaLine } from './lists';

const tagExcluded = new Set(['InlineCode', 'FencedCode', 'CodeBlock', 'CodeText', 'FrontMatter', 'HTMLBlock',
  'CommentBlock', 'Comment', 'HTMLTag', 'Attribute', 'InlineMath', 'BlockMath', 'URL', 'Link', 'Autolink']);

export function lineScans(b: InlineBuilder, from: number, to: number): void {
  const first = b.doc.lineAt(from).number;
  const last = b.doc.lineAt(to).number;
  const comments = commentBlockLinesIn(b.doc, first, last);
  for (let n = Math.max(1, first - 3); n <= last; n++) {
    const line = b.doc.line(n);
    if (!b.once(`l${n}`)) continue;
    taskMetaLine(b, line);
    if (n < first) continue;
    if (comments[n - first]) {
      if (b.reveal.comment(line.from, line.to)) b.mark(line.from, line.to, 'md-comment');
      else b.hide(line.from, line.to, false);
      continue;
    }
    if (line.text.includes('[[')) wikiLinks(b, line);
    if (line.text.includes('%%')) inlineComments(b, line);
    if (line.text.includes('#')) tags(b, line);
    if (line.text.includes('^')) blockId(b, line);
  }
}

function inlineComments(b: InlineBuilder, line: { from: number; to: number; text: string }): void {
  if (b.inCode(line.from)) return;
  const shown = b.reveal.comment(line.from, line.to);
  for (const m of line.text.matchAll(/%%.*?%%/g)) {
    const from = line.from + m.index;
    if (shown) b.mark(from, from + m[0].length, 'md-comment');
    else b.hide(from, from + m[0].length, false);
  }
}

function tags(b: InlineBuilder, line: { from: number; text: string }): void {
  for (const tag of lineTags(line.text)) {
    const from = line.from + tag.index;
    const to = from + 1 + tag.name.length;
    if (insideAny(b.tree, from + 1, tagExcluded)) continue;
    const revealed = b.reveal.inline(from, to);
    b.mark(from, to, revealed ? 'md-tag is-active' : 'md-tag', { 'data-tag': tag.name });
    if (!revealed) b.hide(from, from + 1, false);
  }
}

function blockId(b: InlineBuilder, line: { from: number; number: number; text: string }): void {
  const m = /[ \t]\^([A-Za-z0-9-]+)[ \t]*$/.exec(line.text);
  if (!m || b.inCode(line.from + m.index + 1)) return;
  const from = line.from + m.index + 1;
  b.mark(from, from + 1 + m[1].length, 'md-block-id', {
    'data-block-id': m[1], 'data-block-line': String(line.number - 1), title: '点击查看谁引用了这个块',
  });
}
