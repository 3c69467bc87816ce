// Markdown of the note dialect to sanitised HTML: a markdown-it instance with
// the footnote, mark, sub, sup, emoji and task-list plugins, linkify, the text
// pre-passes and the program's own rules. Formulas and diagrams come out as
// placeholders (`data-math`, `data-diagram`) for the typesetting step.

import MarkdownIt from 'markdown-it';
import type { MarkdownIt as MarkdownItInstance, StateBlock, StateCore, StateInline, Token } from 'markdown-it';
import { full as emojiPlugin } from 'markdown-it-emoji';
import footnotePlugin from 'markdown-it-footnote';
import markPlugin from 'markdown-it-mark';
import subPlugin from 'markdown-it-sub';
import supPlugin from 'markdown-it-sup';
import taskListPlugin from 'markdown-it-task-lists';
import { escapeHtml, highlightCode } from './code-highlight';
import {
  blockMathOpener, calloutHeadRe, calloutKind, codePointAt, codePointBefore, detectDiagramKind, emphasisSides,
  frontMatterOpenRe, isCjk, parseCodeInfo, scanBracketedEmphasis, scanDollarMath, scanInlineComment,
  isMarginFootnoteLabel, scanParenMath, scanSidenote, SlugCounter,
} from '../markdown/syntax';
import { frontMatterRange } from '../markdown/frontmatter';
import { calloutIconSvg, highlightStyle, leadingHighlightColor, mdClass } from '../markdown/vocabulary';
import { captionText, parseCaptionComment, parseImageAlt, parseImageAltFields, showsCaption, type ImageLayout } from './image-layout';
import { runPrepasses } from './render-prepasses';
import { fragmentHtml, parseInert, sanitizeHtml } from './sanitize';

export { sanitizeHtml } from './sanitize';

/** A note found by link resolution. */
export interface ResolvedFile {
  path: string;
}

/** The part of the metadata cache the renderer uses to resolve wiki links. */
export interface LinkResolverCache {
  getFirstLinkpathDest(linkPath: string, sourcePath: string): ResolvedFile | null | undefined;
}

/**
 * A handler that replaces rendered code blocks of one language (diagram and
 * formula engines, plugin renderers plug in here). It gets the code text, an
 * empty `div.block-language-<name>` that stands where the code block stood, and
 * the note's path.
 */
export interface CodeBlockProcessor {
  language: string;
  fn: (source: string, element: HTMLElement, context: { sourcePath: string }) => void | Promise<void>;
}

export interface RenderOptions {
  resolveUrl?: (src: string) => string;
  frontMatter?: boolean;
  metadataCache?: LinkResolverCache;
  resolveLink?: (linkPath: string, sourcePath: string) => ResolvedFile | null | undefined;
  sourcePath?: () => string;
  codeBlockProcessors?: readonly CodeBlockProcessor[];
  softBreaks?: 'space' | 'br';
  /** How sidenotes render: in the margin (default) or as numbered notes at the end. */
  sidenotes?: SidenoteMode;
}

export type SidenoteMode = 'margin' | 'footnote';

function sidenoteModeOfOptions(options: RenderOptions): SidenoteMode {
  return options.sidenotes === 'footnote' ? 'footnote' : 'margin';
}

const imageExtensions = /\.(?:png|jpe?g|gif|webp|svg|bmp|avif|ico)$/i;

// ---------------------------------------------------------------------------
// Inline rules

function mathParenInline(state: StateInline, silent: boolean): boolean {
  if (state.src.charCodeAt(state.pos) !== 92) return false;
  return pushInlineMath(state, silent, scanParenMath(state.src, state.pos, state.posMax), '\\(');
}

function mathInline(state: StateInline, silent: boolean): boolean {
  if (state.src.charCodeAt(state.pos) !== 36) return false;
  const span = scanDollarMath(state.src, state.pos, state.posMax);
  return pushInlineMath(state, silent, span, span?.openLen === 2 ? '$$' : '$');
}

function pushInlineMath(state: StateInline, silent: boolean, span: ReturnType<typeof scanParenMath>, markup: string): boolean {
  if (!span) return false;
  if (!silent) {
    const token = state.push('math_inline', 'math', 0);
    token.content = state.src.slice(state.pos + span.openLen, span.end - span.closeLen);
    token.markup = markup;
  }
  state.pos = span.end;
  return true;
}

function sidenote(state: StateInline, silent: boolean): boolean {
  if (state.src.charCodeAt(state.pos) !== 94) return false;
  const span = scanSidenote(state.src, state.pos, state.posMax);
  if (!span) return false;
  if (!silent) {
    const token = state.push('sidenote', '', 0);
    token.content = state.src.slice(state.pos + 2, span.end - 1);
  }
  state.pos = span.end;
  return true;
}

// `[^1]` stays a footnote reference: a `^` right after `[` is plain text.
function superscriptGuard(state: StateInline, silent: boolean): boolean {
  if (state.src.charCodeAt(state.pos) !== 94 || state.src.charCodeAt(state.pos - 1) !== 91) return false;
  if (!silent) state.pending += '^';
  state.pos++;
  return true;
}

function inlineComment(state: StateInline, _silent: boolean): boolean {
  const end = scanInlineComment(state.src, state.pos, state.posMax);
  if (end < 0) return false;
  state.pos = end;
  return true;
}

function bracketedEmphasis(state: StateInline, silent: boolean): boolean {
  const m = scanBracketedEmphasis(state.src, state.pos, state.posMax);
  if (!m) return false;
  if (!silent) {
    const tag = m.stars === 1 ? 'em' : 'strong';
    const markup = '*'.repeat(m.stars);
    state.push(`${tag}_open`, tag, 1).markup = markup;
    const oldMax = state.posMax;
    state.pos += m.stars;
    state.posMax = m.end - m.stars;
    state.md.inline.tokenize(state);
    state.posMax = oldMax;
    state.push(`${tag}_close`, tag, -1).markup = markup;
  }
  state.pos = m.end;
  return true;
}

