import { describe, expect, it } from 'vitest';
import { TreeFragment, type Tree } from '@lezer/common';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { GFM, Emoji as StockEmoji, Subscript, Superscript, parser as commonmarkParser } from '@lezer/markdown';
import {
  InlineNestingLimit, dialectExtensions, dialectParser, hasStrayFenceOpener, maxContainerDepth, maxInlineDepth,
} from './markdown-dialect';

// Node names as a nested list; leaves that are marks or labels show their text.
function outline(text: string, tree: Tree = dialectParser.parse(text)): string {
  const parts: string[] = [];
  const cursor = tree.cursor();
  const walk = (): void => {
    const name = cursor.name;
    const leafText = /^(?:Highlight|InlineMath|BlockMath|Footnote|Sidenote|FrontMatter|Emphasis|Code)Mark$|Label$|^CodeInfo$/.test(name) ? `"${text.slice(cursor.from, cursor.to)}"` : '';
    if (cursor.firstChild()) {
      const inner: string[] = [];
      do {
        const before = parts.length;
        walk();
        inner.push(...parts.splice(before));
      } while (cursor.nextSibling());
      cursor.parent();
      parts.push(`${name}${leafText}(${inner.join(' ')})`);
    } else {
      parts.push(name + leafText);
    }
  };
  walk();
  return parts.join(' ').replace(/^Document\((.*)\)$/, '$1');
}

describe('dialect syntax trees', () => {
  it.each([
    // highlights
    ['a==b==c', 'Paragraph(Highlight(HighlightMark"==" HighlightMark"=="))'],
    ['a == b ==', 'Paragraph'],
    ['==*x*==', 'Paragraph(Highlight(HighlightMark"==" Emphasis(EmphasisMark"*" EmphasisMark"*") HighlightMark"=="))'],
    // inline math
    ['$x$ y', 'Paragraph(InlineMath(InlineMathMark"$" InlineMathMark"$"))'],
    ['$5 and $6', 'Paragraph'],
    ['$x$5', 'Paragraph'],
    ['$ x$', 'Paragraph'],
    ['\\(a+b\\)', 'Paragraph(InlineMath(InlineMathMark"\\(" InlineMathMark"\\)"))'],
    ['\\(\\)', 'Paragraph(Escape Escape)'],
    ['a $$x^2$$ b', 'Paragraph(InlineMath(InlineMathMark"$$" InlineMathMark"$$"))'],
    ['$a\nb$', 'Paragraph(InlineMath(InlineMathMark"$" InlineMathMark"$"))'],
    // block math
    ['$$\nx\n$$\npara', 'BlockMath(BlockMathMark"$$" BlockMathMark"$$") Paragraph'],
    ['\\[\nx\n\\]', 'BlockMath(BlockMathMark"\\[" BlockMathMark"\\]")'],
    ['text\n$$\nx', 'Paragraph BlockMath(BlockMathMark"$$")'],
    ['> $$\n> x\n> $$', 'Blockquote(QuoteMark BlockMath(BlockMathMark"$$" QuoteMark QuoteMark BlockMathMark"$$"))'],
    ['$$\nx\ny $$', 'BlockMath(BlockMathMark"$$" BlockMathMark"$$")'],
    // footnotes and sidenotes
    ['a[^n1] b', 'Paragraph(FootnoteReference(FootnoteMark"[^" FootnoteLabel"n1" FootnoteMark"]"))'],
    ['a[^n 1]', 'Paragraph(Link(LinkMark LinkMark))'],
    [`[^${'x'.repeat(198)}]`, 'Paragraph(Link(LinkMark LinkMark))'],
    ['[^1]: note *em*\n    more\n\nafter', 'FootnoteDefinition(FootnoteMark"[^" FootnoteLabel"1" FootnoteMark"]:" Emphasis(EmphasisMark"*" EmphasisMark"*")) Paragraph'],
    ['a ^[side *b*] c', 'Paragraph(Sidenote(SidenoteMark"^[" SidenoteContent(Emphasis(EmphasisMark"*" EmphasisMark"*")) SidenoteMark"]"))'],
    ['a ^[] c', 'Paragraph'],
    ['x^2^', 'Paragraph(Superscript(SuperscriptMark SuperscriptMark))'],
    // front matter
    ['---\ntitle: x\n---\n# H', 'FrontMatter(FrontMatterMark"---" FrontMatterMark"---") ATXHeading1(HeaderMark)'],
    ['---\ntitle: x\n...\n', 'FrontMatter(FrontMatterMark"---" FrontMatterMark"...")'],
    ['---\nno close', 'HorizontalRule Paragraph'],
    ['text\n\n---\na: 1\n---', 'Paragraph HorizontalRule SetextHeading2(HeaderMark)'],
    // emphasis
    ['**[中文]**', 'Paragraph(StrongEmphasis(EmphasisMark"**" Link(LinkMark LinkMark) EmphasisMark"**"))'],
    ['**[abc]**', 'Paragraph(StrongEmphasis(EmphasisMark"**" Link(LinkMark LinkMark) EmphasisMark"**"))'],
    ['**重要。**的', 'Paragraph(StrongEmphasis(EmphasisMark"**" EmphasisMark"**"))'],
    ['中文*强调*中文', 'Paragraph(Emphasis(EmphasisMark"*" EmphasisMark"*"))'],
    ['中_强调_文', 'Paragraph(Emphasis(EmphasisMark"_" EmphasisMark"_"))'],
    ['snake_case_name', 'Paragraph'],
    // emoji
    [':smile: :+1: :a b:', 'Paragraph(Emoji Emoji)'],
    // tables
    ['| a | b |\n| :--- | --- : |\n| 1 | 2 |', 'Table(TableHeader(TableDelimiter TableCell TableDelimiter TableCell TableDelimiter) TableDelimiter TableRow(TableDelimiter TableCell TableDelimiter TableCell TableDelimiter))'],
    ['| a | b | c |\n| --- | --- |', 'Paragraph'],
    ['> | a |\n> | :-: |', 'Blockquote(QuoteMark Table(TableHeader(TableDelimiter TableCell TableDelimiter) QuoteMark TableDelimiter))'],
    // HTML in quotes
    ['> <div>\n> x\n>\n> after', 'Blockquote(QuoteMark HTMLBlock(QuoteMark) QuoteMark QuoteMark Paragraph)'],
    // tasks stay GitHub tasks
    ['- [ ] a', 'BulletList(ListItem(ListMark Task(TaskMarker)))'],
  ])('%j', (input, expected) => {
    expect(outline(input)).toBe(expected);
  });

  it('counts a sidenote of up to 2000 characters only', () => {
    expect(outline(`^[${'a'.repeat(2000)}]`)).toContain('Sidenote');
    expect(outline(`^[${'a'.repeat(2001)}]`)).not.toContain('Sidenote');
  });

  it('takes front matter only when it closes within 65536 characters', () => {
    const body = 'k: v\n'.repeat(14000);
    expect(outline(`---\n${body}---\n`)).toMatch(/^HorizontalRule/);
    expect(outline(`---\n${'k: v\n'.repeat(100)}---\n`)).toMatch(/^FrontMatter/);
  });
});

