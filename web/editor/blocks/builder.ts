// The block builder: for a range of a state it walks the syntax tree and
// answers the block decorations (code styling and header, formulas,
// diagrams, HTML blocks, section markers, plugin blocks, thematic breaks,
// the table of contents and the front-matter tail).

import { syntaxTree } from '@codemirror/language';
import type { EditorState, Range } from '@codemirror/state';
import { Decoration } from '@codemirror/view';
import type { SyntaxNode } from '@lezer/common';
import { calloutHeadRe, detectDiagramKind, parseCodeInfo } from '../../markdown/syntax';
import { codeBlockLineNumbersFacet, codeBlockWrapFacet } from '../core/extension-slots';
import { hideAlwaysFacet, outlineDocumentFacet, RevealRules, selectionTouchesLines } from '../live-preview/reveal';
import { editorHostFacet } from '../core/editor-host';
import { blockRenderers } from './renderers';
import { isRevealed, tocField } from './state';
import { codeBlockHandlers } from './runtime';
import {
  CodeHeaderWidget, FrontMatterTailWidget, HrWidget, HtmlBlockWidget, MathDelimWidget, PluginBlockWidget,
  SectionMarkerWidget, TocWidget, type QuoteContext,
} from './widgets';

const containers = new Set(['Document', 'Blockquote', 'BulletList', 'OrderedList', 'ListItem']);
const quotePrefixRe = /^(?:[ \t>]*>[ \t]?)?/;
export const sectionCommentRe = /^<!--\s*section:\s*(front|body|appendix)\s*-->\s*$/i;
const htmlBlockTagRe = /^<\/?(?:address|article|aside|base|basefont|blockquote|body|caption|center|col|colgroup|dd|details|dialog|dir|div|dl|dt|fieldset|figcaption|figure|footer|form|frame|frameset|h[1-6]|head|header|hr|html|iframe|legend|li|link|main|menu|menuitem|nav|noframes|ol|optgroup|option|p|param|section|source|summary|table|tbody|td|tfoot|th|thead|title|tr|track|ul|pre|script|search|style|textarea)(?:[\s>]|\/>|$)/i;
const tocParagraphRe = /^\s*\[toc\]\s*$/i;
const singleTagRe = /^<([a-z][a-z0-9-]*)\b[^>]*>.*<\/\1>\s*$|^<[a-z][a-z0-9-]*\b[^>]*\/?>\s*$/i;

const hidden = Decoration.replace({});

function lineDeco(cls: string, attributes: Record<string, string> = {}): Decoration {
  return Decoration.line({ attributes: { class: cls, ...attributes } });
}

/** Text of a block with the quote prefixes removed from each line. */
export function stripQuotes(text: string): string {
  return text.split('\n').map((line) => line.replace(quotePrefixRe, '')).join('\n');
}

function quoteContext(state: EditorState, node: SyntaxNode): QuoteContext | null {
  let depth = 0;
  let outer: SyntaxNode | null = null;
  for (let p = node.parent; p; p = p.parent) {
    if (p.name === 'Blockquote') { depth++; outer = p; }
  }
  if (!depth || !outer) return null;
  const first = state.doc.lineAt(outer.from).text.replace(quotePrefixRe, '');
  const head = calloutHeadRe.exec(first);
  return { depth, callout: head ? head[1].trim().toLowerCase() || null : null, folded: head?.[2] === '-' };
}

export interface BuildContext {
  state: EditorState;
  rules: RevealRules;
  out: Range<Decoration>[];
  tocs: SyntaxNode[];
}