// Decides only the runs next to CJK text where the relaxed rule reads them
// differently from markdown-it's own scan; the standard rule takes the rest.
function cjkEmphasis(state: StateInline, silent: boolean): boolean {
  const start = state.pos;
  const marker = state.src.charCodeAt(start);
  if (silent || (marker !== 42 && marker !== 95)) return false;
  const scanned = state.scanDelims(start, marker === 42);
  const afterPos = start + scanned.length;
  const before = codePointBefore(state.src, start);
  const after = afterPos >= state.posMax ? '' : afterPos + 1 < state.posMax ? codePointAt(state.src, afterPos) : state.src.charAt(afterPos);
  if (!isCjk(before) && !isCjk(after)) return false;
  const sides = emphasisSides(before, after, marker === 42 ? '*' : '_');
  if (sides.canOpen === scanned.can_open && sides.canClose === scanned.can_close) return false;
  for (let i = 0; i < scanned.length; i++) {
    state.push('text', '', 0).content = String.fromCharCode(marker);
    state.delimiters.push({
      marker, length: scanned.length, token: state.tokens.length - 1, end: -1,
      open: sides.canOpen, close: sides.canClose,
    });
  }
  state.pos += scanned.length;
  return true;
}

// ---------------------------------------------------------------------------
// Block rules

const asciiTrim = (s: string) => s.replace(/^[ \t\n\r\f\v]+|[ \t\n\r\f\v]+$/g, '');

function lineText(state: StateBlock, line: number): string {
  return state.src.slice(state.bMarks[line] + state.tShift[line], state.eMarks[line]);
}

function firstCharCode(state: StateBlock, line: number): number {
  const pos = state.bMarks[line] + state.tShift[line];
  return pos < state.eMarks[line] ? state.src.charCodeAt(pos) : -1;
}

// A setext underline of `=` needs at least three characters; `-` is unchanged.
function setextHeading(state: StateBlock, startLine: number, endLine: number): boolean {
  const terminators = state.md.block.ruler.getRules('paragraph');
  if (state.sCount[startLine] - state.blkIndent >= 4) return false;
  const oldParentType = state.parentType;
  state.parentType = 'paragraph';
  let level = 0, marker = 0, nextLine = startLine + 1;
  for (; nextLine < endLine && !state.isEmpty(nextLine); nextLine++) {
    if (state.sCount[nextLine] - state.blkIndent > 3) continue;
    if (state.sCount[nextLine] >= state.blkIndent) {
      let pos = state.bMarks[nextLine] + state.tShift[nextLine];
      const max = state.eMarks[nextLine];
      if (pos < max) {
        marker = state.src.charCodeAt(pos);
        if (marker === 45 || marker === 61) {
          const runStart = pos;
          pos = state.skipChars(pos, marker);
          const run = pos - runStart;
          pos = state.skipSpaces(pos);
          if (pos >= max && (marker === 45 || run >= 3)) {
            level = marker === 61 ? 1 : 2;
            break;
          }
        }
      }
    }
    if (state.sCount[nextLine] < 0) continue;
    if (terminators.some((rule) => rule(state, nextLine, endLine, true))) break;
  }
  if (!level) {
    state.parentType = oldParentType;
    return false;
  }
  const content = asciiTrim(state.getLines(startLine, nextLine, state.blkIndent, false));
  state.line = nextLine + 1;
  const open = state.push('heading_open', `h${level}`, 1);
  open.markup = String.fromCharCode(marker);
  open.map = [startLine, state.line];
  const inline = state.push('inline', '', 0);
  inline.content = content;
  inline.map = [startLine, state.line - 1];
  inline.children = [];
  state.push('heading_close', `h${level}`, -1).markup = String.fromCharCode(marker);
  state.parentType = oldParentType;
  return true;
}

function commentBlock(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  if (state.sCount[startLine] - state.blkIndent >= 4 || firstCharCode(state, startLine) !== 37) return false;
  const first = lineText(state, startLine);
  if (!first.startsWith('%%') || first.indexOf('%%', 2) >= 0) return false;
  let close = startLine + 1;
  for (; close < endLine; close++) {
    if (state.sCount[close] < state.blkIndent && !state.isEmpty(close)) return false;
    if (lineText(state, close).startsWith('%%')) break;
  }
  if (close >= endLine) return false;
  if (!silent) state.line = close + 1;
  return true;
}