describe('unclosed fences', () => {
  const doc = '```\nstray\n\n```js\nlet a = 1\n```\n\n```py\nx\n```\n';

  it('reads a stray opener as a blank line so later fences parse', () => {
    expect(outline(doc)).toBe('Paragraph FencedCode(CodeMark"```" CodeInfo"js" CodeText CodeMark"```") FencedCode(CodeMark"```" CodeInfo"py" CodeText CodeMark"```")');
  });

  it('leaves a properly closed fence alone', () => {
    expect(outline('```\na\n```\n\n```js\nb\n```')).toBe('FencedCode(CodeMark"```" CodeText CodeMark"```") FencedCode(CodeMark"```" CodeInfo"js" CodeText CodeMark"```")');
  });

  it('reparses incrementally after the stray fence is closed like a fresh parse', () => {
    const first = dialectParser.parse(doc);
    const closed = '```\nstray\n```\n' + doc.slice('```\nstray\n'.length);
    const fragments = TreeFragment.applyChanges(TreeFragment.addTree(first), [{ fromA: 10, toA: 10, fromB: 10, toB: 14 }]);
    const next = dialectParser.parse(closed, fragments);
    expect(outline(closed, next)).toBe(outline(closed));
    expect(outline(closed)).toMatch(/^FencedCode\(CodeMark"```" CodeText CodeMark"```"\) FencedCode/);
  });

  it.each([32, 33, 34, 35])('parses incrementally like afresh through random edits around stray openers (seed %i)', (seed) => {
    let a = seed;
    const next = () => {
      a = (a * 1103515245 + 12345) % 2147483648;
      return a / 2147483648;
    };
    const pick = <T>(items: readonly T[]) => items[Math.floor(next() * items.length)];
    const pieces = ['```\n', '```js\n', '~~~\n', '~~~py\n', 'text\n', '\n', '- item\n', '> quote\n', '````\n', 'x', '`'];
    const support = markdown({ base: markdownLanguage, extensions: dialectExtensions, addKeymap: false, completeHTMLTags: false });
    let state = EditorState.create({ doc: Array.from({ length: 600 }, () => pick(pieces)).join(''), extensions: [support] });
    let strays = 0;
    for (let step = 0; step < 120; step++) {
      const from = Math.floor(next() * state.doc.length);
      const to = Math.min(state.doc.length, from + (next() < 0.3 ? Math.floor(next() * 12) : 0));
      state = state.update({ changes: { from, to, insert: pick(pieces) } }).state;
      const tree = ensureSyntaxTree(state, state.doc.length, 5000)!;
      const text = state.doc.toString();
      if (hasStrayFenceOpener(state.doc)) strays++;
      expect(outline(text, tree), `step ${step}`).toBe(outline(text, support.language.parser.parse(text)));
    }
    expect(strays).toBeGreaterThan(20);
  });

  it('works inside the editor language with nested code parsing', () => {
    const support = markdown({ base: markdownLanguage, extensions: dialectExtensions, addKeymap: false, completeHTMLTags: false });
    const tree = support.language.parser.parse(doc);
    expect(outline(doc, tree)).toContain('FencedCode(CodeMark"```" CodeInfo"js"');
    expect(outline('a==b== $x$', support.language.parser.parse('a==b== $x$'))).toBe('Paragraph(Highlight(HighlightMark"==" HighlightMark"==") InlineMath(InlineMathMark"$" InlineMathMark"$"))');
  });
});