/** The block decorations for the nodes of [from, to]. */
export function buildBlockRanges(state: EditorState, from: number, to: number): Range<Decoration>[] {
  const cx: BuildContext = { state, rules: new RevealRules(state), out: [], tocs: [] };
  syntaxTree(state).iterate({
    from, to,
    enter(ref) {
      if (containers.has(ref.name)) return true;
      const node = ref.node;
      switch (node.name) {
        case 'FencedCode': fencedCode(cx, node); break;
        case 'CodeBlock': indentedCode(cx, node); break;
        case 'BlockMath': blockMath(cx, node); break;
        case 'HTMLBlock': htmlBlock(cx, node); break;
        case 'CommentBlock': commentBlock(cx, node); break;
        case 'FrontMatter': frontMatter(cx, node); break;
        case 'HorizontalRule': horizontalRule(cx, node); break;
        case 'Table': table(cx, node); break;
        case 'Paragraph': paragraph(cx, node); break;
        default: break;
      }
      return false;
    },
  });
  for (const toc of cx.tocs) {
    if (cx.rules.inline(toc.from, toc.to)) continue;
    cx.out.push(Decoration.replace({ widget: new TocWidget(state.field(tocField, false) ?? []), block: true }).range(toc.from, toc.to));
  }
  return cx.out;
}

function eachLine(state: EditorState, from: number, to: number, fn: (line: { from: number; to: number; text: string; number: number }) => void): void {
  for (let pos = from; pos <= to;) {
    const line = state.doc.lineAt(pos);
    fn(line);
    pos = line.to + 1;
  }
}

function fencedCode(cx: BuildContext, node: SyntaxNode): void {
  const { state, rules } = cx;
  const marks = node.getChildren('CodeMark');
  const firstLine = state.doc.lineAt(node.from);
  const lastLine = state.doc.lineAt(node.to);
  const closed = marks.length >= 2 && state.doc.lineAt(marks[marks.length - 1].from).number > firstLine.number;
  const infoNode = node.getChild('CodeInfo');
  const info = infoNode ? state.sliceDoc(infoNode.from, infoNode.to) : '';
  const language = parseCodeInfo(info).language.toLowerCase();
  if (!closed && !state.readOnly && rules.enabled && rules.line(firstLine.from, firstLine.to)) return;
  const codeFrom = Math.min(firstLine.to + 1, state.doc.length);
  const codeEnd = closed ? state.doc.lineAt(marks[marks.length - 1].from).from - 1 : lastLine.to;
  const inQuote = quoteContext(state, node);
  const rawCode = codeEnd >= codeFrom ? state.sliceDoc(codeFrom, codeEnd) : '';
  const code = inQuote ? stripQuotes(rawCode) : rawCode;
  const revealed = isRevealed(state, node.from);
  const hideAlways = state.facet(hideAlwaysFacet);
  const blockRange = { from: firstLine.from, to: lastLine.to };

  if (closed && code.trim()) {
    const diagram = detectDiagramKind(language, code);
    if (language === 'math' && blockRenderers.displayFormula) {
      const touched = !hideAlways && rules.line(blockRange.from, blockRange.to);
      if (!revealed && !touched) {
        cx.out.push(Decoration.replace({
          widget: blockRenderers.displayFormula(code.trim(), {
            from: blockRange.from, to: blockRange.to, delimiter: 0, blockPos: node.from, quote: inQuote, readOnly: state.readOnly,
          }),
          block: true,
        }).range(blockRange.from, blockRange.to));
        return;
      }
    } else if (diagram && blockRenderers.diagram) {
      if (!revealed) {
        cx.out.push(Decoration.replace({
          widget: blockRenderers.diagram(diagram, code, { from: blockRange.from, to: blockRange.to, quote: inQuote }),
          block: true,
        }).range(blockRange.from, blockRange.to));
        return;
      }
    } else if (language && language !== 'math' && codeBlockHandlers().has(language) && !revealed) {
      cx.out.push(Decoration.replace({
        widget: new PluginBlockWidget(language, code, blockRange.from, blockRange.to), block: true,
      }).range(blockRange.from, blockRange.to));
      return;
    }
  }

  const wrap = state.facet(codeBlockWrapFacet);
  const numbers = state.facet(codeBlockLineNumbersFacet);
  const base = `md-fences cm-s-inner md-code-line${wrap ? '' : ' md-code-nowrap'}`;
  const closingLine = closed ? state.doc.lineAt(marks[marks.length - 1].from) : null;
  const lastCodeLine = closingLine ? closingLine.number - 1 : lastLine.number;
  const digits = String(Math.max(1, lastCodeLine - firstLine.number)).length;
  eachLine(state, blockRange.from, blockRange.to, (line) => {
    let cls = base;
    const attrs: Record<string, string> = {};
    if (line.number === firstLine.number) cls += revealed ? ' md-code-first md-code-fence' : ' md-code-first md-code-header-line';
    if (line.number === lastLine.number) cls += ' md-code-last';
    if (closingLine && line.number === closingLine.number && revealed) cls += ' md-code-fence';
    if (numbers && line.number > firstLine.number && line.number <= lastCodeLine) {
      attrs['data-code-line'] = String(line.number - firstLine.number);
      attrs['data-code-line-digits'] = String(digits);
    }
    cx.out.push(lineDeco(cls, attrs).range(line.from));
  });
  if (!revealed) {
    const prefix = quotePrefixRe.exec(firstLine.text)![0].length;
    cx.out.push(Decoration.replace({
      widget: new CodeHeaderWidget({ from: firstLine.from, info, code, readOnly: state.readOnly, lineNumbers: numbers, wrap }),
    }).range(firstLine.from + prefix, firstLine.to));
    if (closingLine) {
      const mark = marks[marks.length - 1];
      cx.out.push(hidden.range(mark.from, mark.to));
    }
  }
  if (inQuote) {
    eachLine(state, blockRange.from, blockRange.to, (line) => {
      const m = quotePrefixRe.exec(line.text)![0];
      if (!m) return;
      if (line.number === firstLine.number && !revealed) return;
      cx.out.push(hidden.range(line.from, line.from + m.length));
    });
  }
  if (closed && code.trim()) {
    const diagram = detectDiagramKind(language, code);
    if (language === 'math' && blockRenderers.formulaPreview) {
      cx.out.push(Decoration.widget({ widget: blockRenderers.formulaPreview(code.trim(), inQuote), block: true, side: 1 }).range(blockRange.to));
    } else if (diagram && revealed && blockRenderers.diagramPreview) {
      cx.out.push(Decoration.widget({ widget: blockRenderers.diagramPreview(diagram, code, inQuote), block: true, side: 1 }).range(blockRange.to));
    }
  }
}