function mathBlockRule(open: '$$' | '\\[') {
  const close = open === '$$' ? '$$' : '\\]';
  const openCode = open.charCodeAt(0);
  return (state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean => {
    if (state.sCount[startLine] - state.blkIndent >= 4 || firstCharCode(state, startLine) !== openCode) return false;
    const first = lineText(state, startLine);
    if (!first.startsWith(open)) return false;
    // `\[` opens a block only on a line of its own, as in the editor: `\[citation needed] says who` is text.
    if (open === '\\[' && blockMathOpener(first) !== open) return false;
    const rest = first.slice(open.length);
    const restTrim = rest.trim();
    const parts: string[] = [];
    let closeLine = -1;
    if (restTrim.length > close.length && restTrim.endsWith(close)) {
      const inner = restTrim.slice(0, -close.length);
      // `$$a$$ and more` is inline math in a paragraph, not a block.
      if (inner.includes(close)) return false;
      parts.push(inner.trim());
      closeLine = startLine;
    } else if (restTrim !== close) {
      if (restTrim.includes(close)) return false;
      if (restTrim) parts.push(restTrim);
    }
    let nextLine = startLine + 1;
    if (closeLine < 0) {
      for (; nextLine < endLine; nextLine++) {
        if (!state.isEmpty(nextLine) && state.sCount[nextLine] < state.blkIndent) break;
        const text = lineText(state, nextLine);
        if (state.sCount[nextLine] - state.blkIndent < 4) {
          const trimmed = text.replace(/\s+$/, '');
          if (trimmed.endsWith(close)) { closeLine = nextLine; break; }
        }
      }
      const lastBody = closeLine < 0 ? nextLine : closeLine;
      if (lastBody > startLine + 1) parts.push(state.getLines(startLine + 1, lastBody, state.blkIndent, false));
      if (closeLine >= 0) {
        const before = lineText(state, closeLine).replace(/\s+$/, '').slice(0, -close.length).trim();
        if (before) parts.push(before);
      }
    }
    if (silent) return true;
    state.line = closeLine < 0 ? nextLine : closeLine + 1;
    const token = state.push('math_block', 'math', 0);
    token.block = true;
    token.content = parts.join('\n');
    token.markup = open;
    token.map = [startLine, state.line];
    return true;
  };
}

function frontMatterRule(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  if (startLine !== 0 || state.bMarks[0] !== 0 || state.tShift[0] !== 0) return false;
  if (!frontMatterOpenRe.test(state.src.slice(0, state.eMarks[0]))) return false;
  const close = frontMatterRange(state.src)?.close ?? -1;
  if (close < 1 || close >= endLine) return false;
  if (silent) return true;
  const token = state.push('front_matter', '', 0);
  token.block = true;
  token.content = state.getLines(1, close, 0, true);
  token.map = [0, close + 1];
  state.line = close + 1;
  return true;
}

// ---------------------------------------------------------------------------
// Core rules

interface RenderEnv {
  sidenotes?: Token[];
  [key: string]: unknown;
}

/** What a `sidenote` token carries besides its source text (`content`) or parsed text (`children`). */
interface SidenoteMeta {
  /** Number among the numbered notes; 0 for margin notes. */
  n: number;
  /** A margin note: shown with a bullet, not numbered. */
  margin?: boolean;
  /** The opening tag of an HTML sidenote span, kept around its text. */
  openTag?: string;
}

function inlineTokens(tokens: Token[]): Token[] {
  return tokens.filter((t) => t.type === 'inline');
}

function highlightColorRule(state: StateCore): void {
  for (const inline of inlineTokens(state.tokens)) {
    const children = inline.children ?? [];
    children.forEach((token, i) => {
      if (token.type !== 'mark_open') return;
      const text = children[i + 1];
      if (!text || text.type !== 'text') return;
      const found = leadingHighlightColor(text.content);
      if (!found) return;
      text.content = text.content.slice(found.length);
      token.attrSet('class', `${mdClass.mark} ${mdClass.markColor(found.color.name)}`);
      token.attrSet('style', highlightStyle(found.color));
    });
  }
}

const blockIdRe = /[ \t]+\^[A-Za-z0-9-]+\s*$/;

function blockIdRule(state: StateCore): void {
  for (const inline of inlineTokens(state.tokens)) {
    const last = inline.children?.[inline.children.length - 1];
    if (last?.type === 'text' && last.content.includes('^')) last.content = last.content.replace(blockIdRe, '');
  }
}

/** The text of inline tokens; an image inside counts with its own alt text. */
function plainText(children: readonly Token[] | null): string {
  return (children ?? []).map((t) => (t.type === 'text' || t.type === 'code_inline' ? t.content : t.type === 'image' ? plainText(t.children) : '')).join('');
}

const tocMarkerRe = /\[toc\]/i;

function headingIdsAndToc(state: StateCore): void {
  const slugs = new SlugCounter();
  const headings: { level: number; id: string; text: string }[] = [];
  state.tokens.forEach((token, i) => {
    if (token.type !== 'heading_open') return;
    const text = plainText(state.tokens[i + 1]?.children ?? null);
    const id = slugs.next(text);
    token.attrSet('id', id);
    headings.push({ level: Number(token.tag.slice(1)), id, text });
  });
  if (!tocMarkerRe.test(state.src)) return;
  const tokens = state.tokens;
  for (let i = tokens.length - 3; i >= 0; i--) {
    if (tokens[i].type !== 'paragraph_open' || tokens[i + 2].type !== 'paragraph_close') continue;
    if (tokens[i + 1].content.trim().toUpperCase() !== '[TOC]') continue;
    const toc = new state.Token('velk_toc', 'div', 0);
    toc.block = true;
    toc.content = tocHtml(headings);
    tokens.splice(i, 3, toc);
  }
}

function tocHtml(headings: readonly { level: number; id: string; text: string }[]): string {
  if (!headings.length) return `<div class="${mdClass.toc}"></div>\n`;
  const lowest = Math.min(...headings.map((h) => h.level));
  const items = headings.map((h) => `<span class="${mdClass.tocItem} ${mdClass.tocLevel(h.level - lowest + 1)}">`
    + `<a class="${mdClass.tocInner}" href="#${encodeURIComponent(h.id)}">${escapeHtml(h.text)}</a></span>`).join('');
  return `<div class="${mdClass.toc}"><p class="${mdClass.tocContent}">${items}</p></div>\n`;
}

function alertsRule(state: StateCore): void {
  const tokens = state.tokens;
  if (!tokens.some((t) => t.type === 'blockquote_open')) return;
  const out: Token[] = [];
  for (let i = 0; i < tokens.length; i++) {
    const quote = tokens[i];
    out.push(quote);
    if (quote.type !== 'blockquote_open' || tokens[i + 1]?.type !== 'paragraph_open' || tokens[i + 2]?.type !== 'inline') continue;
    const inline = tokens[i + 2];
    const m = calloutHeadRe.exec(inline.content);
    const kind = m ? calloutKind(m[1]) : null;
    if (!m || !kind) continue;
    quote.attrJoin('class', `${mdClass.alert} ${mdClass.alertKind(kind.kind)} ${mdClass.alertName(kind.nameSlug)}`
      + (m[2] === '-' ? ` ${mdClass.calloutFolded}` : ''));
    quote.attrSet('style', `--md-alert-color:${kind.color}`);
    const title = m[3].trim() || kind.label;
    const head = new state.Token('velk_alert_title', 'p', 0);
    head.block = true;
    head.content = `<p class="${mdClass.alertTextContainer}"><span class="${mdClass.alertText} ${mdClass.alertTextKind(kind.kind)}"`
      + ` style="color:var(--md-alert-color,${kind.color})">${calloutIconSvg(kind.icon)}${escapeHtml(title)}</span></p>\n`;
    out.push(head);
    const eol = inline.content.indexOf('\n');
    inline.content = eol < 0 ? '' : inline.content.slice(eol + 1);
    // A paragraph left empty goes.
    if (!inline.content.trim()) i += 3;
  }
  state.tokens = out;
}

interface WikiTarget {
  target: string;
  linkPath: string;
  subPath: string;
  alias: string | null;
}

function parseWikiTarget(inner: string): WikiTarget {
  const bar = inner.indexOf('|', 1);
  const target = (bar < 0 ? inner : inner.slice(0, bar)).trim();
  const alias = bar < 0 ? null : inner.slice(bar + 1);
  const hash = target.indexOf('#');
  return { target, linkPath: hash < 0 ? target : target.slice(0, hash), subPath: hash < 0 ? '' : target.slice(hash + 1), alias };
}

function wikiDisplay(link: WikiTarget): string {
  const base = link.linkPath.split('/').pop()!.replace(/\.[^.]+$/, '');
  const sub = link.subPath.split('#').filter(Boolean).join(' › ');
  return [base, sub].filter(Boolean).join(' › ');
}

const wikiRe = /(!?)\[\[([^[\]\n]+?)\]\]/g;

function wikiLinkRule(options: RenderOptions) {
  const resolve = (linkPath: string): ResolvedFile | null => {
    const source = options.sourcePath?.() ?? '';
    if (options.resolveLink) return options.resolveLink(linkPath, source) ?? null;
    return options.metadataCache?.getFirstLinkpathDest(linkPath, source) ?? null;
  };
  return (state: StateCore): void => {
    for (const inline of inlineTokens(state.tokens)) {
      const children = inline.children;
      if (!children || !inline.content.includes('[[')) continue;
      const out: Token[] = [];
      for (const child of children) {
        if (child.type !== 'text' || !child.content.includes('[[')) { out.push(child); continue; }
        let last = 0;
        for (const m of child.content.matchAll(wikiRe)) {
          if (m.index > last) out.push(textToken(state, child.content.slice(last, m.index), child.level));
          const link = parseWikiTarget(m[2]);
          const token = new state.Token(m[1] ? 'wiki_embed' : 'wiki_link', '', 0);
          const dest = link.linkPath ? resolve(link.linkPath) : { path: options.sourcePath?.() ?? '' };
          token.meta = { link, resolved: dest?.path ?? null, unresolved: !dest };
          out.push(token);
          last = m.index + m[0].length;
        }
        if (last < child.content.length) out.push(textToken(state, child.content.slice(last), child.level));
      }
      inline.children = out;
    }
  };
}

function textToken(state: StateCore, content: string, level: number): Token {
  const token = new state.Token('text', '', 0);
  token.content = content;
  token.level = level;
  return token;
}

interface ImageMeta {
  layout: ImageLayout;
  caption: string | null;
}

function isEmbedImage(token: Token): boolean {
  return token.type === 'wiki_embed' && imageExtensions.test((token.meta as { link: WikiTarget }).link.linkPath);
}

function embedLayout(token: Token): ImageLayout {
  const { link, resolved } = token.meta as { link: WikiTarget; resolved: string | null };
  const base = (resolved ?? link.linkPath).split('/').pop()!;
  const alias = link.alias ?? '';
  if (!alias || alias.trim() === base || alias.trim() === base.replace(/\.[^.]+$/, '')) {
    return { ...parseImageAltFields([]), caption: alias.trim() };
  }
  return parseImageAlt(alias);
}

function captionNumberingRule(state: StateCore): void {
  let settings: ReturnType<typeof parseCaptionComment> | null = null;
  let index = 0;
  for (const inline of inlineTokens(state.tokens)) {
    for (const token of inline.children ?? []) {
      const embed = isEmbedImage(token);
      if (token.type !== 'image' && !embed) continue;
      const layout = embed ? embedLayout(token) : parseImageAlt(plainText(token.children) || token.content);
      let caption: string | null = showsCaption(layout, embed) ? layout.caption : null;
      settings ??= parseCaptionComment(state.src);
      if (caption !== null && settings.enabled) caption = captionText(settings, index++, caption);
      const meta: ImageMeta = { layout, caption };
      token.meta = { ...(token.meta ?? {}), image: meta };
    }
  }
}

function sidenoteNumbers(state: StateCore): void {
  let n = 0;
  const notes: Token[] = [];
  for (const inline of inlineTokens(state.tokens)) {
    for (const token of inline.children ?? []) {
      if (token.type !== 'sidenote') continue;
      const meta = (token.meta ?? {}) as Partial<SidenoteMeta>;
      token.meta = { ...meta, n: meta.margin ? 0 : ++n } satisfies SidenoteMeta;
      if (!meta.margin) notes.push(token);
    }
  }
  (state.env as RenderEnv).sidenotes = notes;
}

const spanOpenRe = /^<span\b[^>]*>$/i;
const spanCloseRe = /^<\/span\s*>$/i;

function classList(tag: string): string[] {
  const m = /\sclass\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))/i.exec(tag);
  return (m ? m[1] ?? m[2] ?? m[3] ?? '' : '').split(/\s+/).filter(Boolean);
}