describe('nesting bound', () => {
  // Depth of the deepest node, walked without recursion.
  function treeDepth(tree: Tree): number {
    const cursor = tree.cursor();
    let depth = 0, max = 0;
    for (;;) {
      if (cursor.firstChild()) {
        max = Math.max(max, ++depth);
        continue;
      }
      while (!cursor.nextSibling()) {
        if (!cursor.parent()) return max;
        depth--;
      }
    }
  }

  it.each([
    ['list markers on one line', `${'- '.repeat(10000)}deep text`],
    ['quote markers', `${'>'.repeat(10000)} deep text`],
    ['indented list lines', Array.from({ length: 400 }, (_, i) => `${'  '.repeat(i)}- deep text ${i}`).join('\n')],
  ])('reads %s past the bound as paragraphs of source text', (_name, nested) => {
    const text = `${nested}\n\nafter\n`;
    const tree = dialectParser.parse(text);
    expect(treeDepth(tree)).toBeLessThanOrEqual(maxContainerDepth + 4);
    const paragraphs: string[] = [];
    tree.iterate({ enter: (node) => { if (node.name === 'Paragraph') paragraphs.push(text.slice(node.from, node.to)); } });
    expect(paragraphs.at(-1)).toBe('after');
    // The markers past the bound stay in the paragraph as source text.
    expect(paragraphs.at(-2)).toMatch(/^[->\s]+deep text/);
  });

  it.each([
    ['one long delimiter run each side', `${'*'.repeat(20000)}x${'*'.repeat(20000)}`],
    ['underscore openers and closers', `${'_a '.repeat(5000)}x${' a_'.repeat(5000)}`],
    ['strike-through pairs', `${'~~a '.repeat(5000)}x${' a~~'.repeat(5000)}`],
    ['images in images', `${'![' .repeat(5000)}x${'](u)'.repeat(5000)}`],
  ])('bounds inline nesting: %s', (_name, line) => {
    const tree = dialectParser.parse(line);
    expect(treeDepth(tree)).toBeLessThanOrEqual(maxInlineDepth + 4);
    expect(tree.topNode.firstChild?.name).toBe('Paragraph');
    expect(tree.topNode.firstChild?.to).toBe(line.length);
  });

  it('keeps every pair of a long paragraph of formatting', () => {
    const text = '**bold** ~~gone~~ ==mark== _em_ ![i](u) '.repeat(300);
    const counts = new Map<string, number>();
    dialectParser.parse(text).iterate({ enter: (node) => { counts.set(node.name, (counts.get(node.name) ?? 0) + 1); } });
    expect([counts.get('StrongEmphasis'), counts.get('Strikethrough'), counts.get('Highlight'), counts.get('Emphasis'), counts.get('Image')])
      .toEqual([300, 300, 300, 300, 300]);
  });

  it('leaves ordinary nesting alone', () => {
    const text = '> > - a\n>   > b\n\n1. x\n   - y\n     > z';
    expect(outline(text)).toBe(outline(text, markdown({ base: markdownLanguage }).language.parser.parse(text)));
  });
});

describe('wiki links', () => {
  // The dialect as Lezer's own link rules read it, without the inline fast paths.
  const stockLinks = commonmarkParser.configure([GFM, Subscript, Superscript, StockEmoji, ...dialectExtensions.filter((e) => e !== InlineNestingLimit)]);
  const nodes = (tree: Tree) => {
    const out: string[] = [];
    tree.iterate({ enter: (node) => { out.push(`${node.name}@${node.from}-${node.to}`); } });
    return out.join(' ');
  };

  it.each([
    'a [[wiki link]] b', '[[x|y]] and [[x#h|z]]', '[[a *b* c]]', '![[embed.png|200]]', '[[x]](u)', '[p [[x]] q](u)', '[[]]', '[[ ]]',
    '[[x]]y]]', '[[x]', '[[a `b]] c`', '[[^1]]', '[[https://x.org]]', '[[a $b]] c$', '[[a\\]]', 'x ![[a]] [[b]] ![[c|d]] e', '![x](u) [[a]] [b](c)',
    '*a [[b*]] c*', '[[a]][[b]]', '![[[a]]]', '> [[quoted]]\n> ![[embedded]]', '- [ ] [[task link]]',
  ])('reads %j as the stock link rules do', (text) => {
    expect(nodes(dialectParser.parse(text))).toBe(nodes(stockLinks.parse(text)));
  });

  it('reads a long paragraph dense with wiki links as the stock rules do', () => {
    const text = Array.from({ length: 3000 }, (_, i) => `Line ${i} with [[note ${i}|alias]] and ![[image ${i}.png]] [x](u)`).join('\n');
    expect(nodes(dialectParser.parse(text))).toBe(nodes(stockLinks.parse(text)));
  });
});