function indentedCode(cx: BuildContext, node: SyntaxNode): void {
  const { state } = cx;
  const wrap = state.facet(codeBlockWrapFacet);
  const numbers = state.facet(codeBlockLineNumbersFacet);
  const first = state.doc.lineAt(node.from), last = state.doc.lineAt(node.to);
  const touched = cx.rules.line(first.from, last.to);
  const digits = String(last.number - first.number + 1).length;
  eachLine(state, first.from, last.to, (line) => {
    let cls = `md-fences cm-s-inner md-code-line md-codeblock${wrap ? '' : ' md-code-nowrap'}`;
    if (line.number === first.number) cls += ' md-code-first';
    if (line.number === last.number) cls += ' md-code-last';
    const attrs: Record<string, string> = {};
    if (numbers) {
      attrs['data-code-line'] = String(line.number - first.number + 1);
      attrs['data-code-line-digits'] = String(digits);
    }
    cx.out.push(lineDeco(cls, attrs).range(line.from));
    if (!touched) {
      const prefix = quotePrefixRe.exec(line.text)![0].length;
      const indent = /^(?: {4}|\t)/.exec(line.text.slice(prefix));
      if (indent) cx.out.push(hidden.range(line.from + prefix, line.from + prefix + indent[0].length));
    }
  });
}