/** An HTML span whose class list holds `sidenote` becomes a sidenote token holding the span's inline tokens. */
function sidenoteSpans(state: StateCore): void {
  if (!state.src.includes('sidenote')) return;
  for (const inline of inlineTokens(state.tokens)) {
    const children = inline.children;
    if (!children?.some((t) => t.type === 'html_inline')) continue;
    for (let i = 0; i < children.length; i++) {
      const open = children[i];
      if (open.type !== 'html_inline' || !spanOpenRe.test(open.content.trim())) continue;
      const classes = classList(open.content);
      if (!classes.includes('sidenote')) continue;
      let depth = 0;
      let close = -1;
      for (let j = i + 1; j < children.length && close < 0; j++) {
        const t = children[j];
        if (t.type !== 'html_inline') continue;
        if (spanOpenRe.test(t.content.trim())) depth++;
        else if (spanCloseRe.test(t.content.trim())) {
          if (depth === 0) close = j;
          else depth--;
        }
      }
      if (close < 0) continue;
      const token = new state.Token('sidenote', '', 0);
      token.children = children.slice(i + 1, close);
      token.content = token.children.map((t) => t.content).join('');
      token.meta = { n: 0, margin: classes.includes('margin-note'), openTag: open.content } satisfies SidenoteMeta;
      children.splice(i, close - i + 1, token);
    }
  }
}

interface FootnoteListEntry {
  label?: string;
  count: number;
}

/**
 * Margin mode: footnotes with margin labels become sidenotes showing their
 * definition's text; they leave the footnote list, and the remaining
 * footnotes are numbered without them.
 */
function marginFootnotes(state: StateCore): void {
  const footnotes = state.env.footnotes as { list?: FootnoteListEntry[]; refs?: Record<string, number> } | undefined;
  const list = footnotes?.list;
  if (!list?.some((entry) => entry.label !== undefined && isMarginFootnoteLabel(entry.label))) return;
  const definitions = new Map<string, Token>();
  let removing: string | null = null;
  state.tokens = state.tokens.filter((token) => {
    if (token.type === 'footnote_reference_open' && isMarginFootnoteLabel(String(token.meta?.label ?? ''))) {
      removing = String(token.meta?.label);
      return false;
    }
    if (removing === null) return true;
    if (token.type === 'footnote_reference_close') removing = null;
    else if (token.type === 'inline' && !definitions.has(removing)) definitions.set(removing, token);
    return false;
  });
  const ids = new Map<number, number>();
  const kept: FootnoteListEntry[] = [];
  list.forEach((entry, id) => {
    if (entry.label !== undefined && isMarginFootnoteLabel(entry.label)) return;
    ids.set(id, kept.length);
    kept.push(entry);
  });
  for (const inline of inlineTokens(state.tokens)) {
    const children = inline.children ?? [];
    for (let i = 0; i < children.length; i++) {
      const token = children[i];
      if (token.type !== 'footnote_ref') continue;
      const label = String(token.meta?.label ?? '');
      const definition = definitions.get(label);
      if (label && isMarginFootnoteLabel(label)) {
        const note = new state.Token('sidenote', '', 0);
        note.children = definition?.children ?? [];
        note.content = definition?.content ?? '';
        note.meta = { n: 0, margin: label.startsWith('mn-') } satisfies SidenoteMeta;
        children[i] = note;
      } else {
        const id = Number(token.meta?.id);
        token.meta = { ...token.meta, id: ids.get(id) ?? id };
      }
    }
  }
  footnotes!.list = kept;
  if (footnotes!.refs) {
    for (const key of Object.keys(footnotes!.refs)) {
      const id = ids.get(footnotes!.refs[key]);
      if (id === undefined) delete footnotes!.refs[key];
      else footnotes!.refs[key] = id;
    }
  }
}

function sidenoteNotesRule(state: StateCore): void {
  const notes = (state.env as RenderEnv).sidenotes ?? [];
  if (!notes.length || state.inlineMode) return;
  const token = new state.Token('sidenote_notes', '', 0);
  token.block = true;
  state.tokens.push(token);
}

// The footnote plugin appends each footnote to the whole token list in turn
// (time grows with footnotes × tokens). Around its tail rule only the
// footnote-reference tokens it works on stay in the list; the rest waits here
// and goes back in front, which gives the same token order.
const heldTokens = Symbol('heldTokens');

// The tail rule writes `tokens = tokens.concat(more)` once per footnote; this
// list appends in place instead of copying (its `filter` result is one too).
class AppendList<T> extends Array<T> {
  override concat(...items: (T | ConcatArray<T>)[]): T[] {
    for (const item of items) {
      if (Array.isArray(item)) for (const x of item as T[]) this.push(x);
      else this.push(item as T);
    }
    return this;
  }
}

function holdTokensForFootnotes(state: StateCore): void {
  if (!state.env.footnotes) return;
  const held: Token[] = [];
  const references: Token[] = [];
  let inside = false;
  for (const token of state.tokens) {
    if (token.type === 'footnote_reference_open') inside = true;
    (inside ? references : held).push(token);
    if (token.type === 'footnote_reference_close') inside = false;
  }
  state.env[heldTokens] = held;
  state.tokens = AppendList.from(references);
}

function restoreHeldTokens(state: StateCore): void {
  const held = state.env[heldTokens] as Token[] | undefined;
  if (!held) return;
  delete state.env[heldTokens];
  state.tokens = held.concat(Array.from(state.tokens));
}

/** Make the footnote plugin's tail rule linear; call after installing the plugin. */
export function keepFootnoteTailLinear(md: MarkdownItInstance): void {
  md.core.ruler.before('footnote_tail', 'footnote_tail_hold', holdTokensForFootnotes);
  md.core.ruler.after('footnote_tail', 'footnote_tail_restore', restoreHeldTokens);
}

/**
 * Keep the text that lies deeper than the nesting limit. Stock markdown-it
 * skips to the end of the container there, and inside a list item that end is
 * the end of the note, so everything after it was lost. Past the limit each
 * run of non-blank lines of the container becomes a plain paragraph.
 */
export function keepTextPastNestingLimit(md: MarkdownItInstance): void {
  const block = md.block;
  const tokenize = block.tokenize.bind(block);
  block.tokenize = (state: StateBlock, startLine: number, endLine: number) => {
    if (state.level < state.md.options.maxNesting) {
      tokenize(state, startLine, endLine);
      return;
    }
    let line = startLine;
    while (line < endLine) {
      line = state.skipEmptyLines(line);
      if (line >= endLine || state.sCount[line] < state.blkIndent) break;
      let next = line + 1;
      while (next < endLine && !state.isEmpty(next) && (state.sCount[next] >= state.blkIndent || state.sCount[next] < 0)) next++;
      const open = state.push('paragraph_open', 'p', 1);
      open.map = [line, next];
      const inline = state.push('inline', '', 0);
      inline.content = state.getLines(line, next, state.blkIndent, false).trim();
      inline.map = [line, next];
      inline.children = [];
      state.push('paragraph_close', 'p', -1);
      line = next;
    }
    state.line = line;
  };
}

// ---------------------------------------------------------------------------
// Renderer rules

function figure(img: string, layout: ImageLayout, caption: string | null): string {
  if (caption === null && !layout.align) return img;
  const align = layout.align ?? 'center';
  const items = align === 'right' ? 'flex-end' : align === 'left' ? 'flex-start' : 'center';
  const margin = align === 'right' ? '4px 0 10px auto' : align === 'left' ? '4px auto 10px 0' : '4px auto 10px';
  return `<span class="${mdClass.imageFigure} is-${align}" style="display:flex;flex-direction:column;align-items:${items};`
    + `width:fit-content;max-width:100%;margin:${margin}">${img}`
    + (caption !== null ? `<span class="${mdClass.imageCaption}">${escapeHtml(caption)}</span>` : '') + '</span>';
}

function imgTag(src: string, alt: string, layout: ImageLayout, title?: string | null): string {
  let html = `<img src="${escapeHtml(src)}" alt="${escapeHtml(alt)}"`;
  if (title) html += ` title="${escapeHtml(title)}"`;
  if (layout.width !== null) html += ` width="${layout.width}"`;
  if (layout.height !== null) html += ` height="${layout.height}"`;
  return html + '>';
}