function blockMath(cx: BuildContext, node: SyntaxNode): void {
  const { state, rules } = cx;
  const marks = node.getChildren('BlockMathMark');
  if (marks.length < 2) return;
  const open = marks[0], close = marks[marks.length - 1];
  const tex = stripQuotes(state.sliceDoc(open.to, close.from)).trim();
  const revealed = isRevealed(state, node.from);
  const hideAlways = state.facet(hideAlwaysFacet);
  const wholly = state.selection.ranges.some((r) => r.from <= node.from && r.to >= node.to && !r.empty);
  const touched = !hideAlways && rules.line(node.from, node.to) && !wholly;
  const quote = quoteContext(state, node);
  const first = state.doc.lineAt(node.from), last = state.doc.lineAt(node.to);
  if (revealed || touched || !blockRenderers.displayFormula) {
    eachLine(state, first.from, last.to, (line) => cx.out.push(lineDeco('md-math-source').range(line.from)));
    if (!blockRenderers.displayFormula) return;
    cx.out.push(Decoration.replace({ widget: new MathDelimWidget(state.sliceDoc(open.from, open.to)) }).range(open.from, open.to));
    cx.out.push(Decoration.replace({ widget: new MathDelimWidget(state.sliceDoc(close.from, close.to)) }).range(close.from, close.to));
    if (blockRenderers.formulaPreview) {
      cx.out.push(Decoration.widget({ widget: blockRenderers.formulaPreview(tex, quote), block: true, side: 1 }).range(last.to));
    }
    return;
  }
  cx.out.push(Decoration.replace({
    widget: blockRenderers.displayFormula(tex, { from: node.from, to: node.to, delimiter: 2, blockPos: node.from, quote, readOnly: state.readOnly }),
    block: true,
  }).range(first.from, last.to));
}

function sourceLines(cx: BuildContext, from: number, to: number, cls: string): void {
  eachLine(cx.state, from, to, (line) => cx.out.push(lineDeco(cls).range(line.from)));
}

function sectionMarker(cx: BuildContext, node: SyntaxNode, text: string): boolean {
  const m = sectionCommentRe.exec(text.trim());
  if (!m) return false;
  const first = cx.state.doc.lineAt(node.from), last = cx.state.doc.lineAt(node.to);
  if (isRevealed(cx.state, node.from)) sourceLines(cx, first.from, last.to, 'md-html-source');
  else cx.out.push(Decoration.replace({ widget: new SectionMarkerWidget(m[1].toLowerCase()), block: true }).range(first.from, last.to));
  return true;
}

function htmlBlock(cx: BuildContext, node: SyntaxNode): void {
  const { state } = cx;
  const first = state.doc.lineAt(node.from), last = state.doc.lineAt(node.to);
  const raw = state.sliceDoc(first.from, last.to);
  const text = stripQuotes(raw);
  if (sectionMarker(cx, node, text)) return;
  if (text.trimStart().startsWith('<!--') || isRevealed(state, node.from)) {
    sourceLines(cx, first.from, last.to, 'md-html-source');
    return;
  }
  const quote = quoteContext(state, node);
  if (quote && first.number === last.number && singleTagRe.test(text.trim())) {
    const prefix = quotePrefixRe.exec(first.text)![0].length;
    cx.out.push(Decoration.replace({ widget: new HtmlBlockWidget(text.trim(), node.from, true, quote) }).range(first.from + prefix, first.to));
    return;
  }
  cx.out.push(Decoration.replace({ widget: new HtmlBlockWidget(text, node.from, false, quote), block: true }).range(first.from, last.to));
}

function commentBlock(cx: BuildContext, node: SyntaxNode): void {
  const first = cx.state.doc.lineAt(node.from), last = cx.state.doc.lineAt(node.to);
  if (sectionMarker(cx, node, stripQuotes(cx.state.sliceDoc(first.from, last.to)))) return;
  sourceLines(cx, first.from, last.to, 'md-comment');
}