function relativeTo(path: string, fromFile: string): string {
  const from = fromFile.split('/').slice(0, -1);
  const to = path.split('/');
  let common = 0;
  while (common < from.length && common < to.length - 1 && from[common] === to[common]) common++;
  return [...from.slice(common).map(() => '..'), ...to.slice(common)].join('/');
}

function installRenderers(md: MarkdownItInstance, options: RenderOptions): void {
  const rules = md.renderer.rules;
  const resolveUrl = options.resolveUrl ?? ((src: string) => src);

  rules.math_inline = (tokens, idx) => {
    const tex = escapeHtml(tokens[idx].content);
    return `<span class="${mdClass.mathInline}" data-math="${tex}" data-display="false">${tex}</span>`;
  };
  rules.math_block = (tokens, idx) => mathBlockHtml(tokens[idx].content);
  rules.front_matter = (tokens, idx) => (options.frontMatter
    ? `<pre class="${mdClass.metaBlock}">${escapeHtml(tokens[idx].content)}</pre>\n` : '');
  rules.velk_toc = (tokens, idx) => tokens[idx].content;
  rules.velk_alert_title = (tokens, idx) => tokens[idx].content;

  const sidenoteText = (token: Token, opts: typeof md.options, env: Parameters<typeof md.renderer.renderInline>[2]) => (token.children
    ? md.renderer.renderInline(token.children, opts, env)
    : md.renderInline(token.content, {}));
  rules.sidenote = (tokens, idx, opts, env) => {
    const token = tokens[idx];
    const meta = (token.meta ?? { n: 0 }) as unknown as SidenoteMeta;
    const n = meta.n;
    if (sidenoteModeOf(env) === 'footnote') {
      return `<sup class="${mdClass.sidenoteFootnoteRef}" id="sn-ref-${n}"><a href="#sn-${n}">[${n}]</a></sup>`;
    }
    const label = meta.margin ? `<label class="${mdClass.sidenoteRef} is-margin">•</label>` : `<label class="${mdClass.sidenoteRef}">${n}</label>`;
    const open = meta.openTag ?? `<span class="${mdClass.sidenote}${meta.margin ? ' is-margin' : ''}">`;
    return `${label}${open}${sidenoteText(token, opts, env)}</span>`;
  };
  rules.sidenote_notes = (_tokens, _idx, opts, env) => {
    const notes = (env as RenderEnv).sidenotes ?? [];
    const items = notes.map((note, i) => `<li id="sn-${i + 1}" class="footnote-item">${sidenoteText(note, opts, env)}</li>`).join('');
    return `<hr class="footnotes-sep">\n<section class="footnotes ${mdClass.sidenoteNotes}"><ol class="footnotes-list">${items}</ol></section>\n`;
  };

  const defaultHtmlBlock = rules.html_block!;
  rules.html_block = (tokens, idx, opts, env, self) => {
    const section = /^\s*<!--\s*section:\s*(front|body|appendix)\s*-->\s*$/i.exec(tokens[idx].content);
    if (section) {
      return `<div class="${mdClass.section}" data-section="${section[1].toLowerCase()}"`
        + ' style="height:0;margin:0;padding:0;overflow:hidden;visibility:hidden"></div>\n';
    }
    return defaultHtmlBlock(tokens, idx, opts, env, self);
  };

  rules.fence = (tokens, idx) => {
    const token = tokens[idx];
    const info = parseCodeInfo(token.info);
    const language = info.language.toLowerCase();
    if (language === 'math') return mathBlockHtml(token.content.trim());
    const diagram = detectDiagramKind(language, token.content);
    if (diagram) {
      return `<div class="${mdClass.diagram}" data-diagram="${diagram}" data-source="${escapeHtml(encodeURIComponent(token.content))}"></div>\n`;
    }
    const code = highlightCode(token.content.replace(/\n$/, ''), token.info);
    const pre = language
      ? `<pre class="${mdClass.fences} cm-s-inner" lang="${escapeHtml(language)}"><code class="language-${escapeHtml(language)}">${code}</code></pre>`
      : `<pre class="${mdClass.fences} cm-s-inner"><code>${code}</code></pre>`;
    if (!info.title) return pre + '\n';
    return `<div class="${mdClass.codeBlock}"><div class="${mdClass.codeBlockTitle}">${escapeHtml(info.title)}</div>${pre}</div>\n`;
  };

  rules.image = (tokens, idx) => {
    const token = tokens[idx];
    const image = (token.meta as { image?: ImageMeta } | null)?.image;
    const layout = image?.layout ?? parseImageAlt(token.content);
    const src = resolveUrl(token.attrGet('src')?.toString() ?? '');
    const img = imgTag(src, layout.caption, layout, token.attrGet('title')?.toString());
    return figure(img, layout, image?.caption ?? null);
  };

  rules.wiki_link = (tokens, idx) => {
    const { link, unresolved } = tokens[idx].meta as { link: WikiTarget; unresolved: boolean };
    const target = escapeHtml(link.target);
    const text = link.alias !== null ? link.alias.trim() : wikiDisplay(link);
    return `<a class="${mdClass.internalLink}${unresolved ? ` ${mdClass.unresolved}` : ''}" data-href="${target}" href="#"`
      + ` aria-label="${target}">${escapeHtml(text)}</a>`;
  };

  rules.wiki_embed = (tokens, idx) => {
    const token = tokens[idx];
    const { link, resolved, unresolved, image } = token.meta as { link: WikiTarget; resolved: string | null; unresolved: boolean; image?: ImageMeta };
    if (image) {
      const source = options.sourcePath?.();
      const path = resolved && source ? relativeTo(resolved, source) : resolved ?? link.target;
      return figure(imgTag(resolveUrl(path), image.layout.caption || link.alias?.trim() || '', image.layout), image.layout, image.caption);
    }
    const hint = link.alias?.trim() || link.target;
    return `<span class="${mdClass.internalEmbed}${unresolved ? ` ${mdClass.unresolved}` : ''}" src="${escapeHtml(link.target)}">`
      + `<span class="${mdClass.internalEmbedHint}">${escapeHtml(hint)}</span></span>`;
  };

  if (options.softBreaks === 'space') {
    const cjkBreak = /[\u3000-\u303f\u3400-\u9fff\uf900-\ufaff\uff00-\uffef]/;
    rules.softbreak = (tokens, idx) => {
      const before = tokens[idx - 1]?.content.slice(-1) ?? '';
      const after = tokens[idx + 1]?.content.charAt(0) ?? '';
      return cjkBreak.test(before) || cjkBreak.test(after) ? '' : ' ';
    };
  }
}

function mathBlockHtml(tex: string): string {
  const escaped = escapeHtml(tex);
  return `<div class="${mdClass.mathBlock}" data-math="${escaped}" data-display="true">${escaped}</div>\n`;
}

function sidenoteModeOf(env: unknown): SidenoteMode {
  return (env as RenderEnv | undefined)?.sidenoteMode === 'footnote' ? 'footnote' : 'margin';
}

// ---------------------------------------------------------------------------
// Instances

const badProtocol = /^(vbscript|javascript|file|data):/;
const goodData = /^data:image\/(gif|png|jpeg|webp);/;

/** A configured markdown-it instance of the dialect. */
export function createMarkdownRenderer(options: RenderOptions = {}, mode: SidenoteMode = sidenoteModeOfOptions(options)): MarkdownItInstance {
  const md = new MarkdownIt({ html: true, linkify: true, breaks: options.softBreaks !== 'space', typographer: false });
  md.validateLink = (url: string) => {
    const s = url.trim().toLowerCase();
    if (s.startsWith('file:')) return true;
    return badProtocol.test(s) ? goodData.test(s) : true;
  };
  md.use(footnotePlugin).use(markPlugin).use(subPlugin).use(supPlugin).use(emojiPlugin)
    .use(taskListPlugin, { enabled: true, label: false });

  keepFootnoteTailLinear(md);
  keepTextPastNestingLimit(md);
  md.inline.ruler.before('sup', 'sup_after_bracket', superscriptGuard);
  md.inline.ruler.before('emphasis', 'bracketed_emphasis', bracketedEmphasis);
  md.inline.ruler.before('emphasis', 'cjk_emphasis', cjkEmphasis);
  md.block.ruler.at('lheading', setextHeading);
  md.inline.ruler.before('escape', 'math_paren_inline', mathParenInline);
  md.inline.ruler.after('escape', 'math_inline', mathInline);
  md.inline.ruler.after('math_inline', 'sidenote', sidenote);
  md.inline.ruler.before('emphasis', 'obsidian_comment_inline', inlineComment);
  const interrupts = { alt: ['paragraph', 'reference', 'blockquote', 'list'] };
  md.block.ruler.before('fence', 'obsidian_comment_block', commentBlock, interrupts);
  md.block.ruler.before('fence', 'math_block', mathBlockRule('$$'), interrupts);
  md.block.ruler.before('fence', 'math_block_bracket', mathBlockRule('\\['), interrupts);
  md.block.ruler.before('hr', 'front_matter', frontMatterRule);

  md.core.ruler.after('block', 'velkAlerts', alertsRule);
  md.core.ruler.push('highlight_color', highlightColorRule);
  md.core.ruler.push('block_id', blockIdRule);
  md.core.ruler.push('velkToc', headingIdsAndToc);
  md.core.ruler.push('wikilink_tokenize', wikiLinkRule(options));
  md.core.ruler.push('velk_caption_numbering', captionNumberingRule);
  if (mode === 'margin') md.core.ruler.before('footnote_tail_hold', 'margin_footnotes', marginFootnotes);
  md.core.ruler.push('sidenote_spans', sidenoteSpans);
  md.core.ruler.push('sidenote_number', sidenoteNumbers);
  if (mode === 'footnote') md.core.ruler.push('sidenote_notes', sidenoteNotesRule);

  installRenderers(md, options);
  return md;
}

const sharedInstances = new Map<SidenoteMode, MarkdownItInstance>();

/** Whether the options ask for more than the shared instance of their sidenote mode gives. */
function hasOptions(options: RenderOptions): boolean {
  return Object.entries(options).some(([key, v]) => key !== 'sidenotes' && v !== undefined);
}

function instanceFor(options: RenderOptions): MarkdownItInstance {
  if (hasOptions(options)) return createMarkdownRenderer(options);
  const mode = sidenoteModeOfOptions(options);
  let shared = sharedInstances.get(mode);
  if (!shared) {
    shared = createMarkdownRenderer({}, mode);
    sharedInstances.set(mode, shared);
  }
  return shared;
}

/** Rendered HTML before sanitising. */
function renderRaw(markdown: string, options: RenderOptions): string {
  const text = runPrepasses(markdown, options.resolveUrl);
  return instanceFor(options).render(text, { sidenoteMode: sidenoteModeOfOptions(options) } satisfies RenderEnv);
}

/** Markdown to sanitised HTML; code-block processors need `renderMarkdownWithProcessors`. */
export function renderMarkdownToHtml(markdown: string, options: RenderOptions = {}): string {
  return sanitizeHtml(renderRaw(markdown, options));
}

export interface PieceOptions {
  tokensPerPiece?: number;
  /** A token (type and fence info) after which the note renders whole. */
  keepWhole?: (type: string, info: string) => boolean;
}

/** Tokens of raw HTML: their tags may open in one block and close in another. */
const RAW_HTML_TOKENS = new Set(['html_block', 'html_inline']);
/** Raw HTML that cannot: comments and void elements. */
const CLOSED_HTML = /^\s*(?:(?:<!--(?:(?!-->)[\s\S])*-->|<(?:br|hr|img|wbr)\b[^<>]*>)\s*)+$/i;

/** The pieces of a note, and the ids its headings have. */
export interface HtmlPieces extends Iterable<string> {
  headingIds: ReadonlySet<string>;
}

/**
 * Markdown to sanitised HTML in pieces, each a run of whole top-level blocks of about
 * `tokensPerPiece` tokens, in order: joined, they are `renderMarkdownToHtml`'s answer. The
 * note is parsed once (footnotes, heading ids and the table of contents see all of it) and
 * each piece is rendered and sanitised when it is asked for, so no more than one piece's
 * markup exists at a time. Null for a note with raw HTML, whose tags may span blocks: it
 * renders whole.
 */