function table(cx: BuildContext, node: SyntaxNode): void {
  if (!blockRenderers.table) return;
  const { state } = cx;
  const first = state.doc.lineAt(node.from);
  const lines = [first];
  for (let n = first.number + 1; n <= state.doc.lines; n++) {
    const line = state.doc.line(n);
    if (!line.text.trim() || !line.text.includes('|')) break;
    lines.push(line);
  }
  if (lines.length < 2) return;
  const last = lines[lines.length - 1];
  cx.out.push(Decoration.replace({
    widget: blockRenderers.table({
      from: first.from, to: last.to, lines: lines.map((l) => l.text), quote: quoteContext(state, node), readOnly: state.readOnly,
    }),
    block: true,
  }).range(first.from, last.to));
}

function propertiesDisplay(state: EditorState): 'expanded' | 'collapsed' | 'hidden' {
  const host = state.facet(editorHostFacet);
  const shown = host.propertiesDisplay?.();
  if (shown === 'expanded' || shown === 'collapsed' || shown === 'hidden') return shown;
  return host.propertiesCollapsed?.() ? 'collapsed' : 'expanded';
}

function frontMatter(cx: BuildContext, node: SyntaxNode): void {
  const { state } = cx;
  const first = state.doc.lineAt(node.from), last = state.doc.lineAt(node.to);
  const editing = selectionTouchesLines(state, node.from, node.to) && state.selection.main.head > node.from
    && isRevealed(state, node.from);
  const tail = last.to === state.doc.length && !state.doc.sliceString(state.doc.length - 1).endsWith('\n');
  if (blockRenderers.properties && !editing) {
    const marks = node.getChildren('FrontMatterMark');
    const yaml = marks.length >= 2 ? state.sliceDoc(Math.min(marks[0].to + 1, marks[1].from), marks[1].from) : '';
    const display = state.facet(outlineDocumentFacet) && /Android|iPhone|iPad|Mobile/i.test(globalThis.navigator?.userAgent ?? '')
      ? 'hidden' : propertiesDisplay(state);
    cx.out.push(Decoration.replace({
      widget: blockRenderers.properties({ from: first.from, to: last.to, yaml, display, types: state.facet(editorHostFacet).propertyTypes?.() ?? {} }),
      block: true,
    }).range(first.from, last.to));
    if (tail) cx.out.push(Decoration.widget({ widget: new FrontMatterTailWidget(), block: true, side: 1 }).range(last.to));
    return;
  }
  eachLine(state, first.from, last.to, (line) => {
    let cls = 'md-meta-block';
    if (line.number === first.number) cls += ' md-meta-first';
    if (line.number === last.number) cls += ' md-meta-last';
    cx.out.push(lineDeco(cls).range(line.from));
  });
  if (tail) cx.out.push(Decoration.widget({ widget: new FrontMatterTailWidget(), block: true, side: 1 }).range(last.to));
}

function horizontalRule(cx: BuildContext, node: SyntaxNode): void {
  const line = cx.state.doc.lineAt(node.from);
  cx.out.push(lineDeco('md-hr-line').range(line.from));
  if (!cx.rules.line(line.from, line.to)) cx.out.push(Decoration.replace({ widget: new HrWidget() }).range(node.from, node.to));
}

function paragraph(cx: BuildContext, node: SyntaxNode): void {
  const { state } = cx;
  const text = state.sliceDoc(node.from, node.to);
  if (/^[\u3000\u00a0]/.test(text)) {
    const html = text.split('\n').map((line) => line.replace(/^[\u3000\u00a0]+/, '')).join('\n');
    if (html.startsWith('<!--') || htmlBlockTagRe.test(html)) {
      const first = state.doc.lineAt(node.from), last = state.doc.lineAt(node.to);
      if (isRevealed(state, node.from)) sourceLines(cx, first.from, last.to, 'md-html-source');
      else cx.out.push(Decoration.replace({ widget: new HtmlBlockWidget(html, node.from, false, quoteContext(state, node)), block: true }).range(first.from, last.to));
      return;
    }
  }
  if (tocParagraphRe.test(text)) cx.tocs.push(node);
}