export function renderMarkdownToHtmlPieces(markdown: string, options: RenderOptions = {}, pieces: PieceOptions = {}): HtmlPieces | null {
  const tokensPerPiece = pieces.tokensPerPiece ?? 4000;
  const md = instanceFor(options);
  const env = { sidenoteMode: sidenoteModeOfOptions(options) } satisfies RenderEnv;
  const tokens: (Token | null)[] = md.parse(runPrepasses(markdown, options.resolveUrl), env);
  const whole = (token: Token): boolean => (RAW_HTML_TOKENS.has(token.type) && !CLOSED_HTML.test(token.content))
    || !!pieces.keepWhole?.(token.type, token.info) || (token.children ?? []).some(whole);
  if (tokens.some((token) => token && whole(token))) return null;
  const headingIds = new Set<string>();
  for (const token of tokens) {
    const id = token?.type === 'heading_open' ? token.attrGet('id') : null;
    if (id !== null && id !== undefined) headingIds.add(String(id));
  }
  return {
    headingIds,
    *[Symbol.iterator]() {
      let start = 0;
      // Open elements before token i (token levels are not kept by every plugin).
      let depth = 0;
      for (let i = 1; i <= tokens.length; i++) {
        depth += tokens[i - 1]!.nesting;
        const boundary = i === tokens.length || (depth === 0 && tokens[i]!.nesting !== -1);
        if (!boundary || (i < tokens.length && i - start < tokensPerPiece)) continue;
        const piece = tokens.slice(start, i) as Token[];
        // What was rendered is let go.
        tokens.fill(null, start, i);
        start = i;
        yield sanitizeHtml(md.renderer.render(piece, md.options, env));
      }
    },
  };
}

/**
 * Markdown to sanitised HTML with code-block processors: each `pre > code.language-<name>`
 * that has a processor becomes `div.block-language-<name>` filled by the
 * processor (awaited). A failing processor leaves its div empty and is logged.
 * The work happens in an inert fragment; the result is sanitised.
 */
export async function renderMarkdownWithProcessors(markdown: string, options: RenderOptions = {}): Promise<string> {
  const processors = options.codeBlockProcessors ?? [];
  const html = renderRaw(markdown, options);
  if (!processors.length) return sanitizeHtml(html);
  const root = parseInert(sanitizeHtml(html));
  const sourcePath = options.sourcePath?.() ?? '';
  for (const code of Array.from(root.querySelectorAll('pre > code'))) {
    const name = /(?:^|\s)language-(\S+)/.exec(code.className)?.[1]?.toLowerCase();
    const processor = name ? processors.find((p) => p.language.toLowerCase() === name) : undefined;
    if (!name || !processor) continue;
    const div = root.ownerDocument.createElement('div');
    div.className = `block-language-${name}`;
    code.parentElement!.replaceWith(div);
    try {
      await processor.fn(code.textContent ?? '', div, { sourcePath });
    } catch (error) {
      console.error('[render] codeProcessor', name, error);
    }
  }
  return sanitizeHtml(fragmentHtml(root));
}

/** Inline Markdown (no paragraph) to sanitised HTML; the escaped text when rendering fails. */
export function renderMarkdownInline(markdown: string, options: RenderOptions = {}): string {
  try {
    const linkOptions = options.resolveUrl || options.metadataCache || options.resolveLink || options.sourcePath;
    const md = linkOptions ? createMarkdownRenderer(options) : instanceFor({ sidenotes: options.sidenotes });
    return sanitizeHtml(md.renderInline(markdown, { sidenoteMode: sidenoteModeOfOptions(options) } satisfies RenderEnv));
  } catch (error) {
    console.error('[render] inline', error);
    return escapeHtml(markdown);
  }
}

/** Bare URLs in a text, as the renderer's linkify finds them. */
export function findLinks(text: string): { index: number; lastIndex: number; url: string }[] {
  return (instanceFor({}).linkify.match(text) ?? []).map((m) => ({ index: m.index, lastIndex: m.lastIndex, url: m.url }));
}

export type PluginCodeBlockHandler = (source: string, element: HTMLElement, context: { mode: 'export' }) => void | Promise<void>;

/**
 * Replace code blocks in an exported document by plugin renderings. Handlers
 * come from the plugin registry; `style` elements a handler produced are
 * gathered into one `style[data-velk-sdk-css]` at the end of the root.
 */
export async function renderPluginCodeBlocks(root: HTMLElement | DocumentFragment, handlers: ReadonlyMap<string, PluginCodeBlockHandler>): Promise<void> {
  const doc = root.ownerDocument ?? document;
  const styles = new Set<string>();
  for (const code of Array.from(root.querySelectorAll('pre > code'))) {
    const name = /(?:^|\s)language-(\S+)/.exec(code.className)?.[1];
    const handler = name ? handlers.get(name) ?? handlers.get(name.toLowerCase()) : undefined;
    if (!name || !handler) continue;
    const div = doc.createElement('div');
    div.className = mdClass.pluginBlock;
    div.setAttribute('contenteditable', 'false');
    try {
      await handler(code.textContent ?? '', div, { mode: 'export' });
    } catch (error) {
      console.error('[export] plugin code block', name, error);
      continue;
    }
    for (const style of Array.from(div.querySelectorAll('style'))) {
      styles.add(style.textContent ?? '');
      style.remove();
    }
    if (div.childNodes.length) code.parentElement!.replaceWith(div);
  }
  if (!styles.size) return;
  const style = doc.createElement('style');
  style.setAttribute('data-velk-sdk-css', '');
  style.textContent = [...styles].join('\n');
  root.appendChild(style);
}

const emojiCache = new Map<string, string | null>();

/** The emoji of a `:name:` shortcode from the renderer's emoji table, or null when the name is unknown. */
export function emojiForShortcode(name: string): string | null {
  let emoji = emojiCache.get(name);
  if (emoji !== undefined) return emoji;
  const tokens = /^[A-Za-z0-9_+-]+$/.test(name) ? instanceFor({}).parseInline(`:${name}:`, {})[0]?.children ?? [] : [];
  emoji = tokens.length === 1 && tokens[0].type === 'emoji' ? tokens[0].content : null;
  emojiCache.set(name, emoji);
  return emoji;
}
